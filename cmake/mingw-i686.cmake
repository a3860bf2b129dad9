# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (posix thread model). Libraries
# come from the mingw sysroot and from the prefix built by scripts/build-windows-deps.sh;
# test programs run under wine through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TESSARY_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSARY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARY_MINGW_TRIPLE}-windres)

# Same default as the deps script; -DTESSARY_WINDEPS=... wins over the environment.
if(NOT TESSARY_WINDEPS)
  if(DEFINED ENV{TESSARY_WINDEPS} AND NOT "$ENV{TESSARY_WINDEPS}" STREQUAL "")
    set(TESSARY_WINDEPS "$ENV{TESSARY_WINDEPS}")
  else()
    set(TESSARY_WINDEPS "$ENV{HOME}/.cache/tessary/windeps-i686")
  endif()
endif()
# try_compile projects re-read this file without the cache; hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSARY_WINDEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSARY_MINGW_TRIPLE} "${TESSARY_WINDEPS}")
list(APPEND CMAKE_PREFIX_PATH "${TESSARY_WINDEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

get_filename_component(TESSARY_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${TESSARY_SOURCE_ROOT}/scripts/wine-run")

# Link libgcc, libstdc++ and winpthread into every binary so that it imports Windows
# system DLLs only and loads without the mingw runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

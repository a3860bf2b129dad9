# What a release is made of: version resources, debug information in separate files, the
# install layout, tessary.pc, the man page and bash completion made from the host's help, the
# list of run-time needs, and the packages (cpack: a zip for Windows, a tarball for Linux, and
# with -G DEB a Debian package). Included once, after the targets exist.

# Windows users unpack a folder and run the program from it: program, modules and documents
# side by side, headers under include/.
if(WIN32)
  set(CMAKE_INSTALL_BINDIR "." CACHE PATH "Programs and modules")
  set(CMAKE_INSTALL_DOCDIR "." CACHE PATH "README and licence")
else()
  set(CMAKE_INSTALL_DOCDIR "share/doc/tessary" CACHE PATH "README, licence and example")
endif()
include(GNUInstallDirs)

# The plug-in is a module that a host loads, not a library to link with, so on Linux it sits
# in a folder of its own, with the registration stand-in that it imports. It follows the
# library folder, which GNUInstallDirs makes lib/x86_64-linux-gnu under the prefix /usr and
# lib elsewhere, anew whenever the prefix changes: so these are no cache entries of their own.
if(WIN32)
  set(TESSARY_INSTALL_MODULEDIR "${CMAKE_INSTALL_BINDIR}")
else()
  set(TESSARY_INSTALL_MODULEDIR "${CMAKE_INSTALL_LIBDIR}/tessary")
endif()
set(TESSARY_INSTALL_COMPLETIONDIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
    CACHE PATH "bash completion folder")
# gdb looks for debug files under the debug-file-directory it was built with, PREFIX/lib/debug
# (/usr/lib/debug on Debian), the same on every architecture.
set(TESSARY_INSTALL_DEBUGDIR "lib/debug" CACHE PATH "Folder of the .build-id debug files")
set(TESSARY_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

set(TESSARY_COPYRIGHT "Copyright (C) 2026 The Tessary authors")

# ---- Version: --version and the version resources both come from project().
if(TARGET tessary-tag)
  # The host looks for the module beside itself, then in the installed plug-in folder.
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_BINDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
             NORMALIZE OUTPUT_VARIABLE tessary_bindir_full)
  cmake_path(ABSOLUTE_PATH TESSARY_INSTALL_MODULEDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
             NORMALIZE OUTPUT_VARIABLE tessary_moduledir_full)
  file(RELATIVE_PATH tessary_module_from_host "${tessary_bindir_full}" "${tessary_moduledir_full}")
  if(tessary_module_from_host STREQUAL "")
    set(tessary_module_from_host ".")
  endif()
  # The host library, and so the host and its unit tests, take these.
  add_library(tessary_host_build_info INTERFACE)
  target_compile_definitions(tessary_host_build_info INTERFACE
    TESSARY_VERSION="${PROJECT_VERSION}"
    TESSARY_MODULE_FILE_NAME="$<TARGET_FILE_NAME:tessary>"
    TESSARY_MODULE_FOLDER="${tessary_module_from_host}")
  target_link_libraries(tessary_host PUBLIC tessary_host_build_info)
endif()

if(WIN32)
  enable_language(RC)
  # FILEVERSION takes four numbers; missing ones are 0.
  set(tessary_rc_numbers "${PROJECT_VERSION_MAJOR}")
  foreach(part MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      string(APPEND tessary_rc_numbers ",0")
    else()
      string(APPEND tessary_rc_numbers ",${PROJECT_VERSION_${part}}")
    endif()
  endforeach()
  function(tessary_version_resource target description file_type)
    if(NOT TARGET ${target})
      return()
    endif()
    get_target_property(kind ${target} TYPE)
    set(TESSARY_RC_NUMBERS "${tessary_rc_numbers}")
    set(TESSARY_RC_DESCRIPTION "${description}")
    set(TESSARY_RC_FILE_TYPE "${file_type}")
    set(TESSARY_RC_INTERNAL_NAME "${target}")
    if(kind STREQUAL "EXECUTABLE")
      set(TESSARY_RC_FILE_NAME "${target}.exe")
    else()
      set(TESSARY_RC_FILE_NAME "${target}.dll")
    endif()
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version_info.rc.in
                   ${CMAKE_BINARY_DIR}/version_info/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/version_info/${target}.rc)
  endfunction()
  tessary_version_resource(tessary "Tessary FLAC tag plug-in" VFT_DLL)
  tessary_version_resource(tessary-tag "Tessary FLAC tagger (command line)" VFT_APP)
  tessary_version_resource(ZQIntrfu "Registration library stand-in for the Tessary plug-in"
                           VFT_DLL)
endif()

# ---- Release builds keep their debug information in a file of its own, NAME.debug, linked
# by a .gnu_debuglink section; the binary itself is stripped. On Linux the debug files are
# also filed by build ID (lib/debug/.build-id/xx/yyyy.debug under the prefix), where gdb
# finds them through its debug-file-directory, as it finds those of Debian's debug packages.
string(TOUPPER "${CMAKE_BUILD_TYPE}" tessary_build_type)
set(tessary_shipped_targets tessary ZQIntrfu tessary-tag)
set(TESSARY_SPLIT_DEBUG OFF)
if(tessary_build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$" AND NOT TESSARY_FUZZ
   AND CMAKE_OBJCOPY)
  set(TESSARY_SPLIT_DEBUG ON)
endif()
set(TESSARY_BUILD_ID_DEBUG OFF)
if(TESSARY_SPLIT_DEBUG AND NOT WIN32 AND CMAKE_READELF)
  set(TESSARY_BUILD_ID_DEBUG ON)
endif()
set(tessary_debug_root ${CMAKE_BINARY_DIR}/debug)
foreach(target IN LISTS tessary_shipped_targets)
  if(NOT TESSARY_SPLIT_DEBUG OR NOT TARGET ${target})
    continue()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}>
            $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-unneeded
            --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    VERBATIM)
  if(TESSARY_BUILD_ID_DEBUG)
    target_link_options(${target} PRIVATE -Wl,--build-id=sha1)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}>
              -DDEBUG_FILE=$<TARGET_FILE:${target}>.debug -DDEBUG_ROOT=${tessary_debug_root}
              -DRECORD=${CMAKE_BINARY_DIR}/debug-records/${target}.txt
              -DREADELF=${CMAKE_READELF} -P ${CMAKE_SOURCE_DIR}/cmake/build_id_debug.cmake
      VERBATIM)
  endif()
endforeach()

# ---- Install. Components: Runtime (host and plug-in), Registrar (the stand-in for the host's
# registration library, which the plug-in imports: a host that brings its own leaves it out),
# Development (headers), Documentation, and Debug (the .debug files, only when asked for).
if(NOT WIN32)
  set_target_properties(tessary PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
install(TARGETS tessary
  RUNTIME DESTINATION ${TESSARY_INSTALL_MODULEDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${TESSARY_INSTALL_MODULEDIR} COMPONENT Runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development EXCLUDE_FROM_ALL)
install(TARGETS ZQIntrfu
  RUNTIME DESTINATION ${TESSARY_INSTALL_MODULEDIR} COMPONENT Registrar
  LIBRARY DESTINATION ${TESSARY_INSTALL_MODULEDIR} COMPONENT Registrar
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development EXCLUDE_FROM_ALL)
if(TARGET tessary-tag)
  install(TARGETS tessary-tag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()
# The folders are fixed when the tree is configured; a tree configured for another prefix
# installs into /usr all the same, but not where Debian puts architecture-bound files.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE
   AND NOT TESSARY_INSTALL_MODULEDIR MATCHES "${CMAKE_LIBRARY_ARCHITECTURE}")
  install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
  message(STATUS \"Note: the plug-in goes to /usr/${TESSARY_INSTALL_MODULEDIR}; configure with \"
                 \"-DCMAKE_INSTALL_PREFIX=/usr for /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/tessary\")
endif()" COMPONENT Runtime)
endif()
if(TESSARY_BUILD_ID_DEBUG)
  install(DIRECTORY ${tessary_debug_root}/ DESTINATION ${TESSARY_INSTALL_DEBUGDIR}
          COMPONENT Debug EXCLUDE_FROM_ALL)
elseif(TESSARY_SPLIT_DEBUG)
  install(FILES $<TARGET_FILE:tessary>.debug $<TARGET_FILE:ZQIntrfu>.debug
          DESTINATION ${TESSARY_INSTALL_MODULEDIR} COMPONENT Debug EXCLUDE_FROM_ALL)
  if(TARGET tessary-tag)
    install(FILES $<TARGET_FILE:tessary-tag>.debug
            DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Debug EXCLUDE_FROM_ALL)
  endif()
endif()
install(FILES include/tessary_plugin.h include/tessary_values.h include/tessary_com.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
if(NOT WIN32)
  include(cmake/pkg_config_file.cmake)
endif()
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Documentation)

# ---- The man page and the bash completion, made from the help of the host just built (so
# they cannot drift from it). A cross build cannot run its host here; its package has
# neither, as Windows has no use for them.
set(TESSARY_HELP_DOCS OFF)
if(TARGET tessary-tag AND NOT CMAKE_CROSSCOMPILING AND NOT TESSARY_FUZZ)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    set(TESSARY_HELP_DOCS ON)
  else()
    message(WARNING "No Python 3: the man page and the bash completion are not made")
  endif()
endif()
if(TESSARY_HELP_DOCS)
  set(tessary_man_page ${CMAKE_BINARY_DIR}/share/man/man1/tessary-tag.1)
  set(tessary_completion ${CMAKE_BINARY_DIR}/share/bash-completion/completions/tessary-tag)
  add_custom_command(
    OUTPUT ${tessary_man_page} ${tessary_completion}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/docs/help_docs.py
            --program $<TARGET_FILE:tessary-tag>
            --man ${tessary_man_page} --module-folder ${tessary_moduledir_full}
            --completion-template ${CMAKE_SOURCE_DIR}/docs/tessary-tag.bash.in
            --completion ${tessary_completion}
    DEPENDS tessary-tag ${CMAKE_SOURCE_DIR}/docs/help_docs.py
            ${CMAKE_SOURCE_DIR}/docs/tessary-tag.bash.in
    COMMENT "Making the man page and the bash completion from tessary-tag's help"
    VERBATIM)
  add_custom_target(tessary-tag-docs ALL DEPENDS ${tessary_man_page} ${tessary_completion})
  install(FILES ${tessary_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT Documentation)
  install(FILES ${tessary_completion} DESTINATION ${TESSARY_INSTALL_COMPLETIONDIR}
          COMPONENT Documentation)
endif()

# ---- What the Linux binaries need from the system at run time, found in the binaries just
# linked (and the Debian packages that hold those libraries here): RUNTIME.txt beside the
# README, in the install and the tarball.
set(tessary_release_targets tessary ZQIntrfu)
if(TARGET tessary-tag)
  list(APPEND tessary_release_targets tessary-tag)
endif()
if(NOT WIN32 AND CMAKE_READELF)
  set(tessary_runtime_needs ${CMAKE_BINARY_DIR}/share/doc/tessary/RUNTIME.txt)
  set(tessary_runtime_binaries "")
  foreach(target IN LISTS tessary_release_targets)
    list(APPEND tessary_runtime_binaries $<TARGET_FILE:${target}>)
  endforeach()
  string(REPLACE ";" "|" tessary_runtime_binaries "${tessary_runtime_binaries}")
  add_custom_command(
    OUTPUT ${tessary_runtime_needs}
    COMMAND ${CMAKE_COMMAND} "-DBINARIES=${tessary_runtime_binaries}"
            "-DSHIPPED=$<TARGET_FILE_NAME:ZQIntrfu>" -DREADELF=${CMAKE_READELF}
            -DARCH=${CMAKE_LIBRARY_ARCHITECTURE}
            "-DTITLE=Tessary ${PROJECT_VERSION} for Linux ${CMAKE_SYSTEM_PROCESSOR}: what it needs at run time"
            -DOUT=${tessary_runtime_needs} -P ${CMAKE_SOURCE_DIR}/cmake/runtime_needs.cmake
    DEPENDS ${tessary_release_targets} ${CMAKE_SOURCE_DIR}/cmake/runtime_needs.cmake
    COMMENT "Listing the libraries the binaries need at run time"
    VERBATIM)
  add_custom_target(tessary-runtime-needs ALL DEPENDS ${tessary_runtime_needs})
  install(FILES ${tessary_runtime_needs} DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT Documentation)
endif()

# Everything the install takes, for a build of just what a user needs (scripts/demo.sh).
add_custom_target(tessary-release)
add_dependencies(tessary-release ${tessary_release_targets})
foreach(target tessary-tag-docs tessary-runtime-needs)
  if(TARGET ${target})
    add_dependencies(tessary-release ${target})
  endif()
endforeach()

# ---- Packages: `cpack` in a build tree makes tessary-VERSION-win32.zip or
# tessary-VERSION-linux-ARCH.tar.gz of everything installed by default (Debug is left out;
# scripts/package.sh packs it separately).
set(CPACK_PACKAGE_NAME tessary)
set(CPACK_PACKAGE_VENDOR "The Tessary authors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FLAC tag plug-in and command-line tagger")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${CMAKE_SOURCE_DIR}/README.md")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "tessary-${PROJECT_VERSION}-win32")
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" tessary_arch)
  set(CPACK_PACKAGE_FILE_NAME "tessary-${PROJECT_VERSION}-linux-${tessary_arch}")
  # `cpack -G DEB`: a Debian package of the same files under /usr, whose Depends dpkg-shlibdeps
  # works out from the binaries (it only warns of the stand-in, which is the package's own).
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tessary authors")
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A tag plug-in for FLAC files, loaded in process \
through its exports, and tessary-tag, which drives it from the command line; libFLAC++ does \
the FLAC work.")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

if(TESSARY_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/tests/release/CMakeLists.txt)
  add_subdirectory(tests/release)
endif()

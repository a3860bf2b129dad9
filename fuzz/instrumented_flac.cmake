# The fuzz build's libFLAC: built by scripts/build-fuzz-deps.sh with the fuzz sanitizers and
# libFuzzer's coverage instrumentation, so that the fuzzer is guided through libFLAC's
# metadata parser too. Defines tessary_flac over it; Debian's libFLAC is not used.
if(NOT TESSARY_FUZZDEPS)
  if(DEFINED ENV{TESSARY_FUZZDEPS} AND NOT "$ENV{TESSARY_FUZZDEPS}" STREQUAL "")
    set(TESSARY_FUZZDEPS "$ENV{TESSARY_FUZZDEPS}")
  else()
    set(TESSARY_FUZZDEPS "$ENV{HOME}/.cache/tessary/fuzzdeps-x86_64")
  endif()
endif()
if(NOT EXISTS "${TESSARY_FUZZDEPS}/tessary-fuzzdeps.stamp")
  message(FATAL_ERROR "No instrumented libFLAC in ${TESSARY_FUZZDEPS}; "
                      "run scripts/build-fuzz-deps.sh first")
endif()
# Only the prefix: a libFLAC found anywhere else would give the fuzzer no coverage.
find_package(Ogg CONFIG REQUIRED PATHS "${TESSARY_FUZZDEPS}" NO_DEFAULT_PATH)
find_package(FLAC 1.4.2 CONFIG REQUIRED PATHS "${TESSARY_FUZZDEPS}" NO_DEFAULT_PATH)
add_library(tessary_flac INTERFACE)
target_link_libraries(tessary_flac INTERFACE FLAC::FLAC++ FLAC::FLAC)

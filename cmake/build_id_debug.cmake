# Files a binary's debug information where gdb looks it up by build ID, as Debian's debug
# packages do: DEBUG_ROOT/.build-id/xx/yyyyyyyy.debug, xx and yyyyyyyy being the ID in hex.
# Run after each link (cmake -P) with BINARY, DEBUG_FILE, DEBUG_ROOT, RECORD and READELF;
# RECORD keeps the path of the binary's previous debug file, which goes, so that the folder
# holds only this build's files.
cmake_minimum_required(VERSION 3.20)
foreach(name BINARY DEBUG_FILE DEBUG_ROOT RECORD READELF)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "build_id_debug.cmake needs -D${name}=...")
  endif()
endforeach()

execute_process(COMMAND ${READELF} --notes ${BINARY} OUTPUT_VARIABLE notes
                RESULT_VARIABLE status)
string(REGEX MATCH "Build ID: ([0-9a-f]+)" found "${notes}")
if(NOT status EQUAL 0 OR NOT found)
  message(FATAL_ERROR "${BINARY} has no build ID (link with -Wl,--build-id)")
endif()
string(SUBSTRING "${CMAKE_MATCH_1}" 0 2 head)
string(SUBSTRING "${CMAKE_MATCH_1}" 2 -1 tail)
set(target_path "${DEBUG_ROOT}/.build-id/${head}/${tail}.debug")

if(EXISTS ${RECORD})
  file(READ ${RECORD} previous)
  string(STRIP "${previous}" previous)
  if(NOT previous STREQUAL target_path AND EXISTS "${previous}")
    file(REMOVE "${previous}")
    get_filename_component(previous_folder "${previous}" DIRECTORY)
    file(GLOB left "${previous_folder}/*")
    if(NOT left)
      file(REMOVE_RECURSE "${previous_folder}")
    endif()
  endif()
endif()
configure_file(${DEBUG_FILE} "${target_path}" COPYONLY)
file(WRITE ${RECORD} "${target_path}\n")

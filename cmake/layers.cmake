# One library per source folder, linked in one direction only. Each library puts just its own
# folder on the include path (through a folder in the build tree that holds nothing but a link
# to it), so a file can include "tags/..." only when its library links the tags library, and
# an include that points up the layers does not compile.

add_library(tessary_interface INTERFACE)
target_include_directories(tessary_interface INTERFACE ${CMAKE_SOURCE_DIR}/include)

# The include root that shows `folder` alone.
function(tessary_folder_root folder out)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# tessary_layer(target folder [KIND STATIC|SHARED] [EXCLUDE file...] [DEPENDS target...])
# The folder's .cpp files, minus EXCLUDE, as a library that shows its folder to itself and to
# whatever links it.
function(tessary_layer target folder)
  cmake_parse_arguments(LAYER "" "KIND" "EXCLUDE;DEPENDS" ${ARGN})
  if(NOT LAYER_KIND)
    set(LAYER_KIND STATIC)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(name IN LISTS LAYER_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${name})
  endforeach()
  add_library(${target} ${LAYER_KIND} ${sources})
  tessary_folder_root(${folder} root)
  target_include_directories(${target} PUBLIC ${root})
  if(LAYER_KIND STREQUAL "SHARED")
    # What a module is built from stays inside it.
    target_link_libraries(${target} PRIVATE ${LAYER_DEPENDS})
  else()
    target_link_libraries(${target} PUBLIC ${LAYER_DEPENDS})
  endif()
endfunction()

# tessary.pc: `pkg-config --cflags tessary` gives the include folder of the public headers and
# `pkg-config --variable=moduledir tessary` the plug-in folder. Its paths are relative to the
# file's own place, so the same file serves any --prefix and an unpacked tarball.
function(tessary_pc_path variable relative)
  if(IS_ABSOLUTE "${relative}")
    set(${variable} "${relative}" PARENT_SCOPE)
  else()
    set(${variable} "\${prefix}/${relative}" PARENT_SCOPE)
  endif()
endfunction()

if(IS_ABSOLUTE "${TESSARY_INSTALL_PKGCONFIGDIR}")
  set(tessary_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH tessary_pc_to_prefix "/prefix/${TESSARY_INSTALL_PKGCONFIGDIR}" "/prefix")
  string(REGEX REPLACE "/$" "" tessary_pc_to_prefix "${tessary_pc_to_prefix}")
  set(tessary_pc_prefix "\${pcfiledir}/${tessary_pc_to_prefix}")
endif()
tessary_pc_path(tessary_pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
tessary_pc_path(tessary_pc_moduledir "${TESSARY_INSTALL_MODULEDIR}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/tessary.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/tessary.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/tessary.pc DESTINATION ${TESSARY_INSTALL_PKGCONFIGDIR}
        COMPONENT Development)

# qx_stand_in_module(<target> <file name> <folder> <source>...): a shared
# module that stands in for an outside driver library. It is built under the
# library's own name into build/<preset>/<folder>/, never into bin/, so only a
# program pointed at that folder (QXFF_MODULE_PATH) loads it, and it exports
# only what the library exports: nothing of the static libraries it links.
function(qx_stand_in_module target name folder)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
endfunction()

# qx_layer_check(<layer-target> <folder>)
#
# Makes an include that goes to a higher layer fail the build. For every
# header in <folder>, a generated source includes only that header; the
# sources form one object library that links only <layer-target>, so only
# that layer's folder and the folders of the layers below it are on the
# include path. A header whose leading comment says "included by <parent>.h",
# with the parent in the same folder, is a part of the parent (it needs the
# parent's context) and is checked through the parent's source. An include
# by a relative path would reach past the include path, so the folder's
# headers and sources may climb with ".." only within the folder
# (qx_include_check, QxIncludeCheck.cmake).
#
# The check runs in plain builds only: QX_LAYER_CHECK is off by default when
# sanitizers or fuzzing are on, to keep those builds cheap. Its own tests are
# tests/layercheck/.

if(QX_SANITIZE OR QX_BUILD_FUZZ)
  set(_qx_layer_check_default OFF)
else()
  set(_qx_layer_check_default ON)
endif()
option(QX_LAYER_CHECK "Compile every header alone against its own layer" ${_qx_layer_check_default})
include(QxIncludeCheck)

function(qx_layer_check layer folder)
  if(NOT QX_LAYER_CHECK)
    return()
  endif()
  qx_include_check(${layer} ${folder})
  file(GLOB headers CONFIGURE_DEPENDS "${folder}/*.h")
  set(outdir "${CMAKE_CURRENT_BINARY_DIR}/layercheck/${layer}")
  set(sources)
  foreach(header IN LISTS headers)
    get_filename_component(name "${header}" NAME)
    # The leading comment, joined into one line.
    file(READ "${header}" text LIMIT 4096)
    string(REGEX MATCH "^(//[^\n]*\n)+" comment "${text}")
    string(REGEX REPLACE "\n//" " " comment "${comment}")
    if(comment MATCHES "[Ii]ncluded +(only +)?by +([A-Za-z0-9_]+\\.h)" AND EXISTS "${folder}/${CMAKE_MATCH_2}")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${name}" stem)
    set(source "${outdir}/${stem}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "#include \"${name}\"\n" @ONLY)
    list(APPEND sources "${source}")
  endforeach()
  # Sources of headers that went away or became parts are not kept.
  file(GLOB stale "${outdir}/*.cpp")
  if(sources)
    list(REMOVE_ITEM stale ${sources})
  endif()
  if(stale)
    file(REMOVE ${stale})
  endif()
  if(NOT sources)
    return()
  endif()
  add_library(${layer}_layercheck OBJECT ${sources})
  target_link_libraries(${layer}_layercheck PRIVATE ${layer})
  # Nothing is instantiated; only the includes and declarations matter.
  target_compile_options(${layer}_layercheck PRIVATE -O0 -g0)
endfunction()

# qx_include_check(<name> <folder> [RECURSE])
#
# Makes an include by a relative path that leaves <folder> fail the build.
# Every `#include` in the folder's sources and headers (with RECURSE, also in
# its sub-folders) whose path climbs with ".." must name a file inside
# <folder>, found from the including file's own folder; an absolute path is
# refused as well. A header of another layer or component is included by its
# name, through the target that puts its folder on the include path, so the
# include path alone decides what a folder may reach: `#include "../x.h"`
# would reach past it. Runs at build time, again whenever a file of the
# folder changes, as one small script per folder; it compiles nothing.
#
# Run as a script (cmake -P) it checks one folder:
#   -DQX_INCLUDE_CHECK_FOLDER=<folder> [-DQX_INCLUDE_CHECK_RECURSE=ON]
#   [-DQX_INCLUDE_CHECK_STAMP=<file written when the folder passes>]

set(_qx_include_check_patterns *.h *.hpp *.hh *.inl *.c *.cc *.cpp *.cxx)

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT QX_INCLUDE_CHECK_FOLDER)
    message(FATAL_ERROR "QX_INCLUDE_CHECK_FOLDER is not set")
  endif()
  get_filename_component(folder "${QX_INCLUDE_CHECK_FOLDER}" ABSOLUTE)
  set(globs)
  foreach(pattern IN LISTS _qx_include_check_patterns)
    list(APPEND globs "${folder}/${pattern}")
  endforeach()
  if(QX_INCLUDE_CHECK_RECURSE)
    file(GLOB_RECURSE files ${globs})
  else()
    file(GLOB files ${globs})
  endif()
  list(SORT files)
  set(faults)
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    if(NOT includes)
      continue()
    endif()
    get_filename_component(dir "${file}" DIRECTORY)
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "#[ \t]*include[ \t]*([\"<])([^\">]*)[\">]")
        continue()
      endif()
      set(open "${CMAKE_MATCH_1}")
      set(path "${CMAKE_MATCH_2}")
      set(why)
      if(IS_ABSOLUTE "${path}")
        set(why "an absolute path")
      elseif(path MATCHES "(^|/)\\.\\.(/|$)")
        get_filename_component(target "${dir}/${path}" ABSOLUTE)
        string(FIND "${target}" "${folder}/" at)
        if(NOT at EQUAL 0)
          set(why "a relative path that leaves ${folder}")
        elseif(open STREQUAL "<" OR NOT EXISTS "${target}")
          # Not found beside the file: it is looked for from an include
          # folder, and climbs out of that.
          set(why "a relative path that leaves an include folder")
        endif()
      endif()
      if(why)
        string(STRIP "${line}" line)
        list(APPEND faults "${file}: ${line}: ${why}")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Includes that reach past their folder; include a header of a lower layer by its "
                        "name, through the target of its layer:\n  ${text}")
  endif()
  if(QX_INCLUDE_CHECK_STAMP)
    file(TOUCH "${QX_INCLUDE_CHECK_STAMP}")
  endif()
  return()
endif()

set(QX_INCLUDE_CHECK_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(qx_include_check name folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "RECURSE" "" "")
  if(NOT QX_LAYER_CHECK)
    return()
  endif()
  get_filename_component(folder "${folder}" ABSOLUTE)
  set(globs)
  foreach(pattern IN LISTS _qx_include_check_patterns)
    list(APPEND globs "${folder}/${pattern}")
  endforeach()
  if(arg_RECURSE)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
  else()
    file(GLOB files CONFIGURE_DEPENDS ${globs})
  endif()
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/includecheck/${name}.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DQX_INCLUDE_CHECK_FOLDER=${folder}" "-DQX_INCLUDE_CHECK_RECURSE=${arg_RECURSE}"
            "-DQX_INCLUDE_CHECK_STAMP=${stamp}" -P "${QX_INCLUDE_CHECK_SCRIPT}"
    DEPENDS ${files} "${QX_INCLUDE_CHECK_SCRIPT}"
    COMMENT "Checking the relative includes of ${name}"
    VERBATIM)
  add_custom_target(${name}_includecheck ALL DEPENDS "${stamp}")
endfunction()

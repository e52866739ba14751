# The relative-include check on each fixture folder, without a build:
#   cmake -P include_cases.cmake
# A row: the folder, RECURSE or -, and the reason its check fails with (-: it passes).
set(cases
  "sound/low;-;-"
  "sound/high;-;-"                       # climbs out of its folder and back in
  "sound/high;RECURSE;-"                 # a sub-folder climbs to its layer
  "sound/high/detail;-;leaves"           # the same file, checked as a folder of its own
  "relative_up/low;-;leaves"
  "relative_down/high;-;leaves"          # across layers is refused downwards too
  "angle_up/low;-;leaves"
  "absolute/low;-;an absolute path"
  "name_up/low;-;-")                     # by name: the compile check's part
set(script ${CMAKE_CURRENT_LIST_DIR}/../../cmake/QxIncludeCheck.cmake)
set(wrong)
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(first RANGE 0 ${last} 3)
  math(EXPR second "${first} + 1")
  math(EXPR third "${first} + 2")
  list(GET cases ${first} folder)
  list(GET cases ${second} recurse)
  list(GET cases ${third} expect)
  set(recurse_flag OFF)
  if(recurse STREQUAL "RECURSE")
    set(recurse_flag ON)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DQX_INCLUDE_CHECK_FOLDER=${CMAKE_CURRENT_LIST_DIR}/fixture/${folder}
            -DQX_INCLUDE_CHECK_RECURSE=${recurse_flag} -P ${script}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REPLACE "\n" " " flat "${output}")
  if(expect STREQUAL "-")
    if(NOT result EQUAL 0)
      list(APPEND wrong "${folder} (${recurse}) should pass: ${output}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND wrong "${folder} (${recurse}) passed, but should fail with \"${expect}\"")
  elseif(NOT flat MATCHES "${expect}")
    list(APPEND wrong "${folder} (${recurse}) failed, but not with \"${expect}\": ${output}")
  endif()
endforeach()
if(wrong)
  list(JOIN wrong "\n" text)
  message(FATAL_ERROR "${text}")
endif()

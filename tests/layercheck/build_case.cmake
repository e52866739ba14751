# Configures and builds the fixture project with one case of headers and
# holds the outcome against what is expected:
#   cmake -DQX_CASE=<case> -DQX_EXPECT=<regex of the failure, empty: it builds>
#         -DQX_BINARY=<folder> -DQX_GENERATOR=... -DQX_CXX=... -P build_case.cmake
set(source ${CMAKE_CURRENT_LIST_DIR}/fixture)
get_filename_component(cmake_dir ${CMAKE_CURRENT_LIST_DIR}/../../cmake ABSOLUTE)
file(REMOVE_RECURSE ${QX_BINARY})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${source} -B ${QX_BINARY} -G ${QX_GENERATOR} -DCMAKE_CXX_COMPILER=${QX_CXX}
          -DQX_CASE=${QX_CASE} -DQX_CMAKE_DIR=${cmake_dir}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The fixture did not configure:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${QX_BINARY}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(QX_EXPECT STREQUAL "")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The case ${QX_CASE} should build:\n${output}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "The case ${QX_CASE} built, though it should fail with \"${QX_EXPECT}\":\n${output}")
elseif(NOT output MATCHES "${QX_EXPECT}")
  message(FATAL_ERROR "The case ${QX_CASE} failed, but not with \"${QX_EXPECT}\":\n${output}")
endif()

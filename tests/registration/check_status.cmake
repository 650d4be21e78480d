# Configures and builds the fixture project, runs its tests with CTest and checks the status CTest gave each
# program in its JUnit report. Run with cmake -P; the variables come from the registration in CMakeLists.txt.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} -S ${FIXTURE_DIR} -B ${FIXTURE_BUILD_DIR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DQUENMAR_TEST_HELPERS=${QUENMAR_TEST_HELPERS})
run(${CMAKE_COMMAND} --build ${FIXTURE_BUILD_DIR})

# One program fails on purpose, so CTest's own exit code says nothing here; the report does.
set(report ${FIXTURE_BUILD_DIR}/junit.xml)
file(REMOVE ${report})
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --output-junit ${report} WORKING_DIRECTORY ${FIXTURE_BUILD_DIR}
  OUTPUT_VARIABLE ctest_output ERROR_VARIABLE ctest_output)
message("${ctest_output}")
file(READ ${report} junit)

set(failures "")
foreach(expected "skip_beside_pass=notrun" "skip_beside_failure=fail" "pass_only=run")
  string(REPLACE "=" ";" pair ${expected})
  list(GET pair 0 name)
  list(GET pair 1 status)
  string(REGEX MATCH "<testcase name=\"${name}\"[^>]* status=\"([a-z]+)\"" found "${junit}")
  if(NOT CMAKE_MATCH_1 STREQUAL status)
    string(APPEND failures "${name}: CTest status \"${CMAKE_MATCH_1}\", expected \"${status}\"\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

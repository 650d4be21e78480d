# The registration of every GoogleTest program with CTest.
#
# quenmar_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [DISPLAY] [TIMEOUT <s>])
# builds a test program and registers it with CTest. Every test runs through run_isolated.sh, which points
# HOME and XDG_* at a fresh temporary folder; DISPLAY tests also run under xvfb-run. A program whose cases all
# passed but some skipped (GTEST_SKIP) ends with the runner's skip code, so CTest lists it as Skipped rather
# than Passed; a failed case still fails it.
set(QUENMAR_TEST_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run_isolated.sh)
set(QUENMAR_TEST_SKIP_CODE 77)

function(quenmar_add_test)
  cmake_parse_arguments(T "DISPLAY" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  set(mode plain)
  if(T_DISPLAY)
    set(mode display)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${QUENMAR_TEST_RUNNER} ${mode} $<TARGET_FILE:${T_NAME}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE ${QUENMAR_TEST_SKIP_CODE}
    ENVIRONMENT "QUENMAR_APP_DIR=${APP_OUTPUT_DIR};QUENMAR_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUENMAR_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

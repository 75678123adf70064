# Runs after a test program is linked: lists its tests and writes one ctest
# entry per test suite. A sanitized program takes seconds to start and to
# scan for leaks at exit, so one process per suite instead of per test keeps
# the whole run short; tests inside a suite still report one by one in gtest's
# own output.
#
# Each entry gets the COST of tests/cmake/suite_costs.txt, if listed: with
# no timings of an earlier run (a fresh clone), ctest then starts the longest
# suites first instead of leaving them for the end of a parallel run.
#
# Each entry runs under REAP (tests/reap/reap.cpp): a suite fails when a
# process it started still runs once it has ended.
#
# Inputs: TEST_EXECUTABLE, REAP, CTEST_FILE, TEST_TIMEOUT, COST_FILE.
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE _listing
  ERROR_VARIABLE _errors
  RESULT_VARIABLE _rc
  TIMEOUT 120)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "could not list the tests of ${TEST_EXECUTABLE} (${_rc}):\n${_listing}\n${_errors}")
endif()

# Entries are named "<program>:<suite>": two programs may hold suites of one
# name (each wing's tests link only that wing).
get_filename_component(_program "${TEST_EXECUTABLE}" NAME)
string(REGEX REPLACE "^test_" "" _program "${_program}")
string(REPLACE "\n" ";" _lines "${_listing}")
include("${CMAKE_CURRENT_LIST_DIR}/suite_costs.cmake")
orvisk_read_suite_costs("${COST_FILE}")
set(_content "")
set(_count 0)
foreach(_line IN LISTS _lines)
  # Suite lines start in column 0 and end the name with a dot; typed and
  # parameterised suites carry a "# TypeParam" comment after it.
  # A disabled suite runs only where a test asks for it by name.
  if(_line MATCHES "^DISABLED_")
    continue()
  endif()
  if(_line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(_suite "${CMAKE_MATCH_1}")
    # The programs' main (tests/main/test_main.cpp) ends a run in which a
    # test skipped itself with 77.
    string(APPEND _content
      "add_test([==[${_program}:${_suite}]==] [==[${REAP}]==] --as [==[${_program}:${_suite}]==] --\n"
      "         [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties([==[${_program}:${_suite}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT} SKIP_RETURN_CODE 77)\n")
    orvisk_suite_cost("${_program}:${_suite}" _cost)
    if(_cost)
      string(APPEND _content "set_tests_properties([==[${_program}:${_suite}]==] PROPERTIES COST ${_cost})\n")
    endif()
    math(EXPR _count "${_count} + 1")
  endif()
endforeach()
if(_count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no tests")
endif()
file(WRITE "${CTEST_FILE}" "${_content}")

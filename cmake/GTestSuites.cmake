# One ctest entry per GoogleTest suite: `varareraz_gtest_suites(program TIMEOUT seconds)`
# makes each test suite (fixture) of the program an entry named after the suite that runs
# `program --gtest_filter=Suite.*`.
#
# A program built with the sanitizers takes a large part of a second to start and to run
# its leak check at exit, so an entry per test (several thousand) spent most of the test
# command starting programs; an entry per suite keeps the names, the parallel runs and the
# failure reports of the suites for a few hundred starts. The suites are read from the
# built program when ctest starts (as gtest_discover_tests does in its PRE_TEST mode), so
# configuring needs no built program.

set(VARARERAZ_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestSuitesList.cmake)

function(varareraz_gtest_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"set(suites_program [==[$<TARGET_FILE:${target}>]==])
set(suites_name [==[${target}]==])
set(suites_list [==[${base}.cmake]==])
set(suites_timeout ${ARG_TIMEOUT})
include([==[${VARARERAZ_GTEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

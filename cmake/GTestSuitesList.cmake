# Run by ctest when it starts, once per test program (see GTestSuites.cmake): lists the
# program's suites into `suites_list` when the program is newer than the list, and adds
# their entries. A program that is missing or cannot list its tests gets an entry that
# fails, so that its tests are never skipped in silence.

if(NOT EXISTS "${suites_program}")
  add_test("${suites_name}_NOT_BUILT" "${suites_name}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${suites_list}" OR NOT "${suites_list}" IS_NEWER_THAN "${suites_program}" OR
   NOT "${suites_list}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  execute_process(COMMAND "${suites_program}" --gtest_list_tests
    TIMEOUT 60 OUTPUT_VARIABLE suites_output ERROR_VARIABLE suites_error RESULT_VARIABLE suites_result)
  set(suites_content "")
  if(NOT suites_result EQUAL 0)
    # Listed as an entry that runs the listing again and fails with its output.
    string(APPEND suites_content
      "add_test([==[${suites_name}_LISTING]==] [==[${suites_program}]==] --gtest_list_tests)\n")
  else()
    # Suite lines stand at the start of a line and end with '.'; parameter comments
    # ("  # GetParam() = ...") go first, as they may hold any character.
    string(REGEX REPLACE "  #[^\n]*" "" suites_output "${suites_output}")
    string(REGEX MATCHALL "(^|\n)[A-Za-z0-9_/]+\\." suites_found "${suites_output}")
    foreach(suite IN LISTS suites_found)
      string(STRIP "${suite}" suite)
      string(REGEX REPLACE "\\.$" "" suite "${suite}")
      string(APPEND suites_content
        "add_test([==[${suite}]==] [==[${suites_program}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${suites_timeout})\n")
    endforeach()
    if(NOT suites_found)
      string(APPEND suites_content "add_test([==[${suites_name}_NO_SUITES]==] [==[${suites_name}_NO_SUITES]==])\n")
    endif()
  endif()
  file(WRITE "${suites_list}" "${suites_content}")
endif()
include("${suites_list}")

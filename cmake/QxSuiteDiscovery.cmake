# Run by CTest while it reads the test tree (see qx_register_suites in QxTesting.cmake): lists the
# GoogleTest suites of one binary that match a group's filter and registers each suite as one test,
# run in one process.
#
# Set by the caller: QX_SUITES_BINARY, QX_SUITES_FILTER, QX_SUITES_LABEL, QX_SUITES_ENVIRONMENT,
# QX_SUITES_ENVIRONMENT_MODIFICATION (may be empty), QX_SUITES_WORKING_DIRECTORY,
# QX_SUITES_LISTING_TIMEOUT and QX_SUITES_FILE (where the registrations are kept).

if(NOT EXISTS "${QX_SUITES_BINARY}")
  # Not built yet: one test that says so, as CTest does for a missing program.
  get_filename_component(missing "${QX_SUITES_BINARY}" NAME)
  add_test("${missing}_NOT_BUILT" "${missing}_NOT_BUILT")
  return()
endif()

# Made again when the binary is newer than the list, or the group's settings (the including file,
# rewritten by CMake only when they change) are.
if(NOT EXISTS "${QX_SUITES_FILE}" OR "${QX_SUITES_BINARY}" IS_NEWER_THAN "${QX_SUITES_FILE}"
   OR "${CMAKE_PARENT_LIST_FILE}" IS_NEWER_THAN "${QX_SUITES_FILE}")
  execute_process(
    COMMAND "${QX_SUITES_BINARY}" --gtest_list_tests "--gtest_filter=${QX_SUITES_FILTER}"
    WORKING_DIRECTORY "${QX_SUITES_WORKING_DIRECTORY}"
    TIMEOUT ${QX_SUITES_LISTING_TIMEOUT}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${QX_SUITES_BINARY} failed (${status}):\n${listing}\n${listing_errors}")
  endif()

  # A suite's line starts in the first column and ends with "." (a typed or parameterised suite adds
  # "  # TypeParam = ..."); its tests follow, indented. Only suites with a test line are kept.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
      list(APPEND suites "${suite}")
      set(suite "")
    endif()
  endforeach()

  set(content "")
  foreach(suite IN LISTS suites)
    string(APPEND content
      "add_test([==[${suite}]==] [==[${QX_SUITES_BINARY}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES\n"
      "  WORKING_DIRECTORY [==[${QX_SUITES_WORKING_DIRECTORY}]==]\n"
      "  LABELS [==[${QX_SUITES_LABEL}]==]\n"
      "  ENVIRONMENT [==[${QX_SUITES_ENVIRONMENT}]==])\n")
    if(NOT QX_SUITES_ENVIRONMENT_MODIFICATION STREQUAL "")
      string(APPEND content
        "set_tests_properties([==[${suite}]==] PROPERTIES\n"
        "  ENVIRONMENT_MODIFICATION [==[${QX_SUITES_ENVIRONMENT_MODIFICATION}]==])\n")
    endif()
  endforeach()
  file(WRITE "${QX_SUITES_FILE}" "${content}")
endif()

include("${QX_SUITES_FILE}")

# Run by CTest while it reads the test tree (see qx_register_suites in QxTesting.cmake): registers
# the GoogleTest suites of one binary that match a group's filter as one test, run in one process,
# whose filter names each of those suites.
#
# Set by the caller: QX_SUITES_BINARY, QX_SUITES_FILTER (patterns "<suite>.*" joined by ":", all
# after a "-" for the suites no group claimed), QX_SUITES_NAME, QX_SUITES_LABEL,
# QX_SUITES_ENVIRONMENT, QX_SUITES_ENVIRONMENT_MODIFICATION (may be empty),
# QX_SUITES_WORKING_DIRECTORY, QX_SUITES_LISTING_TIMEOUT and QX_SUITES_FILE (where the registration
# is kept).

if(NOT EXISTS "${QX_SUITES_BINARY}")
  # Not built yet: one test that says so, as CTest does for a missing program.
  get_filename_component(missing "${QX_SUITES_BINARY}" NAME)
  add_test("${missing}_NOT_BUILT" "${missing}_NOT_BUILT")
  return()
endif()

# One listing of the binary's suites serves all its groups, made again when the binary is newer:
# CTest reads the test tree on one core before it runs a test, and in the sanitizer build the
# seventy-seven listings of one a group took 38 s there.
set(listing_file "${QX_SUITES_BINARY}.suites")
if(NOT EXISTS "${listing_file}" OR "${QX_SUITES_BINARY}" IS_NEWER_THAN "${listing_file}")
  get_filename_component(binary_dir "${QX_SUITES_BINARY}" DIRECTORY)
  execute_process(
    COMMAND "${QX_SUITES_BINARY}" --gtest_list_tests
    WORKING_DIRECTORY "${binary_dir}"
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
  list(JOIN suites "\n" content)
  file(WRITE "${listing_file}" "${content}\n")
endif()

# The group's registration, made again when the listing is newer, or the group's settings (the
# including file, rewritten by CMake only when they change) are.
if(NOT EXISTS "${QX_SUITES_FILE}" OR "${listing_file}" IS_NEWER_THAN "${QX_SUITES_FILE}"
   OR "${CMAKE_PARENT_LIST_FILE}" IS_NEWER_THAN "${QX_SUITES_FILE}")
  file(STRINGS "${listing_file}" all_suites)

  # The filter's patterns as GoogleTest reads them, on suite names: a test's full name is
  # "<suite>.<test>" with one ".", so "<suite pattern>.*" takes the tests of exactly the suites that
  # <suite pattern> matches ("*" any text, "?" one character). They are tried in batches of
  # alternatives, each one regular expression.
  set(exclude OFF)
  set(patterns "${QX_SUITES_FILTER}")
  if(patterns MATCHES "^-")
    set(exclude ON)
    string(SUBSTRING "${patterns}" 1 -1 patterns)
  endif()
  string(REPLACE ":" ";" patterns "${patterns}")
  set(expressions "")
  set(alternatives "")
  set(count 0)
  foreach(pattern IN LISTS patterns)
    if(NOT pattern MATCHES "^([^.:]+)\\.\\*$")
      message(FATAL_ERROR "${QX_SUITES_NAME}: the pattern \"${pattern}\" is not \"<suite pattern>.*\"")
    endif()
    string(REGEX REPLACE "([][+.^$()|\\\\])" "\\\\\\1" expression "${CMAKE_MATCH_1}")
    string(REPLACE "*" ".*" expression "${expression}")
    string(REPLACE "?" "." expression "${expression}")
    list(APPEND alternatives "${expression}")
    math(EXPR count "${count} + 1")
    if(count EQUAL 40)
      list(JOIN alternatives "|" alternatives)
      list(APPEND expressions "^(${alternatives})$")
      set(alternatives "")
      set(count 0)
    endif()
  endforeach()
  if(NOT alternatives STREQUAL "")
    list(JOIN alternatives "|" alternatives)
    list(APPEND expressions "^(${alternatives})$")
  endif()

  set(suites "")
  foreach(suite IN LISTS all_suites)
    set(matched OFF)
    foreach(expression IN LISTS expressions)
      if(suite MATCHES "${expression}")
        set(matched ON)
        break()
      endif()
    endforeach()
    if(NOT matched STREQUAL exclude)
      list(APPEND suites "${suite}")
    endif()
  endforeach()

  # A group whose patterns took no suite (in a tree that builds only some folders) registers nothing.
  set(content "")
  if(NOT suites STREQUAL "")
    list(LENGTH suites count)
    list(TRANSFORM suites APPEND ".*")
    list(JOIN suites ":" filter)
    string(APPEND content
      "add_test([==[${QX_SUITES_NAME}]==] [==[${QX_SUITES_BINARY}]==] [==[--gtest_filter=${filter}]==])\n"
      # CTest starts the costliest tests first, when it has no times of its own from an earlier run:
      # the suites are its guess, so that a long group does not start last and run on alone.
      "set_tests_properties([==[${QX_SUITES_NAME}]==] PROPERTIES\n"
      "  COST ${count}\n"
      "  WORKING_DIRECTORY [==[${QX_SUITES_WORKING_DIRECTORY}]==]\n"
      "  LABELS [==[${QX_SUITES_LABEL}]==]\n"
      "  ENVIRONMENT [==[${QX_SUITES_ENVIRONMENT}]==])\n")
    if(NOT QX_SUITES_ENVIRONMENT_MODIFICATION STREQUAL "")
      string(APPEND content
        "set_tests_properties([==[${QX_SUITES_NAME}]==] PROPERTIES\n"
        "  ENVIRONMENT_MODIFICATION [==[${QX_SUITES_ENVIRONMENT_MODIFICATION}]==])\n")
    endif()
  endif()
  file(WRITE "${QX_SUITES_FILE}" "${content}")
endif()

include("${QX_SUITES_FILE}")

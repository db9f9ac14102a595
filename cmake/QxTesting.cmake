# Test registration.
#
# Each layer has one GoogleTest binary. Tests are registered with CTest by suite-name patterns so
# that each group carries its own label (ctest -L foundation). Whatever no group claims is still
# registered, under the label "unlabelled", so no test is ever silently left out.

include(GoogleTest)

# qx_test_group(<binary> LABEL <label> SUITES <pattern>...): suites matching a pattern ("String*")
# run under <label>.
function(qx_test_group binary)
  cmake_parse_arguments(ARG "" "LABEL" "SUITES" ${ARGN})
  set(filter "")
  foreach(suite IN LISTS ARG_SUITES)
    list(APPEND filter "${suite}.*")
  endforeach()
  list(JOIN filter ":" filter)
  gtest_discover_tests(${binary}
    TEST_FILTER "${filter}"
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "QX_SOURCE_DIR=${PROJECT_SOURCE_DIR};QX_PYTHON=${QX_PYTHON}")
  set_property(GLOBAL APPEND PROPERTY QX_TEST_FILTERS_${binary} "${filter}")
endfunction()

# qx_test_rest(<binary>): registers every test that no group of the binary claimed.
function(qx_test_rest binary)
  get_property(filters GLOBAL PROPERTY QX_TEST_FILTERS_${binary})
  list(JOIN filters ":" claimed)
  gtest_discover_tests(${binary}
    TEST_FILTER "-${claimed}"
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "unlabelled" ENVIRONMENT "QX_SOURCE_DIR=${PROJECT_SOURCE_DIR};QX_PYTHON=${QX_PYTHON}")
endfunction()

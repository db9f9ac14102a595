# Test registration.
#
# Each layer has one GoogleTest binary. Tests are registered with CTest by suite-name patterns so
# that each group carries its own label (ctest -L foundation). Whatever no group claims is still
# registered, under the label "unlabelled", so no test is ever silently left out.

include(GoogleTest)

# Test code is compiled for build speed, not run speed: test sources dominate the build (each one
# parses GoogleTest and the engine headers it tests and instantiates its assertions), while the
# code under test keeps the build's optimisation. So test binaries compile in unity batches (one
# parse of GoogleTest and the common headers serves several test sources), and outside debug
# builds at -O1. Helpers of one test source stay in its anonymous namespace under names that no
# other test of its folder uses; helpers that several tests need live in a support header.
option(QX_UNITY_BUILD "Compile the test binaries in unity batches" ON)
set(QX_UNITY_BATCH_SIZE 8 CACHE STRING "Test sources per unity batch")

# qx_test_binary(<name> [SEPARATE_SOURCES]): one GoogleTest binary of a layer. SEPARATE_SOURCES
# compiles each source on its own, for tests that bring whole namespaces into their file's scope.
function(qx_test_binary name)
  cmake_parse_arguments(ARG "SEPARATE_SOURCES" "" "" ${ARGN})
  add_executable(${name})
  target_link_libraries(${name} PRIVATE qx_test_support GTest::gtest_main)
  qx_test_build_settings(${name})
  if(ARG_SEPARATE_SOURCES)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()

# qx_test_build_settings(<target>): the build settings of test code, for the test binaries and the
# libraries and tools that serve only tests.
function(qx_test_build_settings target)
  if(QX_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QX_UNITY_BATCH_SIZE})
  endif()
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
endfunction()

# Extra qx_test_group arguments for the GL suites whose processes go without LeakSanitizer's exit
# check in sanitizer builds (see tests/engine/gpu/CMakeLists.txt); nothing elsewhere.
set(QX_GL_LEAK_CHECK_OFF "")
if(QX_SANITIZE)
  set(QX_GL_LEAK_CHECK_OFF ENVIRONMENT ASAN_OPTIONS=detect_leaks=0)
endif()

# Listing a sanitizer build's tests on a busy machine of two cores takes far longer than the
# default five seconds; a timed-out listing drops every test of its group from the run.
set(QX_TEST_DISCOVERY_TIMEOUT 300)

# qx_test_group(<binary> LABEL <label> SUITES <pattern>... [ENVIRONMENT <NAME=value>]): suites
# matching a pattern ("String*") run under <label>, with one more environment variable when given.
# (The discovery script passes the properties on as one flat list, so a list-valued property keeps
# only its first item: the extra variable goes through a property of its own, before that list.)
function(qx_test_group binary)
  cmake_parse_arguments(ARG "" "LABEL;ENVIRONMENT" "SUITES" ${ARGN})
  set(extra "")
  if(ARG_ENVIRONMENT)
    # Only the first "=" parts name and value: a value may hold more of them.
    string(FIND "${ARG_ENVIRONMENT}" "=" equals)
    string(SUBSTRING "${ARG_ENVIRONMENT}" 0 ${equals} name)
    math(EXPR valueStart "${equals} + 1")
    string(SUBSTRING "${ARG_ENVIRONMENT}" ${valueStart} -1 value)
    set(modification "${name}=set:${value}")
    set(extra ENVIRONMENT_MODIFICATION "${modification}")
  endif()
  set(filter "")
  foreach(suite IN LISTS ARG_SUITES)
    list(APPEND filter "${suite}.*")
  endforeach()
  list(JOIN filter ":" filter)
  gtest_discover_tests(${binary}
    TEST_FILTER "${filter}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${QX_TEST_DISCOVERY_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${ARG_LABEL}" ${extra} ENVIRONMENT "QX_SOURCE_DIR=${PROJECT_SOURCE_DIR};QX_PYTHON=${QX_PYTHON}")
  set_property(GLOBAL APPEND PROPERTY QX_TEST_FILTERS_${binary} "${filter}")
endfunction()

# qx_test_rest(<binary>): registers every test that no group of the binary claimed.
function(qx_test_rest binary)
  get_property(filters GLOBAL PROPERTY QX_TEST_FILTERS_${binary})
  list(JOIN filters ":" claimed)
  gtest_discover_tests(${binary}
    TEST_FILTER "-${claimed}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${QX_TEST_DISCOVERY_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "unlabelled" ENVIRONMENT "QX_SOURCE_DIR=${PROJECT_SOURCE_DIR};QX_PYTHON=${QX_PYTHON}")
endfunction()

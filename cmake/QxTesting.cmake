# Test registration.
#
# Each layer has one GoogleTest binary. Tests are registered with CTest by suite-name patterns so
# that each group carries its own label (ctest -L foundation). Whatever no group claims is still
# registered, under the label "unlabelled", so no test is ever silently left out.

# Test code is compiled for build speed, not run speed: test sources dominate the build (each one
# parses GoogleTest and the engine headers it tests and instantiates its assertions), while the
# code under test keeps the build's optimisation. So test binaries compile in unity batches (one
# parse of GoogleTest and the common headers serves several test sources) and without optimisation
# (two thirds of the compile time of -O1, for a test stage as long as before). Helpers of one test
# source stay in its anonymous namespace under names that no other test source of its layer uses;
# helpers that several tests need live in a support header.
# In sanitizer builds test code is checked by AddressSanitizer only: UndefinedBehaviorSanitizer,
# which made a test source's compile half as long again, checks the engine, its libraries and the
# platform layer, not the tests' own arithmetic.
option(QX_UNITY_BUILD "Compile the test binaries in unity batches" ON)
# Batches of 32: a batch spends about two fifths of its compile parsing GoogleTest and the engine's
# headers, and CI builds the tests three times on what may be two cores.
set(QX_UNITY_BATCH_SIZE 32 CACHE STRING "Test sources of one layer per unity batch")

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

# qx_test_unity_batches(<target>): puts the target's sources in unity batches of up to
# QX_UNITY_BATCH_SIZE sources of one layer's folder (tests/engine/signal with its subfolders), in
# the order they were added. A batch never holds sources of two layers, so every tree that builds a
# layer's tests (the ThreadSanitizer tree builds only some) compiles the same batches, and a name
# that two test sources of a layer share fails in every build.
function(qx_test_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cc)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${target_dir}" OUTPUT_VARIABLE path)
    # The folder below the target's: a layer's tests (engine/signal holds thread/, event/...),
    # unless the source names a batch folder of its own (QX_UNITY_FOLDER).
    get_source_file_property(folder "${path}" TARGET_DIRECTORY ${target} QX_UNITY_FOLDER)
    if(NOT folder)
      file(RELATIVE_PATH relative "${target_dir}" "${path}")
      string(REGEX REPLACE "/.*$" "" folder "${relative}")
      if(folder STREQUAL relative)
        set(folder "${target}")
      endif()
    endif()
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${QX_UNITY_BATCH_SIZE}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
endfunction()

# qx_test_build_settings(<target>): the build settings of test code, for the test binaries and the
# libraries and tools that serve only tests.
function(qx_test_build_settings target)
  if(QX_UNITY_BUILD)
    # The batches are made once every source is known, at the end of the target's folder.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # (A deferred call reads its arguments when it runs: the target's name goes in as text.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL qx_test_unity_batches [[${target}]])")
  endif()
  target_compile_options(${target} PRIVATE -O0)
  # Tests assign objects to themselves on purpose (the self-assignment guards).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-self-assign-overloaded)
  endif()
  if(QX_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# Each group of GoogleTest suites (one qx_test_group call, or the rest of a binary) runs as one
# CTest test in a process of its own, its suites named in its --gtest_filter. Starting a test
# process costs more than most suites: loading the binary and its libraries, and in the sanitizer
# build mapping the shadow memory and the leak check at exit (half a second of a core a process on
# two cores), and the composition fixtures that protoc and Python make once per process (two
# seconds). With one process a suite, that was a third of the plain test stage and half of the
# sanitizer one. A failure is still told by suite and test in GoogleTest's output, which
# --output-on-failure prints. The suites of a group share their process, so each must leave no
# state behind for the next, as each test must for the next of its suite. To run one suite alone,
# run the binary with --gtest_filter=<Suite>.* in the group's folder of the build tree.

# Listing a sanitizer build's tests on a busy machine of two cores takes far longer than a few
# seconds; a listing that times out stops CTest with its error.
set(QX_TEST_DISCOVERY_TIMEOUT 300)
set(QX_SUITE_DISCOVERY_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QxSuiteDiscovery.cmake")

# qx_register_suites(<binary> <filter> <label> <environment modification> <short name>): has CTest
# register the suites of <binary> that match the GoogleTest <filter> as one test when it reads the
# test tree, named after what it holds: <label>.<folder>, and .<short name> after it when that is
# not empty, the folder being the one below tests/ whose CMakeLists.txt makes the group
# ("views.engine/view.scroll" for the scroll tests that tests/engine/view/CMakeLists.txt groups
# under NAME scroll), so that a failure names the folder to look in. Two groups of one label in one
# folder must each have a short name of its own, or the configuration fails.
function(qx_register_suites binary filter label modification short)
  get_property(count GLOBAL PROPERTY QX_SUITE_GROUPS_${binary})
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY QX_SUITE_GROUPS_${binary} ${count})
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(base "${label}.${folder}")
  set(name "${base}")
  get_property(bases GLOBAL PROPERTY QX_SUITE_GROUP_BASES)
  get_property(names GLOBAL PROPERTY QX_SUITE_GROUP_NAMES)
  get_property(unnamed GLOBAL PROPERTY QX_SUITE_GROUP_UNNAMED)
  if(short STREQUAL "")
    set_property(GLOBAL APPEND PROPERTY QX_SUITE_GROUP_UNNAMED "${base}")
  else()
    string(APPEND name ".${short}")
  endif()
  # A group without a short name is the only one of its label in its folder.
  if(name IN_LIST names OR base IN_LIST unnamed OR (short STREQUAL "" AND base IN_LIST bases))
    message(FATAL_ERROR "tests/${folder}: two test groups of label ${label} would share the name ${base}: "
                        "give each of them a NAME of its own")
  endif()
  set_property(GLOBAL APPEND PROPERTY QX_SUITE_GROUP_BASES "${base}")
  set_property(GLOBAL APPEND PROPERTY QX_SUITE_GROUP_NAMES "${name}")
  set(stem "${CMAKE_CURRENT_BINARY_DIR}/${binary}-suites-${count}")
  file(GENERATE OUTPUT "${stem}-include.cmake" CONTENT
"set(QX_SUITES_BINARY [==[$<TARGET_FILE:${binary}>]==])
set(QX_SUITES_FILTER [==[${filter}]==])
set(QX_SUITES_NAME [==[${name}]==])
set(QX_SUITES_LABEL [==[${label}]==])
set(QX_SUITES_ENVIRONMENT [==[QX_SOURCE_DIR=${PROJECT_SOURCE_DIR};QX_PYTHON=${QX_PYTHON}]==])
set(QX_SUITES_ENVIRONMENT_MODIFICATION [==[${modification}]==])
set(QX_SUITES_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(QX_SUITES_LISTING_TIMEOUT ${QX_TEST_DISCOVERY_TIMEOUT})
set(QX_SUITES_FILE [==[${stem}.cmake]==])
include([==[${QX_SUITE_DISCOVERY_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${stem}-include.cmake")
endfunction()

# qx_test_group(<binary> LABEL <label> [NAME <short name>] SUITES <pattern>... [ENVIRONMENT
# <NAME=value>]): suites matching a pattern ("String*") run under <label>, with one more environment
# variable when given. The CTest test is <label>.<folder below tests/>, and .<short name> after it
# when given: a folder with two groups of one label names each ("decoders.engine/asset/decoders.png").
function(qx_test_group binary)
  cmake_parse_arguments(ARG "" "LABEL;NAME;ENVIRONMENT" "SUITES" ${ARGN})
  set(modification "")
  if(ARG_ENVIRONMENT)
    # Only the first "=" parts name and value: a value may hold more of them.
    string(FIND "${ARG_ENVIRONMENT}" "=" equals)
    string(SUBSTRING "${ARG_ENVIRONMENT}" 0 ${equals} name)
    math(EXPR valueStart "${equals} + 1")
    string(SUBSTRING "${ARG_ENVIRONMENT}" ${valueStart} -1 value)
    set(modification "${name}=set:${value}")
  endif()
  set(filter "")
  foreach(suite IN LISTS ARG_SUITES)
    list(APPEND filter "${suite}.*")
  endforeach()
  list(JOIN filter ":" filter)
  qx_register_suites(${binary} "${filter}" "${ARG_LABEL}" "${modification}" "${ARG_NAME}")
  set_property(GLOBAL APPEND PROPERTY QX_TEST_FILTERS_${binary} "${filter}")
endfunction()

# qx_test_rest(<binary>): registers every suite that no group of the binary claimed, as
# unlabelled.<folder below tests/> ("unlabelled.engine").
function(qx_test_rest binary)
  get_property(filters GLOBAL PROPERTY QX_TEST_FILTERS_${binary})
  list(JOIN filters ":" claimed)
  qx_register_suites(${binary} "-${claimed}" "unlabelled" "" "")
endfunction()

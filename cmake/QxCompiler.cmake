# Compiler launcher, warnings and sanitizers shared by every target.

find_program(QX_CCACHE ccache)
if(QX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QX_CCACHE})
endif()

add_compile_options(-Wall -Wextra)

# The optimised build carries line tables only: stack traces, profiles and gdb's backtraces keep
# file and line, while full debug information (which doubled the compile time of a test source and
# made the links slow) is left to the debug builds (scripts/test --sanitize, --tsan).
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

# mold links the large test and bench binaries in a fraction of the time of the default linker;
# scripts/install-deps installs it, and any other machine falls back to the default.
find_program(QX_MOLD mold)
if(QX_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-fuse-ld=mold)
endif()

if(QX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # Globals go unguarded: registering the redzones of every global and string literal of a test
  # binary, and scanning them for leaks, cost each test process two seconds of a core before and
  # after its test, which on two cores is most of CI's time. Heap and stack stay guarded.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:--param=asan-globals=0>)
  add_link_options(-fsanitize=address,undefined)
  # Every instrumented global and every UBSan check carries static data with pointers, millions in
  # a test binary: as a position-independent executable each test process would relocate them all
  # at start (seconds of a core per test); a fixed address has the linker resolve them once.
  add_link_options(-no-pie)
endif()

option(QX_TSAN "Build with ThreadSanitizer" OFF)
if(QX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QX_FUZZ needs clang for libFuzzer: configure with CXX=clang++")
  endif()
  if(QX_SANITIZE OR QX_TSAN)
    message(FATAL_ERROR "QX_FUZZ brings its own sanitizers: use a build directory of its own")
  endif()
  # Every library is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  # UBSan reports stay recoverable so that the suppression file can silence RapidJSON's one
  # known report; UBSAN_OPTIONS=halt_on_error=1 still stops at every other one.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  # RapidJSON 1.1's member iterators declare their comparisons in a way C++20 finds ambiguous;
  # only clang says so, and the code is RapidJSON's.
  add_compile_options(-Wno-ambiguous-reversed-operator)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QX_TSAN AND QX_SANITIZE)
  message(FATAL_ERROR "QX_TSAN and QX_SANITIZE exclude each other: use one build directory for each")
endif()
if(QX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# qx_library(<name> <sources...>): one folder of a layer as one static target. Headers are
# included by their path below the layer root ("foundation/string/QxString.h").
# Its sources compile in unity batches of eight: the engine's headers are most of each source's
# compile, and one parse serves the batch (a third of the time). So the names a source keeps to
# itself (its anonymous namespace: log tags, constants, helpers) must differ from those of the
# other sources of its folder: a log tag is k<File>Tag, and a helper two sources need lives once
# in a header.
function(qx_library name)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR PARENT_PATH layer_root)
  target_include_directories(${name} PUBLIC ${layer_root})
endfunction()

# Compiler launcher, warnings and sanitizers shared by every target.

find_program(QX_CCACHE ccache)
if(QX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QX_CCACHE})
endif()

add_compile_options(-Wall -Wextra)
# RapidJSON 1.1's member iterators declare their comparisons in a way C++20 finds ambiguous; only
# clang (the sanitizer and fuzz builds) says so, and the code is RapidJSON's.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wno-ambiguous-reversed-operator)
endif()

# The optimised build carries line tables only: stack traces, profiles and gdb's backtraces keep
# file and line, while full debug information (which doubled the compile time of a test source and
# made the links slow) is left to plain debug builds. The sanitizer builds (scripts/test --sanitize,
# --tsan) keep line tables too: their reports need file and line, and full debug information made
# each of their compiles an eighth longer.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
if((QX_SANITIZE OR QX_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-gline-tables-only)
endif()

# mold links the large test and bench binaries in a fraction of the time of the default linker;
# scripts/install-deps installs it, and any other machine falls back to the default.
find_program(QX_MOLD mold)
if(QX_MOLD AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  add_link_options(-fuse-ld=mold)
endif()

if(QX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The code under test is optimised a little: without it clang copies every small vector and
  # matrix through the sanitizer's checked memcpy, and the geometry-heavy tests ran twenty times
  # slower than GCC's build. Test sources stay unoptimised (QxTesting.cmake).
  add_compile_options(-O1)
  # Globals go unguarded: registering the redzones of every global and string literal of a test
  # binary, and scanning them for leaks, cost each test process two seconds of a core before and
  # after its test, which on two cores is most of CI's time. Heap and stack stay guarded.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options("SHELL:-mllvm -asan-globals=0")
  else()
    add_compile_options(--param=asan-globals=0)
  endif()
  add_link_options(-fsanitize=address,undefined)
  # Every instrumented global and every UBSan check carries static data with pointers, millions in
  # a test binary: as a position-independent executable each test process would relocate them all
  # at start (seconds of a core per test); a fixed address has the linker resolve them once.
  add_link_options(-no-pie)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # RapidJSON 1.1 offsets its empty stack's null pointer on every parse, which clang's check
    # reports (GCC's does not): that check stays recoverable, so that tests/ubsan.supp can silence
    # this one report (scripts/test sets UBSAN_OPTIONS with it and halt_on_error=1).
    add_compile_options(-fsanitize-recover=pointer-overflow)
  endif()
endif()
# clang tells its sanitizers through __has_feature; the code (and libstdc++'s container
# annotations) test GCC's macros, so a clang sanitizer build defines them as GCC would.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  if(QX_SANITIZE)
    add_compile_definitions(__SANITIZE_ADDRESS__=1)
  endif()
  if(QX_TSAN)
    add_compile_definitions(__SANITIZE_THREAD__=1)
  endif()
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

#pragma once
// What the fuzz targets share: a property check that stops the run, and a runner that gives one
// input the stack an engine service thread has.

#include <cstddef>
#include <cstdio>
#include <functional>

// Stops the run with the property and where it was checked; libFuzzer keeps the input as a crash.
#define QX_FUZZ_CHECK(condition)                                                                    \
  do {                                                                                              \
    if (!(condition)) {                                                                             \
      std::fprintf(stderr, "fuzz property violated: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::fflush(stderr);                                                                          \
      __builtin_trap();                                                                             \
    }                                                                                               \
  } while (0)

// Runs body on a thread with the stack of an engine service thread (CQXThread::kServiceStackSize,
// 128 KiB) and waits for it. Readers run on such threads, and one that recurses per nesting level
// overflows that stack with an input of a few kilobytes, where the main thread's 8 MB would need
// megabytes of input.
void QxFuzzRunOnServiceStack(const std::function<void()>& body);

// A file path of this process for the readers that read files; the folder is made on first use
// (under TMPDIR, else /dev/shm, else /tmp) and removed at exit.
const char* QxFuzzScratchPath(const char* name);

// Writes bytes to path, replacing what was there; stops the run when the file cannot be written.
void QxFuzzWriteFile(const char* path, const void* data, size_t size);

#pragma once
// The set-top port's monotonic clock, with the system call it reads passed in, so that a kernel
// without the raw monotonic clock can be played in tests.
//
// Threads: any thread; the clock identifier is per thread, so each thread falls back on its own.

#include <time.h>

#include <cstdint>

using QxClockReader = int (*)(clockid_t clock, struct timespec* now);

// Reads the calling thread's clock through reader. The thread starts on CLOCK_MONOTONIC_RAW; the
// first failed read switches it to CLOCK_MONOTONIC for good. 0 when that fails too.
uint64_t QxReadMonotonicTimeUs(QxClockReader reader);

// The clock the calling thread reads.
clockid_t QxGetThreadMonotonicClock();

#pragma once
// The platform's monotonic clock, which every engine timing reads: the engine clock, timed event
// processing, thread-pool deadlines, network time-outs. The engine declares it; the platform port
// defines it (platform/device).
//
// Threads: any thread; each thread keeps its own choice of system clock.

#include <cstdint>

// Microseconds of a monotonic clock that never goes back: seconds × 1,000,000 + nanoseconds / 1000.
uint64_t QxGetMonotonicTimeUs();

/*
 * Passes the name on to the profiler as a C string.
 */
#include "signal/thread/QxThreadProfiling.h"

#include "profiler/QxProfiler.h"

void QxProfilerRegisterThread(const CQXString& name) { CQXProfiler::RegisterThread(name.GetCString()); }

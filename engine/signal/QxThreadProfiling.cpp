#include "signal/QxThreadProfiling.h"

// The engine links no profiling library yet, so a thread has nobody to announce itself to.
void QxProfilerRegisterThread(const CQXString&) {}

#pragma once
// The thread side of the profiler: each operating-system thread the engine starts announces its
// name once, so that captures can label their blocks by thread.

#include "foundation/string/QxString.h"

// Called once per operating-system thread, on that thread, when a CQXThread starts running.
void QxProfilerRegisterThread(const CQXString& name);

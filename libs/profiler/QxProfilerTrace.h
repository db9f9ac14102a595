#pragma once
// Inside the profiler library: the trace text shared by the file dump and the listener.

#include <cstddef>
#include <string>

// Replaces out with the Chrome trace-event JSON of the current capture and returns the number of
// blocks and events in it (thread-name entries are not counted).
size_t QxProfilerBuildTrace(std::string& out);

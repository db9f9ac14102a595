#pragma once
// Reads profiler captures through tests/tools/profiler/check_trace.py, which parses them with
// Python's json module, checks the trace-event structure and the nesting of blocks, and summarises
// them as lines ("X <thread> <path>", "i <thread> <path>", "thread <tid> <name>", "dropped <n>").

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct ProfilerTraceSummary {
  bool valid = false;
  std::vector<std::string> lines;

  // How many summary lines equal line.
  size_t Count(const std::string& line) const;
  // How many summary lines begin with prefix.
  size_t CountPrefix(const std::string& prefix) const;
  // How many blocks have this path, on whichever thread.
  size_t CountBlocks(const std::string& path) const;
};

ProfilerTraceSummary CheckProfilerTrace(const std::filesystem::path& trace);

// Writes the current capture's trace (CQXProfiler::BuildTrace) to the file and returns its count of
// blocks and events; writes nothing and returns 0 when the capture holds no record.
size_t DumpProfilerTrace(const std::filesystem::path& file);

/*
 * Turns a trace file into summary lines by running a Python checker, and counts those lines in
 * three ways. The checker is given this process's id, so the trace has to come from the running
 * test process.
 */
#include "ProfilerTraceCheck.h"

#include "QxTestFixtures.h"
#include "profiler/QxProfiler.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>

size_t ProfilerTraceSummary::Count(const std::string& line) const {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

size_t ProfilerTraceSummary::CountPrefix(const std::string& prefix) const {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.compare(0, prefix.size(), prefix) == 0;
  }));
}

// The path has to follow a space and reach the end of the line. For "X Worker-0 Task/Step" the
// path Task/Step matches, but Step alone does not, because a slash precedes it.
size_t ProfilerTraceSummary::CountBlocks(const std::string& path) const {
  const std::string suffix = " " + path;
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.starts_with("X ") && line.ends_with(suffix);
  }));
}

ProfilerTraceSummary CheckProfilerTrace(const std::filesystem::path& trace) {
  const qxtest::CommandResult result =
      qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                  qxtest::ShellQuote((qxtest::ToolsDir() / "profiler" / "check_trace.py").string()) + " " +
                  qxtest::ShellQuote(trace.string()) + " --pid " + std::to_string(getpid()));
  ProfilerTraceSummary summary;
  // The lines are kept even when the checker fails, so callers have to test valid before they
  // trust a count.
  summary.valid = result.status == 0;
  std::istringstream output(result.output);
  for (std::string line; std::getline(output, line);) {
    summary.lines.push_back(line);
  }
  return summary;
}

size_t DumpProfilerTrace(const std::filesystem::path& file) {
  std::string trace;
  const size_t count = CQXProfiler::BuildTrace(trace);
  // A failed write also returns 0, so a nonzero result means the file holds the trace.
  if (count == 0 || !qxtest::WriteFile(file, trace)) return 0;
  return count;
}

#pragma once
// For benchmark programs that print ratios after the runs: a console reporter that also notes each
// benchmark's median, and a main body that asks for nine repetitions, interleaved, unless the
// command line says otherwise (medians need repetitions; repetitions of the benchmarks compared
// take turns, so that a change in the machine's load falls on all of them alike).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace qxbench {

struct Median {
  double cpu = 0.0;  // in the benchmark's unit
  double real = 0.0;
  std::map<std::string, double> counters;  // the median of each user counter
};

class MedianReporter final : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own console output does.
  MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      Median& median = medians[name];
      median = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime(), {}};
      for (const auto& [counter, value] : run.counters) median.counters[counter] = value.value;
    }
  }

  // Keyed by "function" or "function/args".
  std::map<std::string, Median> medians;

  // A benchmark's median CPU or real time, or one of its counters; 0 when it did not run.
  double Cpu(const std::string& name) const { return Find(name).cpu; }
  double Real(const std::string& name) const { return Find(name).real; }
  double Counter(const std::string& name, const std::string& counter) const {
    const Median& median = Find(name);
    const auto found = median.counters.find(counter);
    return found != median.counters.end() ? found->second : 0.0;
  }

 private:
  const Median& Find(const std::string& name) const {
    static const Median kNone;
    const auto found = medians.find(name);
    return found != medians.end() ? found->second : kNone;
  }
};

// Runs the registered benchmarks through the reporter; false when the command line is not
// understood.
inline bool RunWithMedians(int argc, char** argv, MedianReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  const auto given = [&](const std::string& option) {
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]).rfind(option, 0) == 0) return true;
    }
    return false;
  };
  std::string repetitions = "--benchmark_repetitions=9";
  if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleaving.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

}  // namespace qxbench

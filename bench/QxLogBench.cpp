// The log call against glog's LOG(INFO) doing the same work: a call that its threshold drops,
// and a written call from four threads. Both loggers write every line, with a time stamp, to
// /dev/null and flush it, so the console is not measured.

#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "foundation/diagnostics/QxLog.h"
#include "logging/QxConsoleLogPolicy.h"
#include "storage/QxPreferences.h"

namespace {

// Allocations made on the measuring thread, to show that a dropped call allocates nothing.
thread_local size_t t_allocations = 0;

FILE* NullFile() {
  static FILE* file = std::fopen("/dev/null", "w");
  return file;
}

class NullConsolePolicy : public CQXConsoleLogPolicy {
 public:
  void Write(const CQXLogRecord& record) override {
    std::fputs(record.lineText.GetCString(), NullFile());
    std::fputc('\n', NullFile());
    std::fflush(NullFile());
  }
};

class NullSink : public google::LogSink {
 public:
  void send(google::LogSeverity severity, const char*, const char* baseFilename, int line,
            const google::LogMessageTime& time, const char* message, size_t length) override {
    const std::string text = ToString(severity, baseFilename, line, time, message, length);
    std::fputs(text.c_str(), NullFile());
    std::fputc('\n', NullFile());
    std::fflush(NullFile());
  }
};

std::shared_ptr<NullConsolePolicy> InstallPolicy(const char* general) {
  auto policy = std::make_shared<NullConsolePolicy>();
  QxLogEnable();
  QxLogSetPolicy(policy);
  auto preferences = std::make_shared<CQXPreferences>();
  preferences->Set("TAG_GENERAL", general);
  preferences->Set("REPORT_TIME_STAMP", "ON");
  QxLogSetPreferences(preferences);
  return policy;
}

void SetUpGlog() {
  static NullSink sink;
  static const bool done = [] {
    google::InitGoogleLogging("qx_bench_log");
    FLAGS_logtostderr = false;
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    for (int severity = google::GLOG_INFO; severity < google::NUM_SEVERITIES; ++severity) {
      google::SetLogDestination(severity, "");
    }
    google::AddLogSink(&sink);
    return true;
  }();
  (void)done;
}

void BM_QxLogDropped(benchmark::State& state) {
  auto policy = InstallPolicy("ERROR");
  int i = 0;
  const size_t before = t_allocations;
  for (auto _ : state) QX_LOG("BenchTag", CQXLogSeverity::Info, "value %d", ++i);
  state.counters["allocations/call"] =
      benchmark::Counter(static_cast<double>(t_allocations - before) / static_cast<double>(state.iterations()));
  QxLogSetPolicy(nullptr);
}
BENCHMARK(BM_QxLogDropped);

void BM_GlogDropped(benchmark::State& state) {
  SetUpGlog();
  FLAGS_minloglevel = google::GLOG_ERROR;
  int i = 0;
  const size_t before = t_allocations;
  for (auto _ : state) LOG(INFO) << "value " << ++i;
  state.counters["allocations/call"] =
      benchmark::Counter(static_cast<double>(t_allocations - before) / static_cast<double>(state.iterations()));
  FLAGS_minloglevel = google::GLOG_INFO;
}
BENCHMARK(BM_GlogDropped);

std::shared_ptr<NullConsolePolicy> g_writtenPolicy;

void BM_QxLogWritten(benchmark::State& state) {
  if (state.thread_index() == 0) g_writtenPolicy = InstallPolicy("INFO");
  int i = 0;
  for (auto _ : state) QX_LOG("BenchTag", CQXLogSeverity::Info, "value %d", ++i);
  if (state.thread_index() == 0) {
    // Outside the timing: write what the writer has not reached yet.
    g_writtenPolicy->StopWriterAndFlush();
    QxLogSetPolicy(nullptr);
    g_writtenPolicy.reset();
  }
}
BENCHMARK(BM_QxLogWritten)->Threads(4)->UseRealTime();

void BM_GlogWritten(benchmark::State& state) {
  SetUpGlog();
  int i = 0;
  for (auto _ : state) LOG(INFO) << "value " << ++i;
}
BENCHMARK(BM_GlogWritten)->Threads(4)->UseRealTime();

}  // namespace

// Out of line, so that the compiler does not pair the release with the replaced operator new.
__attribute__((noinline)) void ReleaseMemory(void* memory) noexcept { std::free(memory); }

void* operator new(size_t size) {
  ++t_allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { ReleaseMemory(memory); }
void operator delete(void* memory, size_t) noexcept { ReleaseMemory(memory); }

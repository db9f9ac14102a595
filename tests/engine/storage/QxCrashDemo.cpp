// A program that crashes with a CQXLoggerCrashHandler installed, checked from outside by
// crash_demo_test.py.
//
//   qx_crash_demo <threads> <lines per thread> <raise|fault>
//
// Installs a handler, then a second one (which destroys the first), logs the lines at INFO from
// the threads through the console's logging thread ("line <thread>:<n>" on standard output),
// joins them and crashes on the main thread: "raise" sends itself SIGSEGV, "fault" writes to a
// page mapped without access (a real fault, which the sanitizers let through). The handlers report on standard error,
// with plain writes since they run in a signal handler: "destroyed <name>" and "OnCrash <name> <signal>".

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "logging/QxCrashHandler.h"
#include "storage/QxPreferences.h"

namespace {

void Report(const char* what, const char* name, int number) {
  char text[96];
  const int length = number >= 0 ? std::snprintf(text, sizeof text, "%s %s %d\n", what, name, number)
                                 : std::snprintf(text, sizeof text, "%s %s\n", what, name);
  if (length > 0 && write(STDERR_FILENO, text, static_cast<size_t>(length)) < 0) return;
}

class ReportingHandler : public CQXLoggerCrashHandler {
 public:
  explicit ReportingHandler(const char* name) : m_name(name) {}
  ~ReportingHandler() override { Report("destroyed", m_name, -1); }
  void OnCrash(int signal) override {
    Report("OnCrash", m_name, signal);
    CQXLoggerCrashHandler::OnCrash(signal);
  }

 private:
  const char* m_name;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "raise") != 0 && std::strcmp(argv[3], "fault") != 0)) {
    std::fprintf(stderr, "usage: %s <threads> <lines per thread> <raise|fault>\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const int lines = std::atoi(argv[2]);

  QxLogEnable();
  auto preferences = std::make_shared<CQXPreferences>();
  preferences->Set("TAG_GENERAL", "INFO");
  QxLogSetPreferences(preferences);

  QxInstallCrashHandler(std::make_unique<ReportingHandler>("first"));
  QxInstallCrashHandler(std::make_unique<ReportingHandler>("second"));

  std::vector<std::thread> loggers;
  for (int t = 0; t < threads; ++t) {
    const char* const function = __func__;
    loggers.emplace_back([t, lines, function] {
      for (int n = 0; n < lines; ++n) QX_LOG_FROM(function, "Demo", CQXLogSeverity::Info, "line %d:%d", t, n);
    });
  }
  for (std::thread& logger : loggers) logger.join();

  if (std::strcmp(argv[3], "raise") == 0)
    std::raise(SIGSEGV);
  else
    *static_cast<volatile int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) = 1;
  Report("survived", "the crash", -1);
  return 0;
}

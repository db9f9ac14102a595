// Logs the records named on its command line through the console policy, configured by a
// preferences file, the way the program's main sets logging up.
//
//   qx_log_demo <preferences file> [<tag> <FATAL|ERROR|WARNING|INFO|DEBUG> <message>]...
//
// With QX_LOG_DEMO_REPEAT=n every record is logged n times (with its number appended); with
// QX_LOG_DEMO_NO_SHUTDOWN set the demo returns from main without shutting logging down, so that
// only the exit writes the queued lines.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/diagnostics/QxLog.h"
#include "logging/QxConsoleLogPolicy.h"
#include "storage/QxPreferences.h"

namespace {

bool ParseSeverity(const char* word, CQXLogSeverity* severity) {
  const struct {
    const char* word;
    CQXLogSeverity severity;
  } words[] = {{"FATAL", CQXLogSeverity::Fatal},
               {"ERROR", CQXLogSeverity::Error},
               {"WARNING", CQXLogSeverity::Warning},
               {"INFO", CQXLogSeverity::Info},
               {"DEBUG", CQXLogSeverity::Debug}};
  for (const auto& entry : words) {
    if (std::strcmp(word, entry.word) == 0) {
      *severity = entry.severity;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc - 2) % 3 != 0) {
    std::fprintf(stderr, "usage: %s <preferences file> [<tag> <severity> <message>]...\n", argv[0]);
    return 2;
  }
  QxLogEnable();
  std::shared_ptr<CQXPreferences> preferences = QxLogGetPreferences();
  if (!preferences) preferences = std::make_shared<CQXPreferences>(CQXString(argv[1]), false);
  QxLogSetPreferences(preferences);

  const char* repeatText = std::getenv("QX_LOG_DEMO_REPEAT");
  const int repeat = repeatText != nullptr ? std::atoi(repeatText) : 1;
  for (int i = 2; i < argc; i += 3) {
    CQXLogSeverity severity;
    if (!ParseSeverity(argv[i + 1], &severity)) {
      std::fprintf(stderr, "unknown severity %s\n", argv[i + 1]);
      return 2;
    }
    // Records without a place in the source, so that the checker knows every field of a line.
    for (int n = 0; n < repeat; ++n) {
      if (repeat == 1)
        QxLog("", "", 0, argv[i], severity, "%s", argv[i + 2]);
      else
        QxLog("", "", 0, argv[i], severity, "%s %d", argv[i + 2], n);
    }
  }
  if (std::getenv("QX_LOG_DEMO_NO_SHUTDOWN") == nullptr) QxLogShutdown();
  return 0;
}

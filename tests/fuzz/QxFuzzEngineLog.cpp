#include "QxFuzzEngineLog.h"

#include <memory>

#include "foundation/diagnostics/QxLog.h"

namespace {

// Formats every line as the program would, so that texts taken from the input go through the
// formatting, and writes none: a run logs on nearly every input.
class CQXFuzzLogPolicy : public CQXLogPolicy {
 public:
  CQXFuzzLogPolicy() {
    SetDefaultThreshold(CQXLogSeverity::Debug);
    SetSynchronous(true);
  }
  bool Start() override { return true; }
  void Stop() override {}
  bool IsStarted() const override { return true; }
  void WriteNow(const CQXLogRecord&) override {}
  void Write(const CQXLogRecord&) override {}
};

}  // namespace

void QxFuzzInstallEngineLog() {
  static const bool installed = [] {
    QxLogSetPolicy(std::make_shared<CQXFuzzLogPolicy>());
    return true;
  }();
  (void)installed;
}

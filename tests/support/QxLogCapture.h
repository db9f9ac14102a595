#pragma once
// Captures what the engine logs while a test runs.
//
// Installing a capture makes it the process-wide log policy, with every severity of every tag
// passed through and written synchronously into memory; the previous policy comes back when the
// capture goes. Any thread may log while a capture is installed.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/diagnostics/QxLog.h"

namespace qxtest {

struct CapturedLine {
  std::string tag;
  CQXLogSeverity severity;
  std::string message;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedLine> Lines() const;
  // True when some captured message contains the text.
  bool Contains(const std::string& text) const;
  // How many captured messages contain the text.
  size_t Count(const std::string& text) const;
  void Clear();

 private:
  class Policy;
  std::shared_ptr<Policy> m_policy;
  std::shared_ptr<CQXLogPolicy> m_previous;
};

// Writes each line to standard error at once, for death tests that match what the dying process
// logged.
class StderrLogPolicy : public CQXLogPolicy {
 public:
  bool Start() override { return true; }
  void Stop() override {}
  bool IsStarted() const override { return true; }
  void WriteNow(const CQXLogRecord& record) override;
};

}  // namespace qxtest

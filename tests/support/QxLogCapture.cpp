/*
 * Collects log records in memory by replacing the process-wide policy with one that appends each
 * record to a list. Queries work on a copy of that list taken under its lock, so threads may go on
 * logging meanwhile. The destructor puts the earlier policy back, so nested captures must end in
 * reverse order.
 */
#include "QxLogCapture.h"

#include <cstdio>

namespace qxtest {

// Passes every severity through and keeps each record's message: with no report parts switched
// on, the formatted line is the message alone.
class LogCapture::Policy : public CQXLogPolicy {
 public:
  Policy() {
    SetDefaultThreshold(CQXLogSeverity::Debug);
    ClearReportFlag(Severity);
    ClearReportFlag(TagName);
  }
  bool Start() override { return m_started = true; }
  void Stop() override { m_started = false; }
  bool IsStarted() const override { return m_started; }
  void WriteNow(const CQXLogRecord& record) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back({record.GetTag(), record.severity, record.lineText.GetStdString()});
  }

  std::vector<CapturedLine> Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<CapturedLine> m_lines;
  std::atomic<bool> m_started{false};
};

// The current policy is read here, before the body replaces it; read later, it would be this
// capture's own.
LogCapture::LogCapture() : m_policy(std::make_shared<Policy>()), m_previous(CQXLogPolicy::GetGlobal()) {
  QxLogEnable();
  QxLogSetPolicy(m_policy);
}

LogCapture::~LogCapture() { QxLogSetPolicy(m_previous); }

std::vector<CapturedLine> LogCapture::Lines() const { return m_policy->Lines(); }

bool LogCapture::Contains(const std::string& text) const { return Count(text) > 0; }

// Counts messages, not occurrences: "a b a" adds one for "a", and an empty text matches every
// message.
size_t LogCapture::Count(const std::string& text) const {
  size_t count = 0;
  for (const CapturedLine& line : m_policy->Lines()) {
    if (line.message.find(text) != std::string::npos) ++count;
  }
  return count;
}

void LogCapture::Clear() { m_policy->Clear(); }

void StderrLogPolicy::WriteNow(const CQXLogRecord& record) {
  std::fprintf(stderr, "%s\n", record.lineText.GetCString());
  std::fflush(stderr);
}

}  // namespace qxtest

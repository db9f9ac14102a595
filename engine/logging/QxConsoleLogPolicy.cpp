/*
 * Writes log records to the console streams, with a thread that takes them from the policy's queue
 * until it is told to stop.
 */
#include "logging/QxConsoleLogPolicy.h"

#include <cstdio>
#include <string>

namespace {

// Before main: every program logs to the console until it installs another policy.
const bool g_consoleInstalled = QxLogEnsurePolicy(false);

}  // namespace

std::shared_ptr<CQXLogPolicy> QxLogCreateDefaultPolicy() { return std::make_shared<CQXConsoleLogPolicy>(); }

std::shared_ptr<CQXPreferences> QxLogGetPreferences() {
  QxLogEnsurePolicy(false);
  const std::shared_ptr<CQXLogPolicy> policy = QxLogGetPolicy();
  // Null when no policy is installed or its preferences are of another type.
  return policy ? std::dynamic_pointer_cast<CQXPreferences>(policy->GetPreferences()) : nullptr;
}

CQXConsoleLogPolicy::CQXConsoleLogPolicy() {
  SetReportFlag(Severity);
  SetReportFlag(TagName);
}

// Flushing here, not in the base destructor, lets queued records still reach this class's Write.
CQXConsoleLogPolicy::~CQXConsoleLogPolicy() { StopWriterAndFlush(); }

bool CQXConsoleLogPolicy::Start() { return m_started = true; }

void CQXConsoleLogPolicy::Stop() { m_started = false; }

bool CQXConsoleLogPolicy::IsStarted() const { return m_started; }

void CQXConsoleLogPolicy::Write(const CQXLogRecord& record) {
  // Lower severity values are the more serious ones.
  FILE* stream = record.severity <= CQXLogSeverity::Warning ? stderr : stdout;
  std::string line = record.lineText.GetStdString();
  // The newline joins the text so that one fwrite carries the whole line.
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

void CQXConsoleLogPolicy::WriteNow(const CQXLogRecord& record) { Write(record); }

std::unique_ptr<IQXLogWriter> CQXConsoleLogPolicy::CreateWriter() { return std::make_unique<CQXLoggingThread>(this); }

CQXLoggingThread::CQXLoggingThread(CQXLogPolicy* policy)
    : CQXThread("CQXLoggingThread", Inherit, kServiceStackSize), m_policy(policy) {}

CQXLoggingThread::~CQXLoggingThread() { Join(); }

bool CQXLoggingThread::Begin() {
  // Cleared before the thread starts, or a restarted writer would leave Run at once.
  m_stop = false;
  return StartThread(true);
}

// Run sees this only after its current WriteNextQueuedRecord call returns.
void CQXLoggingThread::RequestStop() { m_stop = true; }

void CQXLoggingThread::Wait() { Join(); }

void CQXLoggingThread::Run() {
  if (m_policy == nullptr) return;
  while (!m_stop) m_policy->WriteNextQueuedRecord();
}

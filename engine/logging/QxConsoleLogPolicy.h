#pragma once
// The program's log policy: lines of FATAL, ERROR and WARNING go to standard error, INFO and
// DEBUG to standard output, each followed by a newline and a flush, written by CQXLoggingThread.
//
// Static initialisation installs a CQXConsoleLogPolicy as the global policy: the log call
// (foundation) creates its default policy through QxLogCreateDefaultPolicy, which this layer
// defines, so every program that logs links the console policy and its installation with it.
//
// Threads: any thread may log; the logging thread writes; preferences are applied from main.

#include <atomic>
#include <memory>

#include "foundation/diagnostics/QxLog.h"
#include "signal/thread/QxThread.h"
#include "storage/QxPreferences.h"

class CQXConsoleLogPolicy : public CQXLogPolicy {
 public:
  CQXConsoleLogPolicy();
  // Writes what is still queued before the policy goes.
  ~CQXConsoleLogPolicy() override;

  bool Start() override;
  void Stop() override;
  bool IsStarted() const override;
  void Write(const CQXLogRecord& record) override;
  void WriteNow(const CQXLogRecord& record) override;

 protected:
  std::unique_ptr<IQXLogWriter> CreateWriter() override;

 private:
  std::atomic<bool> m_started{false};
};

// Writes a policy's queued lines, one at a time, flushing after each.
//
// Threads: Run on its own thread; Begin, RequestStop and Wait from the policy's threads.
class CQXLoggingThread : public CQXThread, public IQXLogWriter {
 public:
  explicit CQXLoggingThread(CQXLogPolicy* policy);
  ~CQXLoggingThread() override;

  bool Begin() override;
  void RequestStop() override;
  void Wait() override;

 protected:
  void Run() override;

 private:
  std::atomic<bool> m_stop{false};
  CQXLogPolicy* m_policy;
};

// The installed policy's preferences when they are a CQXPreferences (main creates one when there
// is none, sets "TAG_GENERAL" and applies it with QxLogSetPreferences).
std::shared_ptr<CQXPreferences> QxLogGetPreferences();

#pragma once
// The engine's log call.
//
// Every component reports through QxLog with a tag (the reporting class, or "Class::Method"), a
// severity and a printf-style message. The call hands a record to the process-wide log policy;
// until a policy is installed, and after QxLogShutdown, every call returns without effect.
//
// Threads: any thread may log and may install or release the policy. A policy is called without
// the global lock, through a reference the dispatch holds for the duration of the call, so a
// policy may be replaced or released while other threads log.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/QxString.h"

enum class CQXLogSeverity : uint8_t {
  Off = 1,
  Fatal = 2,
  Error = 3,
  Warning = 4,
  Info = 5,
  Debug = 6,
};

// One log call. The pointers (class, function, format, static tag) are not owned; the argument
// list is valid only during the call.
struct CQXLogRecord {
  const char* className = "";
  const char* functionName = "";
  int32_t line = 0;
  const char* format = "";
  int64_t seconds = 0;  // real-time clock, seconds since the epoch
  CQXLogSeverity severity = CQXLogSeverity::Off;
  uint16_t milliseconds = 0;
  va_list* arguments = nullptr;
  CQXString lineText;
  const char* staticTag = nullptr;
  CQXString ownedTag;
  bool tagIsStatic = false;

  CQXLogRecord() = default;
  // A copy never refers to the caller's string-object tag: that tag is copied into ownedTag.
  CQXLogRecord(const CQXLogRecord& other);
  CQXLogRecord& operator=(const CQXLogRecord& other);

  const char* GetTag() const { return staticTag != nullptr ? staticTag : ownedTag.GetCString(); }
};

// Base of every log policy: decides per tag whether a record is wanted, formats the line and
// writes it.
class CQXLogPolicy {
 public:
  enum ReportFlag : uint32_t {
    TimeStamp = 0x01,
    ClassName = 0x02,
    FunctionName = 0x04,
    LineNumber = 0x08,
    Severity = 0x10,
    TagName = 0x20,
  };

  CQXLogPolicy();
  virtual ~CQXLogPolicy();
  CQXLogPolicy(const CQXLogPolicy&) = delete;
  CQXLogPolicy& operator=(const CQXLogPolicy&) = delete;

  virtual bool Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsStarted() const = 0;
  // Builds the line of a record from the enabled report parts and the formatted message.
  virtual CQXString FormatLine(const CQXString& message, const CQXLogRecord& record);
  virtual void Flush();
  virtual void Write(const CQXLogRecord& record);
  virtual void WriteNow(const CQXLogRecord& record);

  // Filters the record by its tag's threshold, formats it and writes it.
  void Log(CQXLogRecord& record);
  bool IsShuttingDown() const { return m_shuttingDown; }

  void SetReportFlag(ReportFlag flag) { m_reportFlags |= flag; }
  void ClearReportFlag(ReportFlag flag) { m_reportFlags &= ~static_cast<uint32_t>(flag); }
  uint32_t GetReportFlags() const { return m_reportFlags; }

  // "[YYYY-MM-DD HH:MM:SS:mmm" without brackets: UTC date and time, a colon, three-digit milliseconds.
  static CQXString FormatTimeStamp(int64_t seconds, uint16_t milliseconds);

  static std::shared_ptr<CQXLogPolicy>& GetGlobal();

 protected:
  // The threshold of tags that have none of their own.
  void SetDefaultThreshold(CQXLogSeverity threshold);
  void SetShuttingDown() { m_shuttingDown = true; }

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
  std::atomic<uint32_t> m_reportFlags{Severity | TagName};
  std::atomic<bool> m_shuttingDown{false};
};

void QxLog(const char* className, const char* functionName, int line, const char* tag,
           CQXLogSeverity severity, const char* format, ...) __attribute__((format(printf, 6, 7)));
void QxLog(const char* className, const char* functionName, int line, const CQXString& tag,
           CQXLogSeverity severity, const char* format, ...) __attribute__((format(printf, 6, 7)));
void QxLog(const char* className, const char* functionName, int line, const std::string& tag,
           CQXLogSeverity severity, const char* format, ...) __attribute__((format(printf, 6, 7)));

void QxLogDispatch(const char* className, const char* functionName, int line, const char* tag,
                   bool tagIsStatic, const char* format, CQXLogSeverity severity, va_list* arguments);

// Stops the old policy, installs the new one and starts it.
void QxLogSetPolicy(std::shared_ptr<CQXLogPolicy> policy);
// Disables logging and releases the policy; log calls are dropped until QxLogEnable.
void QxLogShutdown();
// Enables logging again.
void QxLogEnable();

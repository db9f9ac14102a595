#pragma once
// The engine's log call.
//
// Every component reports through QX_LOG (below) with a tag (the reporting class, or "Class::Method"), a
// severity and a printf-style message. The call hands a record to the process-wide log policy;
// until a policy is installed, and after QxLogShutdown, every call returns without effect.
//
// Threads: any thread may log and may install or release the policy. A policy is called without
// the global lock, through a reference the dispatch holds for the duration of the call, so a
// policy may be replaced or released while other threads log. The global controls (QxLogFlush,
// QxLogSetPreferences, QxLogUpdate) call the policy the same way, so preferences may log while
// they load.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/string/QxString.h"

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

// What a log policy reads from its preferences. CQXPreferences (engine/storage) is the one
// implementation; the policy sees it through this interface so that the log call stays at the
// bottom of the engine's layers.
class IQXLogPreferences {
 public:
  virtual ~IQXLogPreferences() = default;
  // Re-reads the bound file; false (changing nothing) without one.
  virtual bool Load() = 0;
  virtual std::vector<CQXString> GetKeys() const = 0;
  virtual CQXString GetValue(const CQXString& key, bool* found = nullptr) const = 0;
  virtual bool IsWatchingFile() const = 0;
  virtual void PollFileWatcher() = 0;
};

// The thread that writes a policy's queue. A policy asks for one with CreateWriter on its first
// asynchronous log call; the writer calls WriteNextQueuedRecord until it is asked to stop.
class IQXLogWriter {
 public:
  virtual ~IQXLogWriter() = default;
  // Starts writing and returns once the writer runs; false when it cannot run.
  virtual bool Begin() = 0;
  // Asks the writer to stop at its next turn; the policy then wakes it and waits for it.
  virtual void RequestStop() = 0;
  virtual void Wait() = 0;
};

class CQXLogHistory;

// Base of every log policy: decides per tag whether a record is wanted, formats the line and
// writes it, on the calling thread (synchronous) or through a queue and a writer thread.
//
// Threads: any thread may log. Formatting runs on the calling thread; Write runs on the writer
// thread, WriteNow on the calling thread. ApplyPreferences, SetHistoryEnabled and SetSynchronous
// may run while other threads log: thresholds replaced by ApplyPreferences are kept until the
// policy goes, so a concurrent Log never reads a freed map.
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
  // Writes the records queued when it begins on the calling thread, after the line the writer is
  // writing, so lines keep their order and a crash handler loses none of them; records queued
  // meanwhile stay queued, so that threads that keep logging cannot keep it from returning. The
  // writer takes no record meanwhile. Safe to call from a crash handler on any thread: it waits for the queue's lock
  // and for the writer only for a bounded time (a crashed thread may hold the lock for good),
  // and leaves the queue alone when the crash interrupted this thread while it changed it.
  virtual void Flush();
  // Writes a queued record (writer thread, or Flush).
  virtual void Write(const CQXLogRecord& record);
  // Writes a record on the logging thread (synchronous).
  virtual void WriteNow(const CQXLogRecord& record);

  // Filters the record by its tag's threshold, formats it and writes or queues it.
  void Log(CQXLogRecord& record);
  // Whether a record of the tag and severity passes the tag's threshold.
  bool Wants(const char* tag, CQXLogSeverity severity) const;
  bool IsShuttingDown() const { return m_shuttingDown; }

  // Reads the thresholds ("TAG_" + tag, "TAG_GENERAL" for the others) and the REPORT_ switches.
  // The preferences are loaded first (a file-bound object re-reads its file).
  void ApplyPreferences(std::shared_ptr<IQXLogPreferences> preferences);
  // The severity named by the key's value ignoring case; Off for any other word or no value.
  CQXLogSeverity ParseSeverity(const CQXString& key) const;
  void PollPreferences();
  std::shared_ptr<IQXLogPreferences> GetPreferences() const;

  // A history of the last 500 lines (131,072 bytes at most) for the developer console.
  void SetHistoryEnabled(bool enabled);
  std::vector<CQXString> GetHistoryLines(uint32_t count) const;

  // Synchronous: lines are written on the logging thread. Switching to synchronous stops the
  // writer and writes what it left queued, so no line is lost or reordered.
  void SetSynchronous(bool synchronous);
  bool IsSynchronous() const { return m_synchronous; }

  // Stops the writer and writes what is still queued, on the calling thread. Logging shuts down
  // through it, so that the last lines before an exit are written; a later asynchronous Log starts
  // a new writer.
  void StopWriterAndFlush();

  // For the writer: waits for the next queued record and writes it with Write. False when woken
  // without one (a stop request, a spurious wake, or a flush that holds the queue).
  bool WriteNextQueuedRecord();

  void SetReportFlag(ReportFlag flag) { m_reportFlags |= flag; }
  void ClearReportFlag(ReportFlag flag) { m_reportFlags &= ~static_cast<uint32_t>(flag); }
  uint32_t GetReportFlags() const { return m_reportFlags; }

  // "YYYY-MM-DD HH:MM:SS:mmm": UTC date and time, a colon, three-digit milliseconds.
  static CQXString FormatTimeStamp(int64_t seconds, uint16_t milliseconds);

  static std::shared_ptr<CQXLogPolicy>& GetGlobal();

 protected:
  // The threshold of tags that have none of their own.
  void SetDefaultThreshold(CQXLogSeverity threshold);
  void SetShuttingDown() { m_shuttingDown = true; }
  // The writer of an asynchronous policy; a policy without one (the base's null) writes every
  // line synchronously.
  virtual std::unique_ptr<IQXLogWriter> CreateWriter();

 private:
  struct Priv;
  // Starts a writer; false when the record is to be written synchronously instead.
  bool EnsureWriter();
  void StopWriter();

  std::unique_ptr<Priv> m_priv;
  std::atomic<uint32_t> m_reportFlags{Severity | TagName};
  std::atomic<bool> m_shuttingDown{false};
  std::atomic<bool> m_synchronous{false};
  std::atomic<bool> m_hasWriter{false};
};

// The most verbose severity that any policy's thresholds have let through so far: raised whenever
// a threshold is set, never lowered. A line more verbose than it passes no threshold, so QX_LOG
// drops it with one comparison, without the call, the global lock or the tag's lookup.
inline constinit std::atomic<CQXLogSeverity> g_qxLogCeiling{CQXLogSeverity::Error};
inline bool QxLogMayPass(CQXLogSeverity severity) { return severity <= g_qxLogCeiling.load(std::memory_order_acquire); }
// Any thread.
void QxLogRaiseCeiling(CQXLogSeverity threshold);

// The way code logs: QX_LOG(tag, CQXLogSeverity::Warning, "format", arguments...). The record
// carries where the call stands (the source file's name, the function, the line), which a line
// shows when it is FATAL or when the policy's report flags ask for it. The arguments are evaluated
// only for a line that may pass.
#define QX_LOG(tag, severity, ...) QX_LOG_FROM(__func__, tag, severity, __VA_ARGS__)
// The same with the function named by the caller. Inside a lambda __func__ is "operator()", so a
// lambda logs under the name of the function it was made in, taken before it and captured:
//   const char* const function = __func__;
//   queue.Post([function] { QX_LOG_FROM(function, TAG, CQXLogSeverity::Error, "failed"); });
#define QX_LOG_FROM(function, tag, severity, ...) \
  (QxLogMayPass(severity) ? QxLog(__FILE_NAME__, function, __LINE__, tag, severity, __VA_ARGS__) : void())

void QxLog(const char* className, const char* functionName, int line, const char* tag, CQXLogSeverity severity,
           const char* format, ...) __attribute__((format(printf, 6, 7)));
void QxLog(const char* className, const char* functionName, int line, const CQXString& tag, CQXLogSeverity severity,
           const char* format, ...) __attribute__((format(printf, 6, 7)));
void QxLog(const char* className, const char* functionName, int line, const std::string& tag, CQXLogSeverity severity,
           const char* format, ...) __attribute__((format(printf, 6, 7)));

void QxLogDispatch(const char* className, const char* functionName, int line, const char* tag, bool tagIsStatic,
                   const char* format, CQXLogSeverity severity, va_list* arguments);

// Text from outside the program (a script's message, a store's key) made safe to put into one log
// line: control characters cannot end the line or drive the terminal. C0 controls become "\n",
// "\r", "\t" or "\xHH", DEL "\x7f", and the C1 controls in UTF-8 form (U+0080 to U+009F) the
// "\xHH" of their two bytes; every other byte, backslashes included, stays as it is.
std::string QxTextForLog(std::string_view text);

// The default policy of the program, created when logging is enabled without one. Defined by the
// console logging (engine/logging), which every program links.
std::shared_ptr<CQXLogPolicy> QxLogCreateDefaultPolicy();

// The installed policy, with a reference of the caller's own, so that it may be called without the
// global lock (it may log, or be replaced meanwhile).
std::shared_ptr<CQXLogPolicy> QxLogGetPolicy();
// Stops the old policy, installs the new one and starts it.
void QxLogSetPolicy(std::shared_ptr<CQXLogPolicy> policy);
// Disables logging and releases the policy; log calls are dropped until QxLogEnable.
void QxLogShutdown();
// Enables logging and makes sure a policy is installed.
void QxLogEnable();
// False when logging is disabled. Otherwise true when a policy is installed that is not shutting
// down; without one, installs the default policy unless doNotCreate.
bool QxLogEnsurePolicy(bool doNotCreate = false);
// Enables or disables logging; shuts it down when no policy can be had.
void QxLogSetEnabled(bool enabled);
// Applies the preferences (not null) to the installed policy; QxLogUpdate then polls their file
// watcher every frame when they watch their file.
void QxLogSetPreferences(std::shared_ptr<IQXLogPreferences> preferences);
// Writes the installed policy's queued lines on the calling thread. A crash handler calls it, so
// it returns at once when this thread holds the global log lock (a crash inside a log call)
// instead of waiting for itself.
void QxLogFlush();
// Once per frame, on the main thread.
void QxLogUpdate();

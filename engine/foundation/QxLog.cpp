/*
 * Carries a log call from the QxLog overloads to the installed policy. The overloads pack their
 * variable arguments and call QxLogDispatch, which takes its own reference to the global policy,
 * starts it if needed, fills a record and calls Log. Log drops records above the threshold,
 * formats the message, builds the line and hands it to the virtual WriteNow. The global mutex
 * guards the policy pointer and the calls to Start and Stop, while a separate mutex in each policy
 * guards its format buffer.
 */
#include "foundation/QxLog.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// The global log mutex is created on first use and never destroyed, so that logging from static
// destructors still finds it.
std::mutex& GlobalLogMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Created on first use, so a log call from another file's static initialiser already finds it set
// to true. Being atomic, it can be read without the global mutex.
std::atomic<bool>& EnabledFlag() {
  static std::atomic<bool> enabled{true};
  return enabled;
}

// Longer messages are cut to 8191 characters plus the terminator.
constexpr size_t kFormatBufferSize = 8192;

const char* SeverityLabel(CQXLogSeverity severity) {
  switch (severity) {
    case CQXLogSeverity::Fatal: return " F/";
    case CQXLogSeverity::Error: return " E/";
    case CQXLogSeverity::Warning: return " W/";
    case CQXLogSeverity::Info: return " I/";
    case CQXLogSeverity::Debug: return " D/";
    default: return "";
  }
}

}  // namespace

CQXLogRecord::CQXLogRecord(const CQXLogRecord& other) { *this = other; }

CQXLogRecord& CQXLogRecord::operator=(const CQXLogRecord& other) {
  if (this == &other) return *this;
  className = other.className;
  functionName = other.functionName;
  line = other.line;
  format = other.format;
  seconds = other.seconds;
  severity = other.severity;
  milliseconds = other.milliseconds;
  arguments = other.arguments;
  lineText = other.lineText;
  tagIsStatic = other.tagIsStatic;
  if (tagIsStatic) {
    staticTag = other.staticTag;
    ownedTag = other.ownedTag;
  } else {
    // A null static tag makes GetTag fall back to ownedTag, so the copy reads its own text and not
    // the source's.
    staticTag = nullptr;
    ownedTag = CQXString(other.GetTag());
  }
  return *this;
}

struct CQXLogPolicy::Priv {
  // A higher number means a less severe record: with this start value Fatal (2) and Error (3)
  // pass, while Warning (4) and above are dropped.
  std::atomic<CQXLogSeverity> defaultThreshold{CQXLogSeverity::Error};
  std::mutex formatMutex;
  char formatBuffer[kFormatBufferSize];
};

CQXLogPolicy::CQXLogPolicy() : m_priv(std::make_unique<Priv>()) {}

CQXLogPolicy::~CQXLogPolicy() { m_shuttingDown = true; }

void CQXLogPolicy::SetDefaultThreshold(CQXLogSeverity threshold) { m_priv->defaultThreshold = threshold; }

void CQXLogPolicy::Log(CQXLogRecord& record) {
  const CQXLogSeverity threshold = m_priv->defaultThreshold;
  if (threshold == CQXLogSeverity::Off || record.severity > threshold) return;

  CQXString message;
  {
    std::lock_guard<std::mutex> lock(m_priv->formatMutex);
    char* buffer = m_priv->formatBuffer;
    buffer[0] = '\0';
    if (record.arguments != nullptr) {
      va_list arguments;
      // Formatting uses up an argument list, so it works on a copy and the caller's list stays
      // usable for overrides that get the record.
      va_copy(arguments, *record.arguments);
      vsnprintf(buffer, kFormatBufferSize, record.format, arguments);
      va_end(arguments);
    } else {
      // Without arguments the text is printed through "%s", so percent signs in it stay as they
      // are.
      snprintf(buffer, kFormatBufferSize, "%s", record.format);
    }
    message = CQXString(buffer);
  }
  // The format lock is already released here, so several threads may be inside FormatLine and
  // WriteNow at once; an override that shares state needs its own lock.
  record.lineText = FormatLine(message, record);
  WriteNow(record);
}

CQXString CQXLogPolicy::FormatLine(const CQXString& message, const CQXLogRecord& record) {
  // Read once, so a flag changed by another thread cannot alter a line halfway through.
  const uint32_t flags = m_reportFlags;
  const bool fatal = record.severity == CQXLogSeverity::Fatal;
  std::string line;
  line.reserve(message.GetByteLength() + 64);
  if (flags & TimeStamp) {
    line += '[';
    line += FormatTimeStamp(record.seconds, record.milliseconds).GetStdString();
    line += "] ";
  }
  if ((flags & ClassName) || fatal) {
    line += ' ';
    line += record.className != nullptr ? record.className : "";
    line += "::";
  }
  if (flags & FunctionName) {
    line += record.functionName != nullptr ? record.functionName : "";
    line += "::";
  }
  if ((flags & LineNumber) || fatal) {
    line += std::to_string(record.line);
    line += ':';
  }
  if (flags & Severity) line += SeverityLabel(record.severity);
  if (flags & TagName) {
    line += record.GetTag();
    line += ": ";
  }
  line += message.GetStdString();
  return CQXString(line);
}

CQXString CQXLogPolicy::FormatTimeStamp(int64_t seconds, uint16_t milliseconds) {
  const time_t time = static_cast<time_t>(seconds);
  struct tm broken {};
  char text[30] = "";
  // If the date cannot be converted, only the milliseconds remain. Zero seconds and 7 milliseconds
  // give "1970-01-01 00:00:00:007".
  if (gmtime_r(&time, &broken) == nullptr || strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &broken) == 0) {
    text[0] = '\0';
  }
  char millis[8];
  snprintf(millis, sizeof millis, ":%03u", static_cast<unsigned>(milliseconds % 1000));
  return CQXString(std::string(text) + millis);
}

void CQXLogPolicy::Flush() {}

void CQXLogPolicy::Write(const CQXLogRecord&) {}

// Log ends here, so a policy that does not override this method produces no output.
void CQXLogPolicy::WriteNow(const CQXLogRecord&) {}

std::shared_ptr<CQXLogPolicy>& CQXLogPolicy::GetGlobal() {
  static std::shared_ptr<CQXLogPolicy> global;
  return global;
}

void QxLogDispatch(const char* className, const char* functionName, int line, const char* tag,
                   bool tagIsStatic, const char* format, CQXLogSeverity severity, va_list* arguments) {
  if (!EnabledFlag()) return;

  // Hold our own reference: another thread may replace or release the global policy while this
  // call is still inside it.
  std::shared_ptr<CQXLogPolicy> policy;
  {
    std::lock_guard<std::mutex> lock(GlobalLogMutex());
    policy = CQXLogPolicy::GetGlobal();
    if (!policy || policy->IsShuttingDown()) return;
    // Starting under the global lock keeps two threads from both starting the policy. The mutex is
    // not recursive, so Start must not call QxLog.
    if (!policy->IsStarted()) policy->Start();
  }

  CQXLogRecord record;
  record.className = className != nullptr ? className : "";
  record.functionName = functionName != nullptr ? functionName : "";
  record.line = line;
  record.format = format != nullptr ? format : "";
  record.severity = severity;
  record.arguments = arguments;
  record.tagIsStatic = tagIsStatic;
  if (tagIsStatic) record.staticTag = tag != nullptr ? tag : "";
  else record.ownedTag = CQXString(tag != nullptr ? tag : "");

  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  record.seconds = now.tv_sec;
  record.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);

  policy->Log(record);
}

void QxLog(const char* className, const char* functionName, int line, const char* tag,
           CQXLogSeverity severity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // A plain character pointer counts as a static tag: the record and its copies keep the pointer,
  // so the text must outlive them.
  QxLogDispatch(className, functionName, line, tag, true, format, severity, &arguments);
  va_end(arguments);
}

void QxLog(const char* className, const char* functionName, int line, const CQXString& tag,
           CQXLogSeverity severity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  QxLogDispatch(className, functionName, line, tag.GetCString(), false, format, severity, &arguments);
  va_end(arguments);
}

void QxLog(const char* className, const char* functionName, int line, const std::string& tag,
           CQXLogSeverity severity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  QxLogDispatch(className, functionName, line, tag.c_str(), false, format, severity, &arguments);
  va_end(arguments);
}

void QxLogSetPolicy(std::shared_ptr<CQXLogPolicy> policy) {
  // Declared before the lock guard and therefore destroyed after it: if this is the last
  // reference, the old policy's destructor runs with the mutex free.
  std::shared_ptr<CQXLogPolicy> old;
  std::lock_guard<std::mutex> lock(GlobalLogMutex());
  old = std::move(CQXLogPolicy::GetGlobal());
  // Stop runs with the global lock held, so it must not wait for a thread that is itself about to
  // log.
  if (old) old->Stop();
  CQXLogPolicy::GetGlobal() = std::move(policy);
  if (CQXLogPolicy::GetGlobal()) CQXLogPolicy::GetGlobal()->Start();
}

void QxLogShutdown() {
  std::shared_ptr<CQXLogPolicy> released;
  {
    std::lock_guard<std::mutex> lock(GlobalLogMutex());
    // A call that passed the flag check just before this still finds no policy once it gets the
    // lock, and returns.
    EnabledFlag() = false;
    released = std::move(CQXLogPolicy::GetGlobal());
    CQXLogPolicy::GetGlobal().reset();
  }
  // The last reference may go here, outside the lock, so that a policy's destructor can log or
  // join its writer without deadlocking against callers.
}

// After a shutdown this alone brings no output back, since the policy was released; QxLogSetPolicy
// must install one as well.
void QxLogEnable() { EnabledFlag() = true; }

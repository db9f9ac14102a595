#include "foundation/diagnostics/QxLog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "foundation/diagnostics/QxLogHistory.h"

namespace {

// The global log mutex is created on first use and never destroyed, so that logging from static
// destructors still finds it.
std::mutex& GlobalLogMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Set while this thread holds the global log mutex, so that a crash handler running on it (a
// crash inside a log call) does not wait for a lock it holds itself.
thread_local bool t_holdsGlobalLogMutex = false;

class GlobalLogLock {
 public:
  GlobalLogLock() : m_lock(GlobalLogMutex()) { t_holdsGlobalLogMutex = true; }
  ~GlobalLogLock() { t_holdsGlobalLogMutex = false; }
  GlobalLogLock(const GlobalLogLock&) = delete;
  GlobalLogLock& operator=(const GlobalLogLock&) = delete;

 private:
  std::lock_guard<std::mutex> m_lock;
};

std::atomic<bool>& EnabledFlag() {
  static std::atomic<bool> enabled{true};
  return enabled;
}

constexpr size_t kFormatBufferSize = 8192;
constexpr uint32_t kHistoryLines = 500;
constexpr uint32_t kHistoryBytes = 131072;

const char* SeverityLabel(CQXLogSeverity severity) {
  switch (severity) {
    case CQXLogSeverity::Fatal:
      return " F/";
    case CQXLogSeverity::Error:
      return " E/";
    case CQXLogSeverity::Warning:
      return " W/";
    case CQXLogSeverity::Info:
      return " I/";
    case CQXLogSeverity::Debug:
      return " D/";
    default:
      return "";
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
    staticTag = nullptr;
    ownedTag = CQXString(other.GetTag());
  }
  return *this;
}

namespace {

// Ordered as byte strings; looked up by a tag's text without making a string of it.
using ThresholdMap = std::map<std::string, CQXLogSeverity, std::less<>>;

// Set while this thread creates a policy's writer, so that a line logged meanwhile (a thread that
// fails to start says so) is written at once instead of waiting for the writer's lock.
thread_local bool t_creatingWriter = false;

// Set while this thread changes a policy's queue (under its lock), and while the writer writes a
// record it took: a flush from a crash handler that interrupted this thread neither reads the
// half-changed queue nor waits for a line that this thread will never finish.
thread_local bool t_changingQueue = false;
thread_local bool t_writingTakenRecord = false;
// Set while this thread's log call has a formatted line on its way into the queue (counted in the
// policy's pending lines).
thread_local bool t_queuingLine = false;

// How long a flush waits for the queue's lock, for the writer's line and for lines waiting to be
// queued. Each is held for moments in a running program; the bounds matter only after a crash,
// when the holder may never come back, and keep a crash from turning into a hang.
constexpr auto kFlushPatience = std::chrono::seconds(1);
constexpr auto kWriterPatience = std::chrono::seconds(2);

// Polls until done() or the patience runs out; the sleep is a plain nanosleep, which a signal
// handler may call.
template <typename Done>
bool WaitUntil(Done done, std::chrono::steady_clock::duration patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (int round = 0; !done(); ++round) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (round < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

const char* const kReportKeys[] = {"REPORT_TIME_STAMP",  "REPORT_CLASS_NAME", "REPORT_FUNCTION_NAME",
                                   "REPORT_LINE_NUMBER", "REPORT_SEVERITY",   "REPORT_TAGNAME"};
const uint32_t kReportBits[] = {CQXLogPolicy::TimeStamp,  CQXLogPolicy::ClassName, CQXLogPolicy::FunctionName,
                                CQXLogPolicy::LineNumber, CQXLogPolicy::Severity,  CQXLogPolicy::TagName};

}  // namespace

struct CQXLogPolicy::Priv {
  std::mutex queueMutex;
  std::condition_variable recordAvailable;
  std::deque<CQXLogRecord> queue;
  bool wake = false;
  // Flushes in progress: the writer takes no record while one runs (changed under queueMutex).
  std::atomic<int> flushers{0};
  // The writer took a record and has not finished writing it.
  std::atomic<bool> writerBusy{false};
  // Log calls that formatted a queued line and have not yet put it into the queue.
  std::atomic<int> pendingLines{0};
  // Lines ever put into the queue (changed under queueMutex), so that a flush waiting for a
  // pending line sees it arrive without the lock.
  std::atomic<uint64_t> queuedLines{0};

  mutable std::mutex preferencesMutex;
  std::shared_ptr<IQXLogPreferences> preferences;

  // Log reads the current map without a lock; every map published stays alive with the policy.
  std::atomic<const ThresholdMap*> thresholds{nullptr};
  std::mutex thresholdMapsMutex;
  std::vector<std::unique_ptr<ThresholdMap>> thresholdMaps;
  std::atomic<CQXLogSeverity> defaultThreshold{CQXLogSeverity::Error};

  std::mutex formatMutex;
  std::unique_ptr<char[]> formatBuffer{new char[kFormatBufferSize]};

  std::mutex threadMutex;
  std::unique_ptr<IQXLogWriter> writer;

  std::atomic<bool> hasHistory{false};
  mutable std::mutex historyMutex;
  std::shared_ptr<CQXLogHistory> history;
};

CQXLogPolicy::CQXLogPolicy() : m_priv(std::make_unique<Priv>()) {}

CQXLogPolicy::~CQXLogPolicy() {
  m_shuttingDown = true;
  SetHistoryEnabled(false);
  StopWriter();
}

void QxLogRaiseCeiling(CQXLogSeverity threshold) {
  CQXLogSeverity ceiling = g_qxLogCeiling.load(std::memory_order_relaxed);
  while (threshold > ceiling && !g_qxLogCeiling.compare_exchange_weak(ceiling, threshold, std::memory_order_acq_rel)) {
  }
}

void CQXLogPolicy::SetDefaultThreshold(CQXLogSeverity threshold) {
  // Raised first: a line the new threshold lets through must not be dropped on the way to it.
  QxLogRaiseCeiling(threshold);
  m_priv->defaultThreshold = threshold;
}

std::unique_ptr<IQXLogWriter> CQXLogPolicy::CreateWriter() { return nullptr; }

bool CQXLogPolicy::EnsureWriter() {
  if (m_hasWriter.load(std::memory_order_acquire)) return true;
  if (t_creatingWriter) return false;
  std::unique_lock<std::mutex> lock(m_priv->threadMutex, std::try_to_lock);
  // Another thread is starting the writer: this line does not wait for it.
  if (!lock.owns_lock()) return false;
  if (m_hasWriter) return true;
  if (m_synchronous) return false;
  t_creatingWriter = true;
  std::unique_ptr<IQXLogWriter> writer = CreateWriter();
  const bool running = writer != nullptr && writer->Begin();
  t_creatingWriter = false;
  if (!running) {
    // Without a writer every line is written by its caller: slower, but nothing is lost.
    m_synchronous = true;
    return false;
  }
  m_priv->writer = std::move(writer);
  m_hasWriter.store(true, std::memory_order_release);
  return true;
}

void CQXLogPolicy::StopWriter() {
  std::lock_guard<std::mutex> lock(m_priv->threadMutex);
  if (!m_priv->writer) return;
  m_hasWriter = false;
  m_priv->writer->RequestStop();
  {
    std::lock_guard<std::mutex> queueLock(m_priv->queueMutex);
    m_priv->wake = true;
  }
  m_priv->recordAvailable.notify_all();
  m_priv->writer->Wait();
  m_priv->writer.reset();
}

void CQXLogPolicy::StopWriterAndFlush() {
  StopWriter();
  Flush();
}

void CQXLogPolicy::SetSynchronous(bool synchronous) {
  m_synchronous = synchronous;
  StopWriterAndFlush();
}

bool CQXLogPolicy::WriteNextQueuedRecord() {
  Priv& priv = *m_priv;
  CQXLogRecord record;
  {
    std::unique_lock<std::mutex> lock(priv.queueMutex);
    const auto ready = [&priv] { return !priv.queue.empty() && priv.flushers == 0; };
    if (!ready() && !priv.wake) {
      const auto readyOrWoken = [&] { return ready() || priv.wake; };
      // A flush ends with a notification under the lock; the bound only covers a flush given up
      // after a crash.
      if (priv.flushers > 0)
        priv.recordAvailable.wait_for(lock, std::chrono::milliseconds(100), readyOrWoken);
      else
        priv.recordAvailable.wait(lock, readyOrWoken);
    }
    if (!ready()) {
      priv.wake = false;
      return false;
    }
    t_changingQueue = true;
    record = priv.queue.front();
    priv.queue.pop_front();
    t_changingQueue = false;
    priv.wake = false;
    priv.writerBusy = true;
  }
  if (!record.lineText.IsEmpty()) {
    t_writingTakenRecord = true;
    Write(record);
    t_writingTakenRecord = false;
  }
  priv.writerBusy = false;
  return true;
}

bool CQXLogPolicy::Wants(const char* tag, CQXLogSeverity severity) const {
  CQXLogSeverity threshold = m_priv->defaultThreshold.load(std::memory_order_acquire);
  const ThresholdMap* thresholds = m_priv->thresholds.load(std::memory_order_acquire);
  if (thresholds != nullptr && !thresholds->empty()) {
    const auto found = thresholds->find(std::string_view(tag));
    if (found != thresholds->end()) threshold = found->second;
  }
  return threshold != CQXLogSeverity::Off && severity <= threshold;
}

void CQXLogPolicy::Log(CQXLogRecord& record) {
  if (!Wants(record.GetTag(), record.severity)) return;

  const bool synchronous = m_synchronous.load(std::memory_order_relaxed) || !EnsureWriter();

  CQXString message;
  {
    std::lock_guard<std::mutex> lock(m_priv->formatMutex);
    char* buffer = m_priv->formatBuffer.get();
    buffer[0] = '\0';
    if (record.arguments != nullptr) {
      va_list arguments;
      va_copy(arguments, *record.arguments);
      vsnprintf(buffer, kFormatBufferSize, record.format, arguments);
      va_end(arguments);
    } else {
      snprintf(buffer, kFormatBufferSize, "%s", record.format);
    }
    message = CQXString(buffer);
  }
  record.lineText = FormatLine(message, record);

  if (synchronous) {
    WriteNow(record);
  } else {
    CQXLogRecord queued(record);
    queued.arguments = nullptr;
    t_queuingLine = true;
    ++m_priv->pendingLines;
    {
      std::lock_guard<std::mutex> lock(m_priv->queueMutex);
      t_changingQueue = true;
      m_priv->queue.push_back(std::move(queued));
      t_changingQueue = false;
      ++m_priv->queuedLines;
    }
    --m_priv->pendingLines;
    t_queuingLine = false;
    m_priv->recordAvailable.notify_one();
  }

  if (m_priv->hasHistory.load(std::memory_order_relaxed)) {
    std::shared_ptr<CQXLogHistory> history;
    {
      std::lock_guard<std::mutex> lock(m_priv->historyMutex);
      history = m_priv->history;
    }
    if (history) history->Add(record.lineText);
  }
}

void CQXLogPolicy::ApplyPreferences(std::shared_ptr<IQXLogPreferences> preferences) {
  if (!preferences) return;
  {
    std::lock_guard<std::mutex> lock(m_priv->preferencesMutex);
    m_priv->preferences = preferences;
    preferences->Load();
  }
  const CQXLogSeverity defaultThreshold = ParseSeverity("TAG_GENERAL");

  const std::vector<CQXString> keys = preferences->GetKeys();
  auto thresholds = std::make_unique<ThresholdMap>();
  for (const CQXString& key : keys) {
    const std::string& text = key.GetStdString();
    if (text.compare(0, 4, "TAG_") != 0) continue;
    const CQXLogSeverity threshold = ParseSeverity(key);
    QxLogRaiseCeiling(threshold);
    thresholds->emplace(text.substr(4), threshold);
  }
  QxLogRaiseCeiling(defaultThreshold);
  {
    std::lock_guard<std::mutex> lock(m_priv->thresholdMapsMutex);
    m_priv->thresholds.store(thresholds.get(), std::memory_order_release);
    m_priv->thresholdMaps.push_back(std::move(thresholds));
  }
  // The map goes out before the default that comes with it: a logging thread that sees the new
  // default (acquire) also sees the new map, so a tag that both maps name is never judged by the
  // new default alone.
  m_priv->defaultThreshold.store(defaultThreshold, std::memory_order_release);

  uint32_t flags = m_reportFlags;
  for (const CQXString& key : keys) {
    const CQXString value = preferences->GetValue(key).ToUpper();
    const bool on = value == "ON";
    if (!on && value != "OFF") continue;
    for (size_t i = 0; i < std::size(kReportKeys); ++i) {
      if (key != kReportKeys[i]) continue;
      if (on)
        flags |= kReportBits[i];
      else
        flags &= ~kReportBits[i];
    }
  }
  m_reportFlags = flags;
}

CQXLogSeverity CQXLogPolicy::ParseSeverity(const CQXString& key) const {
  const std::shared_ptr<IQXLogPreferences> preferences = GetPreferences();
  if (!preferences) return CQXLogSeverity::Off;
  const CQXString value = preferences->GetValue(key).ToUpper();
  if (value == "FATAL") return CQXLogSeverity::Fatal;
  if (value == "ERROR") return CQXLogSeverity::Error;
  if (value == "WARNING") return CQXLogSeverity::Warning;
  if (value == "INFO") return CQXLogSeverity::Info;
  if (value == "DEBUG") return CQXLogSeverity::Debug;
  return CQXLogSeverity::Off;
}

void CQXLogPolicy::PollPreferences() {
  std::lock_guard<std::mutex> lock(m_priv->preferencesMutex);
  if (m_priv->preferences) m_priv->preferences->PollFileWatcher();
}

std::shared_ptr<IQXLogPreferences> CQXLogPolicy::GetPreferences() const {
  std::lock_guard<std::mutex> lock(m_priv->preferencesMutex);
  return m_priv->preferences;
}

void CQXLogPolicy::SetHistoryEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(m_priv->historyMutex);
  if (enabled && !m_priv->history) {
    m_priv->history = std::make_shared<CQXLogHistory>(kHistoryLines, kHistoryBytes);
  } else if (!enabled) {
    m_priv->history.reset();
  }
  m_priv->hasHistory = enabled;
}

std::vector<CQXString> CQXLogPolicy::GetHistoryLines(uint32_t count) const {
  std::shared_ptr<CQXLogHistory> history;
  {
    std::lock_guard<std::mutex> lock(m_priv->historyMutex);
    history = m_priv->history;
  }
  return history ? history->GetLastLines(count) : std::vector<CQXString>();
}

CQXString CQXLogPolicy::FormatLine(const CQXString& message, const CQXLogRecord& record) {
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
  struct tm broken{};
  char text[30] = "";
  if (gmtime_r(&time, &broken) == nullptr || strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &broken) == 0) {
    text[0] = '\0';
  }
  char millis[8];
  snprintf(millis, sizeof millis, ":%03u", static_cast<unsigned>(milliseconds % 1000));
  return CQXString(std::string(text) + millis);
}

void CQXLogPolicy::Flush() {
  // A crash handler interrupted this thread while it changed the queue: the queue cannot be read.
  if (t_changingQueue) return;
  Priv& priv = *m_priv;
  std::unique_lock<std::mutex> lock(priv.queueMutex, std::defer_lock);
  // The writer and the log calls hold the lock for moments; failing to get it within the patience
  // means a crashed thread holds it, and the queue is out of reach.
  const auto lockQueue = [&lock] { return WaitUntil([&lock] { return lock.try_lock(); }, kFlushPatience); };
  if (!lockQueue()) return;
  ++priv.flushers;
  lock.unlock();

  // The writer finishes the line it took before this flush, so that line is neither lost nor
  // overtaken. Unless this thread is the writer, interrupted in the middle of that line.
  if (!t_writingTakenRecord) WaitUntil([&priv] { return !priv.writerBusy; }, kWriterPatience);

  // The lines queued when the flush began are written, and those that log calls on other threads
  // had formatted and were about to queue (one that this thread was queuing when a crash
  // interrupted it never arrives). Lines logged later are left to the writer: threads that keep
  // logging would refill the queue as fast as it is written, and a crash's flush would never end.
  const int ownPendingLine = t_queuingLine ? 1 : 0;
  bool reachable = lockQueue();
  size_t owed = 0;
  if (reachable) owed = priv.queue.size() + static_cast<size_t>(std::max(priv.pendingLines - ownPendingLine, 0));
  while (reachable && owed > 0) {
    if (priv.queue.empty()) {
      if (priv.pendingLines <= ownPendingLine) break;
      const uint64_t queuedSoFar = priv.queuedLines;
      lock.unlock();
      const auto arrivedOrNoneOnTheWay = [&] {
        return priv.queuedLines != queuedSoFar || priv.pendingLines <= ownPendingLine;
      };
      if (!WaitUntil(arrivedOrNoneOnTheWay, kFlushPatience)) break;
    } else {
      CQXLogRecord record = priv.queue.front();
      priv.queue.pop_front();
      --owed;
      lock.unlock();
      Write(record);
    }
    reachable = lockQueue();
  }

  if (reachable && !lock.owns_lock()) reachable = lockQueue();
  --priv.flushers;
  if (reachable) {
    lock.unlock();
    priv.recordAvailable.notify_all();
  }
}

void CQXLogPolicy::Write(const CQXLogRecord&) {}

void CQXLogPolicy::WriteNow(const CQXLogRecord&) {}

std::shared_ptr<CQXLogPolicy>& CQXLogPolicy::GetGlobal() {
  static std::shared_ptr<CQXLogPolicy> global;
  return global;
}

std::string QxTextForLog(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  const auto appendHex = [&escaped](unsigned char byte) {
    escaped += "\\x";
    escaped += kHexDigits[byte >> 4];
    escaped += kHexDigits[byte & 0x0f];
  };
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\n') {
      escaped += "\\n";
    } else if (byte == '\r') {
      escaped += "\\r";
    } else if (byte == '\t') {
      escaped += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      appendHex(byte);
    } else if (byte == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
      appendHex(byte);
      appendHex(static_cast<unsigned char>(text[++at]));
    } else {
      escaped += static_cast<char>(byte);
    }
  }
  return escaped;
}

void QxLogDispatch(const char* className, const char* functionName, int line, const char* tag, bool tagIsStatic,
                   const char* format, CQXLogSeverity severity, va_list* arguments) {
  if (!EnabledFlag()) return;

  // Hold our own reference: another thread may replace or release the global policy while this
  // call is still inside it.
  std::shared_ptr<CQXLogPolicy> policy;
  {
    GlobalLogLock lock;
    policy = CQXLogPolicy::GetGlobal();
    if (!policy || policy->IsShuttingDown()) return;
    if (!policy->IsStarted()) policy->Start();
  }

  const char* tagText = tag != nullptr ? tag : "";
  // A record that its tag's threshold drops costs no record and no clock reading.
  if (!policy->Wants(tagText, severity)) return;

  CQXLogRecord record;
  record.className = className != nullptr ? className : "";
  record.functionName = functionName != nullptr ? functionName : "";
  record.line = line;
  record.format = format != nullptr ? format : "";
  record.severity = severity;
  record.arguments = arguments;
  record.tagIsStatic = tagIsStatic;
  if (tagIsStatic)
    record.staticTag = tagText;
  else
    record.ownedTag = CQXString(tagText);

  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  record.seconds = now.tv_sec;
  record.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);

  policy->Log(record);
}

void QxLog(const char* className, const char* functionName, int line, const char* tag, CQXLogSeverity severity,
           const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  QxLogDispatch(className, functionName, line, tag, true, format, severity, &arguments);
  va_end(arguments);
}

void QxLog(const char* className, const char* functionName, int line, const CQXString& tag, CQXLogSeverity severity,
           const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  QxLogDispatch(className, functionName, line, tag.GetCString(), false, format, severity, &arguments);
  va_end(arguments);
}

void QxLog(const char* className, const char* functionName, int line, const std::string& tag, CQXLogSeverity severity,
           const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  QxLogDispatch(className, functionName, line, tag.c_str(), false, format, severity, &arguments);
  va_end(arguments);
}

namespace {

// Set when the applied preferences watch their file, so that QxLogUpdate polls them.
std::atomic<bool> g_watchPreferences{false};

}  // namespace

std::shared_ptr<CQXLogPolicy> QxLogGetPolicy() {
  GlobalLogLock lock;
  return CQXLogPolicy::GetGlobal();
}

void QxLogSetPolicy(std::shared_ptr<CQXLogPolicy> policy) {
  std::shared_ptr<CQXLogPolicy> old;
  GlobalLogLock lock;
  old = std::move(CQXLogPolicy::GetGlobal());
  if (old) old->Stop();
  CQXLogPolicy::GetGlobal() = std::move(policy);
  if (CQXLogPolicy::GetGlobal()) CQXLogPolicy::GetGlobal()->Start();
}

void QxLogShutdown() {
  std::shared_ptr<CQXLogPolicy> released;
  {
    GlobalLogLock lock;
    EnabledFlag() = false;
    released = std::move(CQXLogPolicy::GetGlobal());
    CQXLogPolicy::GetGlobal().reset();
  }
  // Outside the lock, so that the policy's writer and destructor never wait on a caller holding
  // it; the lines queued so far are written before the policy goes.
  if (released) released->StopWriterAndFlush();
}

bool QxLogEnsurePolicy(bool doNotCreate) {
  if (!EnabledFlag()) return false;
  GlobalLogLock lock;
  std::shared_ptr<CQXLogPolicy>& global = CQXLogPolicy::GetGlobal();
  if (global) return !global->IsShuttingDown();
  if (doNotCreate) return false;
  global = QxLogCreateDefaultPolicy();
  return global != nullptr;
}

void QxLogEnable() {
  EnabledFlag() = true;
  QxLogEnsurePolicy(false);
}

void QxLogSetEnabled(bool enabled) {
  EnabledFlag() = enabled;
  if (!QxLogEnsurePolicy(false)) QxLogShutdown();
}

void QxLogSetPreferences(std::shared_ptr<IQXLogPreferences> preferences) {
  if (!preferences) return;
  QxLogEnsurePolicy(false);
  g_watchPreferences = preferences->IsWatchingFile();
  if (std::shared_ptr<CQXLogPolicy> policy = QxLogGetPolicy()) policy->ApplyPreferences(std::move(preferences));
}

void QxLogFlush() {
  if (t_holdsGlobalLogMutex) return;
  QxLogEnsurePolicy(false);
  if (std::shared_ptr<CQXLogPolicy> policy = QxLogGetPolicy()) policy->Flush();
}

void QxLogUpdate() {
  if (!g_watchPreferences || !QxLogEnsurePolicy(false)) return;
  if (std::shared_ptr<CQXLogPolicy> policy = QxLogGetPolicy()) policy->PollPreferences();
}

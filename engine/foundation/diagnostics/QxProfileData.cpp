/*
 * Turns begin and end marks into durations and intervals, and those into report lines. A begin
 * reads the clock and feeds the gap since the previous begin to one rolling average; an end feeds
 * the time since its begin to the extremes and to a second average. Reports read these figures
 * without changing them. The list finds a record by index, takes that record's lock byte if there
 * is one, and passes the mark on. The capture functions at the end share nothing with the records:
 * they forward to CQXProfiler and keep two process-wide flags.
 */
#include "foundation/diagnostics/QxProfileData.h"

#include <sched.h>

#include <array>
#include <atomic>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFileSystem.h"
#include "foundation/system/QxMonotonicTime.h"
#include "profiler/QxProfiler.h"

namespace {

constexpr uint32_t kRingSize = 1000;
// The minimum's start value is the 32-bit one that reports have always shown for "no sample yet".
constexpr uint64_t kMinimumStart = 0x7FFFFFFF;
constexpr uint32_t kSpinsBeforeYield = 10000;
constexpr uint32_t kEventColour = 0xFFFFECB3;

uint64_t Divisor(int32_t unit) {
  switch (unit) {
    case CQXProfileData::Seconds:
      return 1000000;
    case CQXProfileData::Milliseconds:
      return 1000;
    default:
      return 1;
  }
}

// Names are free text; a report must stay well-formed XML whatever they hold.
CQXString XmlEscaped(const CQXString& text) {
  const std::string& bytes = text.GetStdString();
  if (bytes.find_first_of("&<>\"") == std::string::npos) return text;
  std::string escaped;
  escaped.reserve(bytes.size() + 16);
  // A single pass over the source bytes, so the ampersands it writes are not escaped a second
  // time. The bytes of multi-byte UTF-8 characters are above 0x7F and match none of the cases.
  for (const char c : bytes) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return CQXString(escaped);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQXRollingAverage

CQXRollingAverage::CQXRollingAverage(uint32_t capacity) : m_capacity(capacity), m_samples(capacity, 0) {}

// With capacity 3, the samples 50, 10, 20, 30, 40 leave a sum of 90: 50 only primes, and 40
// replaces 10 once the window is full. Priming comes before the capacity check, so an average of
// capacity 0 still becomes primed.
void CQXRollingAverage::Add(uint64_t sample) {
  if (!m_primed) {
    m_primed = true;
    return;
  }
  if (m_capacity == 0) {
    return;
  }
  // Once the window is full, the write index points at the oldest sample, which has to leave the
  // sum before its slot is overwritten.
  if (m_count >= m_capacity) {
    m_sum -= m_samples[m_writeIndex];
  }
  m_samples[m_writeIndex] = sample;
  m_writeIndex = m_writeIndex + 1 == m_capacity ? 0 : m_writeIndex + 1;
  ++m_count;
  m_sum += sample;
}

float CQXRollingAverage::GetAverage() const {
  // While the window is filling, the divisor is the number of samples stored, so unused slots do
  // not pull the average down.
  const uint32_t n = m_count < m_capacity ? m_count : m_capacity;
  if (n == 0) {
    return 0.0f;
  }
  return static_cast<float>(m_sum) / static_cast<float>(n);
}

uint64_t CQXRollingAverage::GetLast() const {
  if (m_capacity == 0) {
    return 0;
  }
  // The newest sample is one slot behind the write index, wrapping from slot 0 to the last one.
  // Slots start at 0, so that is the answer before a sample is stored.
  return m_samples[m_writeIndex == 0 ? m_capacity - 1 : m_writeIndex - 1];
}

void CQXRollingAverage::Resize(uint32_t capacity) {
  if (capacity == m_capacity) {
    return;
  }
  m_capacity = capacity;
  m_samples.assign(capacity, 0);
  m_sum = 0;
  m_count = 0;
  m_writeIndex = 0;
  m_primed = false;
}

// ---------------------------------------------------------------------------------------------
// CQXProfileData

struct CQXProfileData::Priv {
  std::array<uint64_t, kRingSize> ring{};
  uint32_t ringIndex = 0;
  uint32_t count = 0;
  uint64_t beginTime = 0;
  uint64_t lastDuration = 0;
  uint64_t total = 0;
  // Has to start above ordinary durations, so that the first one compared replaces it.
  uint64_t minimum = kMinimumStart;
  uint64_t maximum = 0;
  CQXRollingAverage durations;
  CQXRollingAverage intervals;
  bool open = false;
  CQXString name;
  Clock clock = nullptr;

  // Durations of 900, 20 and 30 give a minimum of 20, a maximum of 30 and a count of 3. The count
  // goes up last because the test below asks whether an earlier duration exists.
  void AddSample(uint64_t duration) {
    ring[ringIndex] = duration;
    ringIndex = ringIndex + 1 == kRingSize ? 0 : ringIndex + 1;
    // The first duration (often a cold start) is kept in the ring but not in the statistics.
    if (count != 0) {
      total += duration;
      if (duration < minimum) minimum = duration;
      if (duration > maximum) maximum = duration;
    }
    // The average skips its own first sample through priming, not through the count. After a Reset
    // it is still primed, so the next duration enters the average although the extremes leave it
    // out.
    durations.Add(duration);
    ++count;
  }

  struct Values {
    uint64_t minimum = 0;
    uint64_t maximum = 0;
    uint64_t average = 0;
    int32_t fps = 0;
  };

  Values ReportValues(int32_t unit, float fps) const {
    Values values;
    const uint64_t divisor = Divisor(unit);
    // With fewer than two durations the extremes still hold their start values, so zeros are
    // reported instead.
    if (count >= 2) {
      values.minimum = minimum / divisor;
      values.maximum = maximum / divisor;
      // Fractions are cut off, not rounded: 16667 microseconds show as 16 milliseconds, and as 0
      // in seconds.
      values.average = static_cast<uint64_t>(durations.GetAverage() / static_cast<float>(divisor));
    }
    values.fps = static_cast<int32_t>(fps);
    return values;
  }
};

CQXProfileData::CQXProfileData(Clock clock) : m_priv(std::make_unique<Priv>()) {
  m_priv->clock = clock != nullptr ? clock : &QxGetMonotonicTimeUs;
}

CQXProfileData::~CQXProfileData() = default;

void CQXProfileData::Reset() {
  Priv& p = *m_priv;
  p.count = 0;
  p.ringIndex = 0;
  // A begin time of 0 means "no previous begin" to MarkBegin, so the pause around a reset is not
  // taken for an interval.
  p.beginTime = 0;
  p.total = 0;
  p.maximum = 0;
  p.open = false;
  p.minimum = kMinimumStart;
}

void CQXProfileData::Reset(const CQXString& name) {
  m_priv->name = name;
  Reset();
}

void CQXProfileData::SetAverageWindowSize(uint32_t samples) {
  m_priv->durations.Resize(samples);
  m_priv->intervals.Resize(samples);
}

void CQXProfileData::MarkBegin() {
  Priv& p = *m_priv;
  // The open mark has to end before the begin time is overwritten, since its duration is measured
  // from there.
  if (p.open) {
    MarkEnd();
  }
  const uint64_t now = p.clock();
  // Without a previous begin (begin time 0) there is no interval: the first begin after
  // construction only primes the average, and the first after a Reset, whose average stays
  // primed, adds nothing, so the clock's absolute time never enters the rate.
  if (now > p.beginTime && (p.beginTime != 0 || !p.intervals.IsPrimed())) {
    // With begins at 1000, 17000 and 33000, the first primes the average and the others add 16000
    // each, which makes 62.5 begins per second. The test for a later time also keeps the unsigned
    // subtraction from wrapping.
    p.intervals.Add(now - p.beginTime);
  }
  p.beginTime = now;
  p.open = true;
}

void CQXProfileData::MarkEnd() {
  Priv& p = *m_priv;
  if (!p.open) {
    QX_LOG("CQXProfileData", CQXLogSeverity::Warning, "%s", "MarkEnd() called without prior call to MarkBegin().");
    return;
  }
  const uint64_t duration = p.clock() - p.beginTime;
  p.lastDuration = duration;
  p.AddSample(duration);
  p.open = false;
}

float CQXProfileData::GetFramesPerSecond() const {
  const float interval = m_priv->intervals.GetAverage();
  // The average interval is exactly 0 until one counts, and dividing by it would give infinity.
  if (std::fabs(interval) < FLT_EPSILON) {
    return 0.0f;
  }
  return 1000000.0f / interval;
}

uint64_t CQXProfileData::GetLastDuration() const { return m_priv->lastDuration; }
float CQXProfileData::GetDurationsAverage() const { return m_priv->durations.GetAverage(); }
float CQXProfileData::GetIntervalAverage() const { return m_priv->intervals.GetAverage(); }
uint64_t CQXProfileData::GetLastInterval() const { return m_priv->intervals.GetLast(); }
uint32_t CQXProfileData::GetCount() const { return m_priv->count; }
bool CQXProfileData::IsOpen() const { return m_priv->open; }
const CQXString& CQXProfileData::GetName() const { return m_priv->name; }

CQXString CQXProfileData::ToText(int32_t unit) const {
  const Priv::Values v = m_priv->ReportValues(unit, GetFramesPerSecond());
  // The three 64-bit values take at most 20 digits each and the rate 11 characters, so the line
  // fits with room to spare.
  char line[160];
  CQXString text;
  if (!m_priv->name.IsEmpty()) {
    text.Append(m_priv->name);
    const uint32_t length = m_priv->name.GetLength();
    // Shorter names are padded on the left so that the colons of successive lines align: a length
    // of 6 gets 14 spaces. Longer names are kept whole and push the numbers to the right.
    if (length < 20) {
      text.Prepend(CQXString(std::string(20 - length, ' ').c_str()));
    }
    text.Append(": ");
  }
  std::snprintf(line, sizeof line, "%3" PRIu64 " %4" PRIu64 " avg:%3" PRIu64 " fps %3" PRId32, v.minimum, v.maximum,
                v.average, v.fps);
  return text.Append(line);
}

CQXString CQXProfileData::ToXML(int32_t unit) const {
  const Priv::Values v = m_priv->ReportValues(unit, GetFramesPerSecond());
  // The tag is left open here for the optional name attribute; the values' format string begins
  // with the bracket that closes it.
  CQXString xml("<profile");
  if (!m_priv->name.IsEmpty()) {
    xml.Append(" name=\"").Append(XmlEscaped(m_priv->name)).Append("\"");
  }
  char values[160];
  std::snprintf(values, sizeof values,
                "><min>%" PRIu64 "</min><max>%" PRIu64 "</max><avg>%" PRIu64 "</avg><fps>%" PRId32 "</fps></profile>\n",
                v.minimum, v.maximum, v.average, v.fps);
  return xml.Append(values);
}

// ---------------------------------------------------------------------------------------------
// CQXProfileDataList

namespace {

// Held while one entry's mark runs; marks are a few additions, so waiting threads spin, and yield
// now and then so that a preempted holder gets to finish.
class EntryLock {
 public:
  explicit EntryLock(std::atomic<uint8_t>* byte) : m_byte(byte) {
    if (m_byte == nullptr) return;
    uint32_t attempts = 0;
    // The exchange returns the previous value, so 0 means this thread has just taken the lock.
    // Acquire here pairs with the release in the destructor, which makes the previous holder's
    // changes to the record visible. The lock is not recursive: taking it twice on one thread
    // would spin forever.
    while (m_byte->exchange(1, std::memory_order_acquire) != 0) {
      if (++attempts >= kSpinsBeforeYield) {
        sched_yield();
        attempts = 0;
      }
    }
  }
  ~EntryLock() {
    if (m_byte != nullptr) m_byte->store(0, std::memory_order_release);
  }
  // A copy would release the same byte a second time, possibly while another thread holds it.
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;

 private:
  std::atomic<uint8_t>* m_byte;
};

}  // namespace

struct CQXProfileDataList::Priv {
  bool threadSafe = false;
  CQXProfileData::Clock clock = nullptr;
  // Records are held by pointer, so growing the list does not move them and pointers from GetEntry
  // stay valid; shrinking destroys those cut off.
  std::vector<std::unique_ptr<CQXProfileData>> entries;
  // One lock byte per entry, made with the entry, when the list is thread-safe.
  std::vector<std::unique_ptr<std::atomic<uint8_t>>> locks;

  CQXString Report(const std::vector<const CQXProfileData*>& chosen, int32_t format, int32_t unit) const {
    CQXString report;
    if (format == CQXProfileData::XML) {
      report.Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profiles>\n");
      for (const CQXProfileData* entry : chosen) report.Append(entry->ToXML(unit));
      report.Append("</profiles>\n");
    } else {
      for (const CQXProfileData* entry : chosen) report.Append(entry->ToText(unit)).Append("\n");
    }
    return report;
  }
};

CQXProfileDataList::CQXProfileDataList(bool threadSafe, uint32_t count, CQXProfileData::Clock clock)
    : m_priv(std::make_unique<Priv>()) {
  // Must be set before Resize, which reads it to decide whether the lock table is sized too.
  m_priv->threadSafe = threadSafe;
  m_priv->clock = clock;
  Resize(count);
}

CQXProfileDataList::~CQXProfileDataList() = default;

bool CQXProfileDataList::CreateEntry(uint32_t index, const CQXString& name) {
  Priv& p = *m_priv;
  // The range test comes first because the second test indexes the table. An existing record is
  // refused rather than replaced, so pointers to it stay valid.
  if (index >= p.entries.size() || p.entries[index]) {
    return false;
  }
  auto entry = std::make_unique<CQXProfileData>(p.clock);
  entry->Reset(name);
  p.entries[index] = std::move(entry);
  if (p.threadSafe) {
    p.locks[index] = std::make_unique<std::atomic<uint8_t>>(0);
  }
  return true;
}

void CQXProfileDataList::Resize(uint32_t count) {
  m_priv->entries.resize(count);
  if (m_priv->threadSafe) {
    m_priv->locks.resize(count);
  }
}

uint32_t CQXProfileDataList::GetCount() const { return static_cast<uint32_t>(m_priv->entries.size()); }

CQXProfileData* CQXProfileDataList::GetEntry(uint32_t index) const {
  return index < m_priv->entries.size() ? m_priv->entries[index].get() : nullptr;
}

void CQXProfileDataList::ResetAll() {
  for (const std::unique_ptr<CQXProfileData>& entry : m_priv->entries) {
    if (entry) entry->Reset();
  }
}

void CQXProfileDataList::MarkBegin(uint32_t index) {
  CQXProfileData* entry = GetEntry(index);
  if (entry == nullptr) return;
  // The flag is tested before the lock table is indexed, because that table stays empty in a list
  // that is not thread-safe. The lock is held until the function returns, so the clock is read
  // inside it and waiting time falls before the begin.
  EntryLock lock(m_priv->threadSafe ? m_priv->locks[index].get() : nullptr);
  entry->MarkBegin();
}

void CQXProfileDataList::MarkEnd(uint32_t index) {
  CQXProfileData* entry = GetEntry(index);
  if (entry == nullptr) return;
  // Time spent waiting here counts towards the duration, as the clock is read only once the lock
  // is held.
  EntryLock lock(m_priv->threadSafe ? m_priv->locks[index].get() : nullptr);
  entry->MarkEnd();
}

CQXString CQXProfileDataList::GetReport(int32_t format, int32_t unit) const {
  std::vector<const CQXProfileData*> chosen;
  for (const std::unique_ptr<CQXProfileData>& entry : m_priv->entries) {
    if (entry) chosen.push_back(entry.get());
  }
  return m_priv->Report(chosen, format, unit);
}

CQXString CQXProfileDataList::GetReport(const std::vector<uint32_t>& indices, int32_t format, int32_t unit) const {
  std::vector<const CQXProfileData*> chosen;
  for (uint32_t index : indices) {
    // An index given twice puts its record in the report twice.
    if (const CQXProfileData* entry = GetEntry(index)) chosen.push_back(entry);
  }
  return m_priv->Report(chosen, format, unit);
}

// ---------------------------------------------------------------------------------------------
// CQXEasyProfiler

namespace {

std::atomic<bool> g_stopCaptureAfterFirstFrame{false};
std::atomic<bool> g_firstFrameDrawn{false};

}  // namespace

bool CQXEasyProfiler::StartListening() {
  QX_LOG("CQXEasyProfiler", CQXLogSeverity::Info, "Listening on port %u", unsigned{kListenPort});
  return CQXProfiler::StartListening(kListenPort);
}

void CQXEasyProfiler::StopListening() { CQXProfiler::StopListening(); }
bool CQXEasyProfiler::IsListening() { return CQXProfiler::IsListening(); }

void CQXEasyProfiler::StartCapture() {
  // Capture goes on before the event is sent, so that the event falls inside the capture;
  // StopCapture uses the reverse order for the same reason.
  CQXProfiler::SetCaptureEnabled(true);
  QX_PROFILER_EVENT_COLOURED("Capture Started Programmatically", kEventColour);
}

void CQXEasyProfiler::StopCapture() {
  QX_PROFILER_EVENT_COLOURED("Capture Stopped Programmatically", kEventColour);
  CQXProfiler::SetCaptureEnabled(false);
}

bool CQXEasyProfiler::IsCapturing() { return CQXProfiler::IsCaptureEnabled(); }

size_t CQXEasyProfiler::DumpToFile(const CQXString& path) {
  std::string trace;
  size_t written = CQXProfiler::BuildTrace(trace);
  // A capture shows the engine's inner workings: it is the owner's, like the stores beside it.
  if (written > 0 && QxWriteFileSafely(path, trace) != 0) written = 0;
  if (written == 0) {
    QX_LOG("CQXEasyProfiler", CQXLogSeverity::Warning,
           "Warning: Either the file %s cannot be opened for writing, or there were no blocks to write.",
           path.GetCString());
  }
  return written;
}

void CQXEasyProfiler::StopCaptureAfterFirstFrame() { g_stopCaptureAfterFirstFrame.store(true); }

void CQXEasyProfiler::OnFrameDrawn() {
  // The exchange lets one caller through in the life of the process, even if several arrive
  // together. The event comes before the stop below, so a capture that ends with this frame still
  // contains it.
  if (!g_firstFrameDrawn.exchange(true)) {
    QX_PROFILER_EVENT_COLOURED("First Frame Drawn", kEventColour);
  }
  // Reading the request also clears it, so one request stops one capture and a capture started
  // later runs on.
  if (g_stopCaptureAfterFirstFrame.exchange(false)) {
    StopCapture();
  }
}

#include "modules/system/TimingModule.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "signal/event/QxDeferredDeletion.h"

namespace qx::react {

namespace {

constexpr const char* kTimingTag = "TimingModule";
constexpr int64_t kNanosecondsPerMillisecond = 1000000;
constexpr int64_t kMaxClockDriftMilliseconds = 60000;

int64_t SystemWallClock() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t TimingClamp(__int128 value) {
  return static_cast<int64_t>(
      std::clamp<__int128>(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

// Milliseconds from JavaScript's scheduling time to the wall clock (nanoseconds), worked out wide:
// a scheduling time from JavaScript may be any 64-bit number, and in nanoseconds, or subtracted,
// it would overflow.
int64_t TimingElapsedMs(int64_t wallClockNs, int64_t schedulingTimeMs) {
  return TimingClamp((__int128{wallClockNs} - __int128{schedulingTimeMs} * kNanosecondsPerMillisecond) /
                     kNanosecondsPerMillisecond);
}

}  // namespace

void TimingModule::TimerDeleter::operator()(CQXTimer* timer) const {
  // A timer may be removed from inside its own TimedOut emission.
  QxDeleteLater(std::unique_ptr<CQXTimer>(timer));
}

TimingModule::TimingModule(WallClock wallClock)
    : m_wallClock(wallClock ? std::move(wallClock) : WallClock(&SystemWallClock)) {
  m_flushSignal.Connect(*this, &TimingModule::FlushFiredTimers, CQXSignalBase::Queued);
}

TimingModule::~TimingModule() {
  // No firing and no queued flush may reach the module while it comes apart.
  DisconnectAll();
}

const std::string& TimingModule::GetStaticName() {
  static const std::string NAME = "Timing";
  return NAME;
}

void TimingModule::createTimer(int32_t id, int64_t duration, int64_t schedulingTime, bool repeats) {
  const int64_t elapsed = TimingElapsedMs(m_wallClock(), schedulingTime);
  if (elapsed > kMaxClockDriftMilliseconds || elapsed < -kMaxClockDriftMilliseconds) {
    QX_LOG(
        kTimingTag, CQXLogSeverity::Warning,
        "There is a time drift that is greater than a minute between the debugger and the device. Please correct " "the time on your device.");
  }
  // When JavaScript's clock is ahead the duration is kept as it is. A negative one would wrap to an
  // interval that never ends: it is due at once, as JavaScript treats it.
  const int64_t period = std::max<int64_t>(duration, 0);
  const int64_t interval = TimingClamp(std::max<__int128>(elapsed >= 0 ? __int128{duration} - elapsed : duration, 0));

  TimerPtr timer(new CQXTimer());
  timer->SetID(id);
  timer->SetInterval(static_cast<uint64_t>(interval));
  timer->SetSingleShot(!repeats);
  timer->TimedOut.Connect(*this, &TimingModule::OnTimerFired);
  Timer& added = m_timers.emplace_back(Timer{std::move(timer), static_cast<uint64_t>(period)});
  added.timer->Start();
}

void TimingModule::deleteTimer(int32_t id) {
  const auto found = FindTimer(id);
  if (found == m_timers.end()) {
    QX_LOG(kTimingTag, CQXLogSeverity::Warning, "deleteTimer %d: not found!", id);
    return;
  }
  found->timer->Stop();
  m_timers.erase(found);
}

void TimingModule::setSendIdleEvents(bool sendIdleEvents) {
  QX_LOG(kTimingTag, CQXLogSeverity::Debug, "Send idle events set: %d (NOT IMPLEMENTED)", sendIdleEvents ? 1 : 0);
}

TimingModule::Timers::iterator TimingModule::FindTimer(int32_t id) {
  return std::find_if(m_timers.begin(), m_timers.end(),
                      [id](const Timer& entry) { return entry.timer->GetID() == id; });
}

TimingModule::Timers::const_iterator TimingModule::FindTimer(int32_t id) const {
  return std::find_if(m_timers.begin(), m_timers.end(),
                      [id](const Timer& entry) { return entry.timer->GetID() == id; });
}

bool TimingModule::HasTimer(int32_t id) const { return FindTimer(id) != m_timers.end(); }

uint64_t TimingModule::GetTimerInterval(int32_t id) const {
  const auto found = FindTimer(id);
  if (found == m_timers.end()) {
    QX_LOG(kTimingTag, CQXLogSeverity::Warning, "GetTimerInterval %d: not found!", id);
    return 0;
  }
  // The engine timer keeps microseconds.
  return found->timer->GetInterval() / 1000;
}

void TimingModule::OnTimerFired(int id) {
  const auto found = FindTimer(id);
  if (found == m_timers.end()) {
    QX_LOG(kTimingTag, CQXLogSeverity::Error, "%s: Timer not found! %d", "Assertion failed", id);
    return;
  }
  CQXTimer& timer = *found->timer;
  if (timer.IsSingleShot()) {
    m_timers.erase(found);
  } else if (timer.GetInterval() != found->period * 1000) {
    // A repeating timer created late fired at once; from now on it keeps its own interval, counted
    // from this firing's due time (the engine timer keeps what it ran over).
    timer.SetInterval(found->period);
  }
  m_pendingIds.push_back(id);
  m_flushSignal.Emit();
}

void TimingModule::FlushFiredTimers() {
  if (m_pendingIds.empty()) return;
  std::vector<int32_t> ids = std::exchange(m_pendingIds, {});
  qx::dyn::Value idArray = qx::dyn::Value::makeArray();
  for (int32_t id : ids) idArray.append(id);
  qx::dyn::Value arguments = qx::dyn::Value::makeArray();
  arguments.append(std::move(idArray));
  if (IBridge* bridge = GetBridge()) bridge->CallJSFunction("JSTimers", "callTimers", std::move(arguments));
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(TimingModule, createTimer);
QX_REACT_METHOD(TimingModule, deleteTimer);
QX_REACT_METHOD(TimingModule, setSendIdleEvents);

}  // namespace qx::react

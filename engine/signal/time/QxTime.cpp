#include "signal/time/QxTime.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/system/QxMonotonicTime.h"

namespace {

constexpr uint64_t kMinimumRealStepUs = 1000;

std::atomic<CQXTime*> g_frameworkTime{nullptr};

}  // namespace

CQXTime::UpdateListener::~UpdateListener() {
  if (m_clock != nullptr) m_clock->RemoveUpdateListener(this);
}

CQXTime::CQXTime() : CQXTime(RealClock(&QxGetMonotonicTimeUs)) {}

CQXTime::CQXTime(RealClock realClock) : m_realClock(std::move(realClock)) {
  m_currentTime = m_realClock();
  m_lastRealTime = m_currentTime;
}

CQXTime::~CQXTime() {
  // The listeners outlive the clock only at shutdown; they must not reach back into it.
  for (UpdateListener* listener = m_first; listener != nullptr;) {
    UpdateListener* next = listener->m_next;
    listener->m_clock = nullptr;
    listener->m_previous = nullptr;
    listener->m_next = nullptr;
    listener = next;
  }
}

void CQXTime::AddUpdateListener(UpdateListener* listener) {
  if (listener == nullptr || listener->m_clock != nullptr) return;
  listener->m_registeredAt = m_realClock();
  listener->m_clock = this;
  listener->m_previous = m_last;
  listener->m_next = nullptr;
  (m_last != nullptr ? m_last->m_next : m_first) = listener;
  m_last = listener;
  ++m_listenerCount;
}

void CQXTime::RemoveUpdateListener(UpdateListener* listener) {
  if (listener == nullptr || listener->m_clock != this) return;
  Unlink(listener);
  if (m_updating) m_pendingRemovals.insert(listener);
}

void CQXTime::Unlink(UpdateListener* listener) {
  (listener->m_previous != nullptr ? listener->m_previous->m_next : m_first) = listener->m_next;
  (listener->m_next != nullptr ? listener->m_next->m_previous : m_last) = listener->m_previous;
  listener->m_clock = nullptr;
  listener->m_previous = nullptr;
  listener->m_next = nullptr;
  --m_listenerCount;
}

void CQXTime::Update() {
  // A listener that asks for a pass from inside one would advance everyone twice in a frame.
  if (m_updating) return;

  const bool measured = m_fixedStep == 0;
  const uint64_t previous = m_lastRealTime;
  const uint64_t now = measured ? m_realClock() : 0;
  if (measured && (now < previous || now - previous < kMinimumRealStepUs)) return;
  const uint64_t step = measured ? now - previous : m_fixedStep;
  if (measured) m_lastRealTime = now;
  const auto dilated = [this](uint64_t microseconds) {
    const float scaled = static_cast<float>(microseconds) * m_dilation;
    return scaled > 0.0f ? static_cast<uint64_t>(scaled) : uint64_t{0};
  };
  const uint64_t advance = dilated(step);
  m_frameTime = advance;
  m_currentTime += advance;

  m_updateFlags = 0;
  m_updating = true;
  std::vector<UpdateListener*> snapshot;
  snapshot.swap(m_spareSnapshot);
  snapshot.clear();
  for (UpdateListener* listener = m_first; listener != nullptr; listener = listener->m_next) {
    snapshot.push_back(listener);
  }
  for (UpdateListener* listener : snapshot) {
    if (!m_pendingRemovals.empty() && m_pendingRemovals.contains(listener)) continue;
    // Measured time counts for a listener from its registration: one that came after the last
    // pass (a timer a command started) is not handed the time before it, however long the loop
    // went without a pass.
    const bool keep = listener->OnUpdate(measured && listener->m_registeredAt > previous
                                             ? dilated(now - std::min(listener->m_registeredAt, now))
                                             : advance);
    m_updateFlags |= ListenersUpdatedFlag;
    // A listener removed during its own update may be destroyed already (a timeline deleted by a
    // slot of its completion signal), or registered again on purpose: either way it is not
    // touched any more in this pass.
    if (!m_pendingRemovals.empty() && m_pendingRemovals.contains(listener)) continue;
    if (listener->BlocksInput()) m_updateFlags |= BlocksInputFlag;
    if (!keep) RemoveUpdateListener(listener);
  }
  m_pendingRemovals.clear();
  m_updating = false;
  snapshot.swap(m_spareSnapshot);
}

void CQXTime::SetTimeDilation(float factor) {
  if (!(factor > 0.0f)) {
    QX_LOG("CQXTime", CQXLogSeverity::Error, "Time dilation factor [%f] must be larger than 0.",
           static_cast<double>(factor));
    return;
  }
  if (!(factor <= kMaxTimeDilation)) {
    QX_LOG("CQXTime", CQXLogSeverity::Error, "Time dilation factor [%g] must be at most %g.",
           static_cast<double>(factor), static_cast<double>(kMaxTimeDilation));
    return;
  }
  m_dilation = factor;
  ApplySettings();
}

void CQXTime::SetFixedTimeStep(uint64_t microseconds) {
  m_fixedStep = microseconds;
  ApplySettings();
}

void CQXTime::ClearFixedTimeStep() {
  m_fixedStep = 0;
  ApplySettings();
}

void CQXTime::ApplySettings() {
  m_currentTime = m_realClock();
  TimeSettingsChanged.Emit();
}

CQXTime& QxGetFrameworkTime() {
  if (CQXTime* installed = g_frameworkTime.load()) return *installed;
  // Never destroyed, so timers that go during the program's exit still find it.
  static CQXTime* const standIn = new CQXTime();
  return *standIn;
}

void QxSetFrameworkTime(CQXTime* time) { g_frameworkTime = time; }

#include "animation/QxTimelineLoop.h"

#include <algorithm>
#include <memory>

#include "animation/QxTimelineGroupPriv.h"

QX_RTTI_REGISTER(CQXTimelineLoop);

// A group of at most one child, at offset 0. The remaining plays count the current play and those
// still to come; the pending wait is the part of the delay still to pass.
class CQXTimelineLoopPriv final : public CQXTimelineGroupPriv {
 public:
  // Waits out the delay, moves the child and, each time a play completes, starts the next one
  // (Looped) or, after the last, completes the loop. A frame longer than a play runs through as
  // many plays as it covers.
  bool Update(uint64_t elapsedMicroseconds) override;
  // Without a child nothing happens; otherwise every play is still to come, the child starts and
  // then the loop.
  void StartForward() override;
  void StartReverse() override;
  // Puts the child where the loop time puts it within its play or, inside a delay, at the start of
  // the next play with the rest of the delay to wait. Emits no loop signal.
  void SeekToTime(uint64_t milliseconds) override;
  // end = count × duration + delay × (count − 1), 0 without a child.
  void UpdateRange() override;

  void AddTimelineWithOffset(CQXAbstractTimelinePriv* child, uint64_t offset) override;
  void RemoveTimeline(CQXAbstractTimelinePriv* child, bool unlinkChild) override;
  void RemoveAllTimelines() override;
  void RemoveTimelinesIf(const Predicate& predicate) override;
  void UpdateOffsetOfTimeline(CQXAbstractTimelinePriv*, uint64_t) override {}

  CQXAbstractTimelinePriv* Child() const { return m_children.empty() ? nullptr : m_children.front().child; }

  uint16_t m_delay = 0;
  uint16_t m_loopCount = 1;
  uint16_t m_pendingWait = 0;
  uint16_t m_remaining = 0;

 private:
  void Begin(bool reversed);
};

void CQXTimelineLoopPriv::UpdateRange() {
  const CQXAbstractTimelinePriv* child = Child();
  SetEnd(child != nullptr ? m_loopCount * DurationOf(child) + uint64_t{m_delay} * (m_loopCount - 1u) : 0);
}

void CQXTimelineLoopPriv::AddTimelineWithOffset(CQXAbstractTimelinePriv* child, uint64_t) {
  if (!m_children.empty()) return;
  if (!InsertEntry(0, Entry{child, 0, 0})) return;
  UpdateRange();
}

void CQXTimelineLoopPriv::RemoveTimeline(CQXAbstractTimelinePriv* child, bool unlinkChild) {
  const size_t index = Find(child);
  if (index == kNone) return;
  EraseEntry(index, unlinkChild);
  UpdateRange();
}

void CQXTimelineLoopPriv::RemoveAllTimelines() {
  EraseAllEntries();
  UpdateRange();
}

void CQXTimelineLoopPriv::RemoveTimelinesIf(const Predicate& predicate) {
  CQXAbstractTimelinePriv* child = Child();
  if (child == nullptr || !predicate(child->m_timeline) || Child() != child) return;
  EraseEntry(0, true);
  UpdateRange();
}

void CQXTimelineLoopPriv::Begin(bool reversed) {
  CQXAbstractTimelinePriv* child = Child();
  if (child == nullptr) return;
  m_remaining = m_loopCount;
  m_pendingWait = 0;
  const LifeCheck life(*this);
  if (reversed) {
    child->StartReverse();
  } else {
    child->StartForward();
  }
  if (!life.IsGone()) Start(reversed, reversed ? m_endTime : m_startTime);
}

void CQXTimelineLoopPriv::StartForward() { Begin(false); }

void CQXTimelineLoopPriv::StartReverse() { Begin(true); }

bool CQXTimelineLoopPriv::Update(uint64_t elapsedMicroseconds) {
  CQXAbstractTimelinePriv* child = Child();
  if (child == nullptr) return false;
  const uint64_t step = elapsedMicroseconds / 1000;
  // Under a millisecond nothing moves, and the loop keeps its place on the clock.
  if (step == 0) return true;
  const LifeCheck life(*this);
  const uint64_t version = m_version;
  const auto lost = [&] { return life.IsGone() || m_version != version; };

  // Each round ends a play, so a long frame runs through at most the remaining plays.
  uint64_t left = step;
  for (;;) {
    if (left <= m_pendingWait) {
      m_pendingWait = static_cast<uint16_t>(m_pendingWait - left);
      break;
    }
    left -= m_pendingWait;
    m_pendingWait = 0;
    const uint64_t position = PositionOf(child);
    const uint64_t given = std::min(left, child->m_reversed ? position : DurationOf(child) - position);
    left -= given;
    const bool keep = child->Update(given * 1000);
    if (lost()) return !life.IsGone();
    if (keep) break;

    if (m_remaining <= 1) {
      m_currentTime = m_reversed ? m_startTime : m_endTime;
      m_running = false;
      EmitPaused();
      if (!life.IsGone()) EmitCompleted();
      return false;
    }
    if (child->m_reversed) {
      child->StartReverse();
    } else {
      child->StartForward();
    }
    if (lost()) return !life.IsGone();
    --m_remaining;
    EmitLooped();
    if (lost()) return !life.IsGone();
    m_pendingWait = m_delay;
    if (left == 0) break;
  }
  // The loop's own time follows the frames, so that a parent group sees where it stands.
  m_currentTime = m_reversed ? (m_currentTime > step ? m_currentTime - step : m_startTime)
                             : std::min(m_currentTime + step, m_endTime);
  return true;
}

void CQXTimelineLoopPriv::SeekToTime(uint64_t milliseconds) {
  CQXAbstractTimelinePriv* child = Child();
  if (child == nullptr) return;
  const uint64_t time = std::min(milliseconds, m_endTime);
  m_currentTime = time;
  const uint64_t duration = DurationOf(child);
  const uint64_t period = duration + m_delay;
  uint64_t plays = period != 0 ? time / period : 0;
  uint64_t into = period != 0 ? time % period : 0;
  // Without a delay the end of the range is also the start of a play that never comes: it is the
  // end of the last one.
  if (time == m_endTime && plays == m_loopCount) {
    plays = m_loopCount - 1u;
    into = duration;
  }
  if (into <= duration) {
    m_remaining = static_cast<uint16_t>(m_loopCount - plays);
    m_pendingWait = 0;
    child->SeekToTime(into);
  } else {
    // In the delay after a play the loop stands as play leaves it there: the child rewound for the
    // next play, which is the current one, and the rest of the delay still to wait.
    m_remaining = static_cast<uint16_t>(m_loopCount - plays - 1);
    m_pendingWait = static_cast<uint16_t>(period - into);
    child->SeekToTime(0);
  }
}

// ---- Public object ----

namespace {

CQXTimelineLoopPriv& PrivOf(const CQXTimelineLoop* loop) {
  return *static_cast<CQXTimelineLoopPriv*>(CQXAbstractTimeline::GetPriv(loop));
}

constexpr uint64_t kMost = 65535;

}  // namespace

CQXTimelineLoop::CQXTimelineLoop() : CQXAbstractTimeline(std::make_unique<CQXTimelineLoopPriv>()) {}

CQXTimelineLoop::~CQXTimelineLoop() = default;

void CQXTimelineLoop::SetTimeline(CQXAbstractTimeline* timeline) {
  CQXTimelineLoopPriv& priv = PrivOf(this);
  priv.RemoveAllTimelines();
  if (timeline != nullptr) priv.AddTimeline(GetPriv(timeline));
}

CQXAbstractTimeline* CQXTimelineLoop::GetTimeline() const {
  const CQXAbstractTimelinePriv* child = PrivOf(this).Child();
  return child != nullptr ? child->m_timeline : nullptr;
}

void CQXTimelineLoop::SetLoopCount(uint32_t count) {
  // Held in 16 bits: a larger count plays as often as they allow rather than wrapping to a few.
  const auto held = static_cast<uint16_t>(std::clamp<uint64_t>(count, 1, kMost));
  CQXTimelineLoopPriv& priv = PrivOf(this);
  if (held == priv.m_loopCount) return;
  priv.m_loopCount = held;
  priv.UpdateRange();
}

uint64_t CQXTimelineLoop::GetLoopCount() const { return PrivOf(this).m_loopCount; }

void CQXTimelineLoop::SetLoopDelay(int32_t milliseconds) {
  const auto held = static_cast<uint16_t>(milliseconds < 1 ? 1 : std::min<uint64_t>(milliseconds, kMost));
  CQXTimelineLoopPriv& priv = PrivOf(this);
  if (held == priv.m_delay) return;
  priv.m_delay = held;
  priv.UpdateRange();
}

uint64_t CQXTimelineLoop::GetLoopDelay() const { return PrivOf(this).m_delay; }

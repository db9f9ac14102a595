#include "animation/QxSerialTimelineGroup.h"

#include <algorithm>
#include <memory>

#include "animation/QxTimelineGroupPriv.h"
#include "foundation/diagnostics/QxLog.h"

QX_RTTI_REGISTER(CQXSerialTimelineGroup);

// One current child plays at a time; the pending wait is the part of the gap before it that is
// still to pass.
class CQXSerialTimelineGroupPriv final : public CQXTimelineGroupPriv {
 public:
  // Waits out the pending gap, then moves the current child; when it completes, the next one (in
  // the group's direction) starts after its gap, and after the last the group completes. A frame
  // may run through several gaps and children.
  bool Update(uint64_t elapsedMicroseconds) override;
  // Without children nothing happens; otherwise the seek to the beginning of the direction, the
  // common start, and the first (or, in reverse, the last) child starts at once.
  void StartForward() override;
  void StartReverse() override;
  // Puts every child where the group time puts it: those before at their end, the one whose gap or
  // window holds the time current, those after at their start. Emits no group signal.
  void SeekToTime(uint64_t milliseconds) override;
  // end = the sum of the durations and the gaps; the first child's offset is not part of it.
  void UpdateRange() override;

  void AddTimelineWithOffset(CQXAbstractTimelinePriv* child, uint64_t offset) override;
  void Insert(size_t index, CQXAbstractTimelinePriv* child, uint64_t offset);
  void RemoveTimeline(CQXAbstractTimelinePriv* child, bool unlinkChild) override;
  void RemoveAllTimelines() override;
  void RemoveTimelinesIf(const Predicate& predicate) override;
  void UpdateOffsetOfTimeline(CQXAbstractTimelinePriv* child, uint64_t offset) override;

 private:
  // The current child completed: on to the next one, or the group completes. False when the group
  // stopped running (or is gone).
  bool Advance(CQXAbstractTimelinePriv* finished);
  // The group's own time follows the frames, so that a parent group sees where it stands.
  void MoveClock(uint64_t step);
  void Restart();

  size_t m_current = kNone;
  uint64_t m_pendingWait = 0;
  bool m_active = false;
};

void CQXSerialTimelineGroupPriv::UpdateRange() {
  uint64_t end = 0;
  for (const Entry& entry : m_children) end += DurationOf(entry.child) + entry.offset;
  if (!m_children.empty()) end -= m_children.front().offset;
  SetEnd(end);
}

// After any change of the list, play goes on from the first child.
void CQXSerialTimelineGroupPriv::Restart() {
  m_current = m_children.empty() ? kNone : 0;
  m_active = true;
}

void CQXSerialTimelineGroupPriv::Insert(size_t index, CQXAbstractTimelinePriv* child, uint64_t offset) {
  if (!InsertEntry(index, Entry{child, offset, offset})) return;
  Restart();
  if (DurationOf(child) != 0 || offset != 0) UpdateRange();
}

void CQXSerialTimelineGroupPriv::AddTimelineWithOffset(CQXAbstractTimelinePriv* child, uint64_t offset) {
  Insert(m_children.size(), child, offset);
}

void CQXSerialTimelineGroupPriv::RemoveTimeline(CQXAbstractTimelinePriv* child, bool unlinkChild) {
  const size_t index = Find(child);
  if (index == kNone) {
    QX_LOG("CQXSerialTimelineGroupPriv::RemoveTimeline", CQXLogSeverity::Error,
           "pTimeline not found - timeline not removed");
    return;
  }
  const bool ranged = DurationOf(child) != 0 || m_children[index].offset != 0;
  EraseEntry(index, unlinkChild);
  Restart();
  if (ranged) UpdateRange();
}

void CQXSerialTimelineGroupPriv::RemoveAllTimelines() {
  EraseAllEntries();
  Restart();
  SetEnd(0);
}

void CQXSerialTimelineGroupPriv::RemoveTimelinesIf(const Predicate& predicate) {
  if (!EraseEntriesIf(predicate)) return;
  Restart();
  UpdateRange();
}

void CQXSerialTimelineGroupPriv::UpdateOffsetOfTimeline(CQXAbstractTimelinePriv* child, uint64_t offset) {
  const size_t index = Find(child);
  if (index == kNone) {
    QX_LOG("CQXSerialTimelineGroupPriv::UpdateOffsetOfTimeline", CQXLogSeverity::Error,
           "pTimeline not found - timeline offset not updated");
    return;
  }
  Entry& entry = m_children[index];
  if (entry.offset == offset) return;
  entry.offset = offset;
  entry.reverseOffset = offset;
  UpdateRange();
}

void CQXSerialTimelineGroupPriv::StartForward() {
  if (m_children.empty()) return;
  const LifeCheck life(*this);
  SeekToPercentage(0.0f);
  if (life.IsGone()) return;
  Start(false, m_startTime);
  if (life.IsGone() || m_children.empty()) return;
  m_active = true;
  m_current = 0;
  m_children.front().child->StartForward();
  if (!life.IsGone()) m_pendingWait = 0;
}

void CQXSerialTimelineGroupPriv::StartReverse() {
  if (m_children.empty()) return;
  const LifeCheck life(*this);
  SeekToPercentage(1.0f);
  if (life.IsGone()) return;
  Start(true, m_endTime);
  if (life.IsGone() || m_children.empty()) return;
  m_active = true;
  m_current = m_children.size() - 1;
  m_children.back().child->StartReverse();
  if (!life.IsGone()) m_pendingWait = 0;
}

bool CQXSerialTimelineGroupPriv::Update(uint64_t elapsedMicroseconds) {
  if (m_children.empty()) return false;
  const uint64_t step = elapsedMicroseconds / 1000;
  // Under a millisecond nothing moves, and the group keeps its place on the clock.
  if (step == 0) return true;
  const LifeCheck life(*this);
  const uint64_t version = m_version;

  if (m_current != kNone && m_children[m_current].child->m_reversed != m_reversed) {
    // Turning round inside a gap: what is left to wait is what has passed of it so far.
    const Entry& entry = m_children[m_current];
    m_pendingWait = entry.offset >= m_pendingWait ? entry.offset - m_pendingWait : 0;
    if (m_reversed) {
      entry.child->ResumeReverse();
    } else {
      entry.child->ResumeForward();
    }
    if (life.IsGone()) return false;
    if (m_version != version) return true;
  }

  // Gaps and children take their shares of the frame in turn: a child begins exactly when its gap
  // has passed, and what a completing child leaves of the frame goes on to the next gap and child,
  // so the group's time stays that of its children.
  uint64_t left = step;
  for (;;) {
    const uint64_t absorbed = std::min(m_pendingWait, left);
    m_pendingWait -= absorbed;
    left -= absorbed;
    if (left == 0 || !m_active || m_current == kNone) break;
    CQXAbstractTimelinePriv* child = m_children[m_current].child;
    const uint64_t position = PositionOf(child);
    const uint64_t given = std::min(left, child->m_reversed ? position : DurationOf(child) - position);
    left -= given;
    const bool keep = child->Update(given * 1000);
    if (life.IsGone()) return false;
    if (m_version != version || keep) break;
    if (!Advance(child)) return false;
    if (m_version != version) break;
  }
  MoveClock(step);
  return true;
}

void CQXSerialTimelineGroupPriv::MoveClock(uint64_t step) {
  const bool wraps = m_looping && m_endTime != 0;
  if (!m_reversed) {
    m_currentTime = wraps ? (m_currentTime + step) % m_endTime : std::min(m_currentTime + step, m_endTime);
  } else if (m_currentTime >= step) {
    m_currentTime -= step;
  } else {
    m_currentTime = wraps ? m_endTime - (step - m_currentTime) % m_endTime : 0;
  }
}

bool CQXSerialTimelineGroupPriv::Advance(CQXAbstractTimelinePriv* finished) {
  const LifeCheck life(*this);
  const uint64_t version = m_version;
  const size_t index = m_current;
  const size_t count = m_children.size();
  size_t next;
  if (!m_reversed) {
    next = index + 1 < count ? index + 1 : (m_looping ? 0 : kNone);
  } else {
    m_pendingWait = m_children[index].offset;
    next = index > 0 ? index - 1 : (m_looping ? count - 1 : kNone);
  }

  if (next == kNone) {
    m_active = false;
    m_currentTime = m_reversed ? m_startTime : m_endTime;
    EmitTimelineCompleted(finished);
    if (life.IsGone()) return false;
    m_running = false;
    EmitPaused();
    if (!life.IsGone()) EmitCompleted();
    return false;
  }

  if (!m_reversed) m_pendingWait = m_children[next].offset;
  m_current = next;
  CQXAbstractTimelinePriv* child = m_children[next].child;
  if (m_reversed) {
    child->StartReverse();
  } else {
    child->StartForward();
  }
  if (life.IsGone()) return false;
  // A slot may have taken the finished child out (or destroyed it) meanwhile.
  if (m_version == version || Find(finished) != kNone) EmitTimelineCompleted(finished);
  return !life.IsGone();
}

void CQXSerialTimelineGroupPriv::SeekToTime(uint64_t milliseconds) {
  const uint64_t time = m_looping && m_endTime != 0 ? milliseconds % m_endTime : std::min(milliseconds, m_endTime);
  const LifeCheck life(*this);
  const uint64_t version = m_version;
  const auto lost = [&] { return life.IsGone() || m_version != version; };

  // The first child's window begins at 0, as in play and in the range; each later one after the
  // previous child's end and its own gap.
  uint64_t windowStart = 0;
  size_t stop = kNone;
  for (size_t i = 0; i < m_children.size(); ++i) {
    if (i > 0) windowStart += m_children[i].offset;
    CQXAbstractTimelinePriv* child = m_children[i].child;
    const uint64_t duration = DurationOf(child);
    if (time < windowStart) {
      m_current = i;
      m_active = true;
      m_pendingWait = windowStart - time;
      stop = i;
      break;
    }
    if (time < windowStart + duration) {
      m_current = i;
      m_active = true;
      m_pendingWait = 0;
      stop = i;
      child->SeekToTime(time - windowStart);
      if (lost()) return;
      break;
    }
    child->SeekToPercentage(1.0f);
    if (lost()) return;
    windowStart += duration;
  }
  for (size_t i = stop + 1; stop != kNone && i < m_children.size(); ++i) {
    m_children[i].child->SeekToTime(0);
    if (lost()) return;
  }
  m_currentTime = time;
}

// ---- Public object ----

CQXSerialTimelineGroup::CQXSerialTimelineGroup() : CQXTimelineGroup(std::make_unique<CQXSerialTimelineGroupPriv>()) {}

CQXSerialTimelineGroup::~CQXSerialTimelineGroup() = default;

void CQXSerialTimelineGroup::AddTimelineFirst(CQXAbstractTimeline* timeline) {
  if (timeline == nullptr) {
    QX_LOG("CQXTimelineGroup", CQXLogSeverity::Error, "AddTimelineFirst: pTimeline argument cannot be null");
    return;
  }
  static_cast<CQXSerialTimelineGroupPriv&>(GetGroupPriv()).Insert(0, GetPriv(timeline), 0);
}

void CQXSerialTimelineGroup::AddTimelineAfterWithOffset(CQXAbstractTimeline* timeline, CQXAbstractTimeline* reference,
                                                        uint64_t milliseconds) {
  if (timeline == nullptr) {
    QX_LOG("CQXTimelineGroup", CQXLogSeverity::Error, "AddTimelineAfterWithOffset: pTimeline argument cannot be null");
    return;
  }
  auto& priv = static_cast<CQXSerialTimelineGroupPriv&>(GetGroupPriv());
  const size_t index = reference != nullptr ? priv.Find(GetPriv(reference)) : CQXTimelineGroupPriv::kNone;
  if (index == CQXTimelineGroupPriv::kNone) {
    QX_LOG("CQXSerialTimelineGroupPriv::AddTimelineAfterWithOffset", CQXLogSeverity::Error,
           "pPrevTimeline not found - timeline not added");
    return;
  }
  priv.Insert(index + 1, GetPriv(timeline), milliseconds);
}

void CQXSerialTimelineGroup::AddTimelineAfter(CQXAbstractTimeline* timeline, CQXAbstractTimeline* reference) {
  AddTimelineAfterWithOffset(timeline, reference, 0);
}

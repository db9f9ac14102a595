/*
 * Keeps one group time and places each child at that time minus its offset, limited to the child's
 * duration. Update moves the time and SeekToTime sets it; both first pass the group's direction to
 * the children through SyncAndRewind and finish with CompleteAtEnd. Changes to the children go
 * through UpdateRange when they can alter the group's end. Calls into children and emitted signals
 * can run code that removes a child or destroys the group, so ChildWalk and LifeCheck are
 * consulted before such objects are used again.
 */
#include "animation/QxParallelTimelineGroup.h"

#include <algorithm>
#include <utility>

#include "animation/QxParallelTimelineGroupPriv.h"
#include "foundation/diagnostics/QxLog.h"

QX_RTTI_REGISTER(CQXParallelTimelineGroup);

namespace {

float ClampFraction(float fraction) {
  // Written as a negation so that NaN, which fails every comparison, also becomes 0.
  if (!(fraction > 0.0f)) return 0.0f;
  return fraction > 1.0f ? 1.0f : fraction;
}

// The share of a timeline's duration, truncated to whole milliseconds.
uint64_t ShareOf(const CQXAbstractTimeline* timeline, float fraction) {
  if (timeline == nullptr) return 0;
  return static_cast<uint64_t>(static_cast<float>(timeline->GetDuration()) * ClampFraction(fraction));
}

}  // namespace

// ---- Private part ----

CQXParallelTimelineGroupPriv::CQXParallelTimelineGroupPriv() = default;

CQXParallelTimelineGroupPriv::~CQXParallelTimelineGroupPriv() = default;

// Takes two passes because reverse offsets need the final end. Children at offset 0 lasting 300
// and at offset 100 lasting 400 give an end of 500 and reverse offsets of 200 and 0. Without
// children the end is 0.
void CQXParallelTimelineGroupPriv::UpdateRange() {
  uint64_t end = 0;
  for (const Entry& entry : m_children) end = std::max(end, entry.offset + DurationOf(entry.child));
  for (Entry& entry : m_children) entry.reverseOffset = end - entry.offset - DurationOf(entry.child);
  SetEnd(end);
}

void CQXParallelTimelineGroupPriv::AddTimelineWithOffset(CQXAbstractTimelinePriv* child, uint64_t offset) {
  const uint64_t childEnd = offset + DurationOf(child);
  // A child that fits the present range gets its reverse offset at once: with an end of 500, a
  // child from 100 to 250 gets 250. For one that reaches further the subtraction would wrap
  // around, so 0 stands in until UpdateRange sets all of them.
  if (!InsertEntry(m_children.size(), Entry{child, offset, childEnd <= m_endTime ? m_endTime - childEnd : 0})) return;
  if (childEnd > m_endTime) UpdateRange();
}

void CQXParallelTimelineGroupPriv::RemoveTimeline(CQXAbstractTimelinePriv* child, bool unlinkChild) {
  const size_t index = Find(child);
  if (index == kNone) return;
  // Read before the erase, because the offset goes away with the entry.
  const uint64_t removedEnd = m_children[index].offset + DurationOf(child);
  EraseEntry(index, unlinkChild);
  // A remaining child that ends at least as late keeps the range as it is.
  const uint64_t firstEnd = m_children.empty() ? 0 : m_children.front().offset + DurationOf(m_children.front().child);
  // Only the first child is compared, so the range may be recomputed without need. With ends of
  // 200, 500 and 400, removing the last calls UpdateRange and the end stays 500.
  if (removedEnd > firstEnd) UpdateRange();
}

void CQXParallelTimelineGroupPriv::RemoveAllTimelines() {
  EraseAllEntries();
  UpdateRange();
}

void CQXParallelTimelineGroupPriv::RemoveTimelinesIf(const Predicate& predicate) {
  if (EraseEntriesIf(predicate)) UpdateRange();
}

void CQXParallelTimelineGroupPriv::UpdateOffsetOfTimeline(CQXAbstractTimelinePriv* child, uint64_t offset) {
  const size_t index = Find(child);
  if (index == kNone) {
    QX_LOG("CQXParallelTimelineGroupPriv::UpdateOffsetOfTimeline", CQXLogSeverity::Error,
           "pTimeline not found - timeline offset not updated");
    return;
  }
  if (m_children[index].offset == offset) return;
  m_children[index].offset = offset;
  UpdateRange();
}

bool CQXParallelTimelineGroupPriv::RelativeOffset(const CQXAbstractTimelinePriv* reference, uint64_t milliseconds,
                                                  const char* tag, const char* message, uint64_t& offset) const {
  const size_t index = reference != nullptr ? Find(reference) : kNone;
  if (index == kNone) {
    QX_LOG(tag, CQXLogSeverity::Error, "%s", message);
    return false;
  }
  // Counted from the reference's start, not its end: a reference at 200 plus 50 gives 250. On
  // failure the output is left untouched, so callers must test the result first.
  offset = m_children[index].offset + milliseconds;
  return true;
}

void CQXParallelTimelineGroupPriv::StartForward() {
  if (m_children.empty()) return;
  // Set before the seek, since SeekToTime takes from it both the children's direction and which
  // end counts as completion.
  m_reversed = false;
  const LifeCheck life(*this);
  SeekToPercentage(0.0f);
  if (!life.IsGone()) Start(false, m_startTime);
}

void CQXParallelTimelineGroupPriv::StartReverse() {
  if (m_children.empty()) return;
  m_reversed = true;
  const LifeCheck life(*this);
  SeekToPercentage(1.0f);
  if (!life.IsGone()) Start(true, m_endTime);
}

bool CQXParallelTimelineGroupPriv::CompleteAtEnd() {
  if (m_looping && m_endTime != 0) return false;
  if (m_currentTime != (m_reversed ? m_startTime : m_endTime)) return false;
  // Cleared before the signals, so listeners see a stopped group and a restart made by one of them
  // is not undone afterwards.
  m_running = false;
  const LifeCheck life(*this);
  EmitPaused();
  if (!life.IsGone()) EmitCompleted();
  return true;
}

namespace {

// Takes the child's direction from the group, and rewinds a child that already played through
// its window when the group time (groupTime) lies before where the child stands again. False when
// the walk lost the child.
template <class Walk>
bool SyncAndRewind(Walk& walk, bool reversed, uint64_t groupTime) {
  CQXAbstractTimelinePriv* child = walk.Child();
  if (child->m_reversed != reversed) child->m_reversed = reversed;
  const uint64_t offset = walk.Get().offset;
  if (!reversed) {
    // A child at its end is skipped by Update, so it must be rewound before it can play again.
    // With offset 100 and duration 300, a finished child stands at group time 400; a group time of
    // 50 lies before that and sends it to 0.
    if (child->m_currentTime == child->m_endTime && groupTime < offset + CQXTimelineGroupPriv::PositionOf(child)) {
      child->SeekToPercentage(0.0f);
      return walk.Check();
    }
  } else if (child->m_currentTime == child->m_startTime && offset < groupTime) {
    child->SeekToPercentage(1.0f);
    return walk.Check();
  }
  return true;
}

}  // namespace

bool CQXParallelTimelineGroupPriv::Update(uint64_t elapsedMicroseconds) {
  if (m_children.empty()) return false;
  // Whole milliseconds only; the remainder is dropped, so 1999 microseconds move the group by 1.
  const uint64_t step = elapsedMicroseconds / 1000;
  // A group of zero length has nowhere to wrap to, so it completes even when looping.
  const bool wraps = m_looping && m_endTime != 0;
  bool wrapped = false;
  if (!m_reversed) {
    m_currentTime += step;
    // Landing exactly on the end does not wrap yet; a looping group wraps on the following step.
    // With an end of 500, going from 480 by 50 gives 30 when wrapping and 500 otherwise.
    if (m_currentTime > m_endTime) {
      wrapped = wraps;
      m_currentTime = wraps ? m_currentTime % m_endTime : m_endTime;
    }
  } else if (m_currentTime >= step) {
    m_currentTime -= step;
  } else {
    wrapped = wraps;
    // Reached only when the step exceeds the time left, which keeps the subtraction from going
    // below zero. With an end of 500, going back 50 from 20 wraps to 470.
    m_currentTime = wraps ? m_endTime - (step - m_currentTime) % m_endTime : 0;
  }
  // The branches above count down to 0; raising the result to m_startTime lets CompleteAtEnd
  // recognise the end of a reverse run.
  m_currentTime = std::max(m_currentTime, m_startTime);
  if (wrapped && !Wrap()) return false;

  ChildWalk walk(*this);
  while (walk.Next()) {
    if (!SyncAndRewind(walk, m_reversed, m_currentTime)) continue;
    CQXAbstractTimelinePriv* child = walk.Child();
    const uint64_t offset = walk.Get().offset;
    const uint64_t duration = DurationOf(child);
    const uint64_t target = m_currentTime < offset ? 0 : std::min(m_currentTime - offset, duration);
    uint64_t position = PositionOf(child);
    // A child whose window was passed in one step still counts as in play until it has reached its
    // end. A jump of the group from 90 to 900 therefore carries a child at offset 100 to its last
    // position instead of skipping it.
    const bool inPlay = !m_reversed ? m_currentTime >= offset && child->m_currentTime != child->m_endTime
                                    : m_currentTime <= offset + duration && child->m_currentTime != child->m_startTime;
    if (!inPlay || target == position) continue;
    if (!child->m_running) {
      // Strictly inside its duration a child goes on from where it is; at either edge it starts
      // afresh in its direction.
      if (position != 0 && position != duration) {
        child->Resume();
      } else if (child->m_reversed) {
        child->StartReverse();
      } else {
        child->StartForward();
      }
      if (!walk.Check()) continue;
      // Read again because starting may have moved the child.
      position = PositionOf(child);
      if (target == position) continue;
    }
    const uint64_t delta = target > position ? target - position : position - target;
    // The child receives a distance without sign, in microseconds, and applies it in its own
    // direction, which SyncAndRewind has matched to the group's.
    const bool keep = child->Update(delta * 1000);
    if (!walk.Check()) continue;
    if (!keep) EmitTimelineCompleted(child);
  }
  if (walk.GroupGone()) return false;
  return !CompleteAtEnd();
}

bool CQXParallelTimelineGroupPriv::Wrap() {
  // All running children are stopped in a pass of their own before any is restarted, so no child
  // from the old round is still playing when the new one begins.
  ChildWalk stops(*this);
  while (stops.Next()) {
    if (stops.Child()->m_running) stops.Child()->Stop();
  }
  if (stops.GroupGone()) return false;

  ChildWalk starts(*this);
  while (starts.Next()) {
    CQXAbstractTimelinePriv* child = starts.Child();
    const uint64_t offset = starts.Get().offset;
    if (m_reversed) {
      // Only children whose window the new time has already entered are started. After a forward
      // wrap to 30, a child at offset 0 starts and one at offset 100 is left for a later Update.
      if (m_currentTime <= offset + DurationOf(child)) child->StartReverse();
    } else if (offset <= m_currentTime) {
      child->StartForward();
    }
  }
  if (starts.GroupGone()) return false;

  const LifeCheck life(*this);
  SeekToTime(m_currentTime);
  if (life.IsGone()) return false;
  EmitLooped();
  return !life.IsGone();
}

void CQXParallelTimelineGroupPriv::SeekToTime(uint64_t milliseconds) {
  if (m_children.empty()) return;
  uint64_t time = milliseconds;
  // With an end of 500, a seek to 1200 goes to 200 when looping and to 500 otherwise; 500 itself
  // stays 500.
  if (time > m_endTime) time = m_looping && m_endTime != 0 ? time % m_endTime : m_endTime;
  // The old time is what SyncAndRewind compares against. m_currentTime changes only after the
  // walk, so callbacks from the children still read the old value.
  const uint64_t before = m_currentTime;

  ChildWalk walk(*this);
  while (walk.Next()) {
    if (!SyncAndRewind(walk, m_reversed, before)) continue;
    CQXAbstractTimelinePriv* child = walk.Child();
    const uint64_t offset = walk.Get().offset;
    const uint64_t duration = DurationOf(child);
    const uint64_t target = time < offset ? 0 : std::min(time - offset, duration);
    // A child already in place is not sought again, which also keeps its completion from being
    // reported twice.
    if (target == PositionOf(child)) continue;
    child->SeekToTime(target);
    if (!walk.Check()) continue;
    const uint64_t position = PositionOf(child);
    if (!m_reversed ? position == duration : position == 0) EmitTimelineCompleted(child);
  }
  if (walk.GroupGone()) return;
  m_currentTime = time;
  // A seek to the end of the direction completes the group even if it was not running.
  CompleteAtEnd();
}

// ---- Public object ----

CQXParallelTimelineGroup::CQXParallelTimelineGroup()
    : CQXParallelTimelineGroup(std::make_unique<CQXParallelTimelineGroupPriv>()) {}

CQXParallelTimelineGroup::CQXParallelTimelineGroup(std::unique_ptr<CQXParallelTimelineGroupPriv> priv)
    : CQXTimelineGroup(std::move(priv)) {}

CQXParallelTimelineGroup::~CQXParallelTimelineGroup() = default;

namespace {

CQXParallelTimelineGroupPriv& PrivOf(const CQXParallelTimelineGroup* group) {
  // The cast holds because both constructors pass a CQXParallelTimelineGroupPriv or a class
  // derived from it.
  return *static_cast<CQXParallelTimelineGroupPriv*>(CQXAbstractTimeline::GetPriv(group));
}

constexpr const char* kAddTag = "CQXParallelTimelineGroupPriv::AddTimelineWithRelativeOffset";
constexpr const char* kAddMessage = "pRelativeTimeline not found - timeline not added";
constexpr const char* kUpdateTag = "CQXParallelTimelineGroupPriv::UpdateRelativeOffsetOfTimeline";
constexpr const char* kUpdateMessage = "pRelativeTimeline not found - timeline offset not updated";

}  // namespace

void CQXParallelTimelineGroup::AddTimelineWithRelativeOffset(CQXAbstractTimeline* timeline,
                                                             CQXAbstractTimeline* reference, uint64_t milliseconds) {
  uint64_t offset = 0;
  if (PrivOf(this).RelativeOffset(GetPriv(reference), milliseconds, kAddTag, kAddMessage, offset))
    AddTimelineWithOffset(timeline, offset);
}

void CQXParallelTimelineGroup::AddTimelineWithRelativeOffset(CQXAbstractTimeline* timeline,
                                                             CQXAbstractTimeline* reference, float fraction) {
  // The share is turned into milliseconds now; a later change of the reference's duration does not
  // move the child.
  AddTimelineWithRelativeOffset(timeline, reference, ShareOf(reference, fraction));
}

void CQXParallelTimelineGroup::UpdateRelativeOffsetOfTimeline(CQXAbstractTimeline* timeline,
                                                              CQXAbstractTimeline* reference, uint64_t milliseconds) {
  uint64_t offset = 0;
  if (PrivOf(this).RelativeOffset(GetPriv(reference), milliseconds, kUpdateTag, kUpdateMessage, offset))
    UpdateOffsetOfTimeline(timeline, offset);
}

void CQXParallelTimelineGroup::UpdateRelativeOffsetOfTimeline(CQXAbstractTimeline* timeline,
                                                              CQXAbstractTimeline* reference, float fraction) {
  UpdateRelativeOffsetOfTimeline(timeline, reference, ShareOf(reference, fraction));
}

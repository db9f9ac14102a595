#pragma once
// Timeline groups compose timelines: the parallel group (QxParallelTimelineGroup.h) plays its
// children together, each from its own offset; the serial group (QxSerialTimelineGroup.h) plays
// them one after another with a gap before each child after the first. A group is itself a
// timeline with the same operations and signals, can be a child of another group, and takes its
// range from its children. It does not own its children and never registers them with the clock:
// only the outermost timeline is registered, and its update moves its children. A child may belong
// to several groups; destroying either side unlinks it from the other.
//
// Misuse (null children, a looping child given to AddTimeline) is logged with the tag
// "CQXTimelineGroup" and ignored.
//
// Threads: the main thread only, as every timeline.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "animation/QxAbstractTimeline.h"

class CQXTimelineGroupPriv;

class CQXTimelineGroup : public CQXAbstractTimeline {
  QX_RTTI_SCRIPTABLE_CLASS(CQXTimelineGroup, QX_RTTI_NON_INSTANTIABLE, CQXAbstractTimeline)

 public:
  ~CQXTimelineGroup() override;

  // Refuses a looping child.
  void AddTimeline(CQXAbstractTimeline* timeline);
  // milliseconds: where the child's play begins (parallel) or the gap before it (serial).
  void AddTimelineWithOffset(CQXAbstractTimeline* timeline, uint64_t milliseconds);
  void UpdateOffsetOfTimeline(CQXAbstractTimeline* timeline, uint64_t milliseconds);
  void RemoveTimeline(CQXAbstractTimeline* timeline);
  void RemoveAllTimelines();
  void RemoveTimelinesIf(const std::function<bool(CQXAbstractTimeline*)>& predicate);

  // The child's offset (or, with reverse, its offset from the group's end); 0 when the child is
  // not in the group.
  uint64_t GetTimelineOffset(CQXAbstractTimeline* timeline, bool reverse) const;
  // One pair per child in list order, with the offset or the reverse offset.
  std::vector<std::pair<CQXAbstractTimeline*, uint64_t>> GetTimelines(bool reverse) const;
  std::vector<CQXAbstractTimeline*> GetChildTimelines() const;

  // A child that has just completed under the group's control.
  CQXSignal<CQXAbstractTimeline*> TimelineCompleted;

 protected:
  explicit CQXTimelineGroup(std::unique_ptr<CQXTimelineGroupPriv> priv);

  CQXTimelineGroupPriv& GetGroupPriv() const;
};

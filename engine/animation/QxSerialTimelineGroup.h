#pragma once
// The serial timeline group: plays its children one after another, waiting before each child
// after the first for that child's offset; the group's range is the sum of the children's
// durations and those gaps. See QxTimelineGroup.h.
//
// Threads: the main thread only.

#include <cstdint>

#include "animation/QxTimelineGroup.h"

class CQXSerialTimelineGroup : public CQXTimelineGroup {
  QX_RTTI_SCRIPTABLE_CLASS(CQXSerialTimelineGroup, QX_RTTI_NON_INSTANTIABLE, CQXTimelineGroup)

 public:
  CQXSerialTimelineGroup();
  ~CQXSerialTimelineGroup() override;

  // Plays timeline first, without a gap.
  void AddTimelineFirst(CQXAbstractTimeline* timeline);
  // Plays timeline right after the reference child, milliseconds after it ends; nothing (logged)
  // when the reference is not a child.
  void AddTimelineAfterWithOffset(CQXAbstractTimeline* timeline, CQXAbstractTimeline* reference, uint64_t milliseconds);
  void AddTimelineAfter(CQXAbstractTimeline* timeline, CQXAbstractTimeline* reference);
};

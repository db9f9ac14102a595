#pragma once
// The parallel timeline group: plays its children together, each from its own offset into the
// group's time; the group's range ends with the child that ends last. See QxTimelineGroup.h.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>

#include "animation/QxTimelineGroup.h"

class CQXParallelTimelineGroupPriv;

class CQXParallelTimelineGroup : public CQXTimelineGroup {
  QX_RTTI_SCRIPTABLE_CLASS(CQXParallelTimelineGroup, QX_RTTI_NON_INSTANTIABLE, CQXTimelineGroup)

 public:
  CQXParallelTimelineGroup();
  ~CQXParallelTimelineGroup() override;

  // Adds timeline at the reference child's offset + milliseconds; nothing (logged) when the
  // reference is not a child. Pass a uint64_t or a float: a plain int literal fits both forms.
  void AddTimelineWithRelativeOffset(CQXAbstractTimeline* timeline, CQXAbstractTimeline* reference,
                                     uint64_t milliseconds);
  // The same with the share (clamped to 0 .. 1) of the reference's duration.
  void AddTimelineWithRelativeOffset(CQXAbstractTimeline* timeline, CQXAbstractTimeline* reference, float fraction);
  void UpdateRelativeOffsetOfTimeline(CQXAbstractTimeline* timeline, CQXAbstractTimeline* reference,
                                      uint64_t milliseconds);
  void UpdateRelativeOffsetOfTimeline(CQXAbstractTimeline* timeline, CQXAbstractTimeline* reference, float fraction);

 protected:
  // For groups that extend the parallel group's private part.
  explicit CQXParallelTimelineGroup(std::unique_ptr<CQXParallelTimelineGroupPriv> priv);
};

#pragma once
// A parallel timeline group that announces each forward start: a scrolling view wraps its
// cascade-in and cascade-out timelines in one, so that it learns the moment a cascade begins and
// can stagger its children's timelines into it. Started is emitted on every forward start
// (StartForward, and Start while not reversed), also without children, before the group plays;
// starting in reverse, resuming and seeking do not emit it.
//
// Threads: the main thread only, as every timeline.

#include "animation/QxParallelTimelineGroup.h"
#include "signal/QxSignal.h"

class StartDetectingTimelineGroup : public CQXParallelTimelineGroup {
 public:
  StartDetectingTimelineGroup();
  ~StartDetectingTimelineGroup() override;

  CQXSignal<> Started;
};

#pragma once
// A parallel timeline group that announces each start forward, so that its owner learns the
// moment a cascade begins (the scrolling view wraps its cascade timelines in one). Starting in
// reverse, resuming and seeking announce nothing.
//
// Threads: the main thread only, like every timeline.

#include "animation/QxParallelTimelineGroup.h"
#include "signal/signal/QxSignal.h"

class StartDetectingTimelineGroup : public CQXParallelTimelineGroup {
  QX_RTTI_SCRIPTABLE_CLASS(StartDetectingTimelineGroup, QX_RTTI_NON_INSTANTIABLE, CQXParallelTimelineGroup)

 public:
  StartDetectingTimelineGroup();
  ~StartDetectingTimelineGroup() override;

  // Emitted on every start forward (StartForward, or Start while not reversed), before the group
  // plays, also when it has no children. It hides the timeline's own Started, which every start
  // in either direction emits.
  CQXSignal<> Started;
};

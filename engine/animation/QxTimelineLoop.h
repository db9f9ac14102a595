#pragma once
// The timeline loop: plays one child a number of times (the loop count) with a delay between
// plays, emitting Looped at each new play, and completes when the last play completes. It is a
// timeline like any other (QxAbstractTimeline.h) and, like a group, never registers its child
// with the clock nor owns it.
//
// Threads: the main thread only.

#include <cstdint>

#include "animation/QxAbstractTimeline.h"

class CQXTimelineLoop : public CQXAbstractTimeline {
  QX_RTTI_SCRIPTABLE_CLASS(CQXTimelineLoop, QX_RTTI_NON_INSTANTIABLE, CQXAbstractTimeline)

 public:
  // No child, one play, no delay.
  CQXTimelineLoop();
  ~CQXTimelineLoop() override;

  // Replaces the child; null leaves the loop empty.
  void SetTimeline(CQXAbstractTimeline* timeline);
  CQXAbstractTimeline* GetTimeline() const;
  // Held within 1 .. 65535.
  void SetLoopCount(uint32_t count);
  uint64_t GetLoopCount() const;
  // Milliseconds between plays, held within 1 .. 65535.
  void SetLoopDelay(int32_t milliseconds);
  uint64_t GetLoopDelay() const;
};

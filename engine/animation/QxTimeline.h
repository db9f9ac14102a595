#pragma once
// The plain timeline: a range start .. end of the engine clock's time that it plays forward or in
// reverse, optionally looping. Each frame it moves its position by the elapsed milliseconds (the
// remainder below 1 ms is dropped, not carried), wraps or clamps it into the range, applies what
// it drives at the new position (nothing for the plain kind; keyframe timelines write their
// tracks, see CQXTimelinePriv::ApplyAt) and completes at the end of its direction.
//
// Threads: the main thread only, as CQXAbstractTimeline.

#include <cstdint>
#include <memory>

#include "animation/QxAbstractTimeline.h"

class CQXTimelinePriv;

class CQXTimeline : public CQXAbstractTimeline {
  QX_RTTI_SCRIPTABLE_CLASS(CQXTimeline, QX_RTTI_NON_INSTANTIABLE, CQXAbstractTimeline)

 public:
  // The range 0 .. duration.
  explicit CQXTimeline(uint64_t duration, CQXSceneNode* owner = nullptr);
  // The range start .. start + duration (an end past 2^64 - 1 is held there).
  CQXTimeline(uint64_t start, uint64_t duration, CQXSceneNode* owner = nullptr);
  ~CQXTimeline() override;

 protected:
  // For kinds that extend the plain timeline's private part (keyframe timelines).
  explicit CQXTimeline(std::unique_ptr<CQXTimelinePriv> priv);
};

#pragma once
// The range timeline: a range start .. end of the engine clock's time that it plays forward or in
// reverse, optionally looping; the common part of the keyframe timeline CQXTimeline (QxTimeline.h),
// and on its own a timeline that drives nothing, for waits and tests. Each frame it moves its position by the elapsed
// milliseconds (the remainder below 1 ms is dropped, not carried), wraps or clamps it into the range, applies what it
// drives at the new position (nothing for the range kind; keyframe timelines write their tracks, see
// CQXRangeTimelinePriv::ApplyAt) and completes at the end of its direction.
//
// Threads: the main thread only, as CQXAbstractTimeline.

#include <cstdint>
#include <memory>

#include "animation/QxAbstractTimeline.h"

class CQXRangeTimelinePriv;

class CQXRangeTimeline : public CQXAbstractTimeline {
  QX_RTTI_SCRIPTABLE_CLASS(CQXRangeTimeline, QX_RTTI_NON_INSTANTIABLE, CQXAbstractTimeline)

 public:
  // The range 0 .. duration.
  explicit CQXRangeTimeline(uint64_t duration, CQXSceneNode* owner = nullptr);
  // The range start .. start + duration (an end past 2^64 - 1 is held there).
  CQXRangeTimeline(uint64_t start, uint64_t duration, CQXSceneNode* owner = nullptr);
  ~CQXRangeTimeline() override;

 protected:
  // For kinds that extend the range timeline's private part (keyframe timelines).
  explicit CQXRangeTimeline(std::unique_ptr<CQXRangeTimelinePriv> priv);
};

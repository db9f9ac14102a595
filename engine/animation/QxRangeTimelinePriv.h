#pragma once
// The private part of the range timeline (QxRangeTimeline.h): the per-frame advance over its range,
// looping and completion, and the two seeks. Keyframe timelines derive from it and apply their
// tracks in ApplyAt; nothing else of the advance changes for them.
//
// Threads: the main thread only.

#include <cstdint>

#include "animation/QxAbstractTimelinePriv.h"

class CQXRangeTimelinePriv : public CQXAbstractTimelinePriv {
 public:
  CQXRangeTimelinePriv(uint64_t startTime, uint64_t endTime);
  ~CQXRangeTimelinePriv() override;

  // Moves current by elapsed / 1000 ms in the current direction, wraps (Looped) or clamps it into
  // the range, applies the timeline there and, at the end of a direction without looping, stops
  // running with Paused and Completed and returns false. Does not consult the running flag.
  bool Update(uint64_t elapsedMicroseconds) override;
  // current = start + milliseconds, clamped to the range (an overflowing sum gives start), then
  // Update(0).
  void SeekToTime(uint64_t milliseconds) override;
  // fraction clamped to 0 .. 1 (NaN gives 0), then as SeekToTime with the truncated share of the
  // length, in single precision.
  void SeekToPercentage(float fraction) override;

 protected:
  // Applies what the timeline drives at time (absolute, within the range). Called once per Update,
  // before any completion signal; the range timeline drives nothing.
  virtual void ApplyAt(uint64_t time);
};

#pragma once
// The private part of the parallel group (QxParallelTimelineGroup.h), public so that other groups
// can extend it (replacing, say, only the destructor and StartForward) and hand it to the parallel
// group's protected constructor.
//
// Threads: the main thread only.

#include <cstdint>

#include "animation/QxTimelineGroupPriv.h"

class CQXParallelTimelineGroupPriv : public CQXTimelineGroupPriv {
 public:
  CQXParallelTimelineGroupPriv();
  ~CQXParallelTimelineGroupPriv() override;

  // Moves the group's time by the elapsed milliseconds (wrapping when looping), then brings every
  // child whose window holds the new time there: starting or resuming it as the time enters its
  // window. False once the group has completed.
  bool Update(uint64_t elapsedMicroseconds) override;
  // Without children nothing happens; otherwise the seek to the beginning of the direction, then
  // the common start. The children start on the next update.
  void StartForward() override;
  void StartReverse() override;
  // Seeks every child to where the group time puts it, then completes the group at the end of its
  // direction.
  void SeekToTime(uint64_t milliseconds) override;
  // end = the largest child end (offset + duration); reverse offsets follow.
  void UpdateRange() override;

  void AddTimelineWithOffset(CQXAbstractTimelinePriv* child, uint64_t offset) override;
  void RemoveTimeline(CQXAbstractTimelinePriv* child, bool unlinkChild) override;
  void RemoveAllTimelines() override;
  void RemoveTimelinesIf(const Predicate& predicate) override;
  void UpdateOffsetOfTimeline(CQXAbstractTimelinePriv* child, uint64_t offset) override;

  // offset = reference's offset + milliseconds; false (logged) when the reference is no child.
  bool RelativeOffset(const CQXAbstractTimelinePriv* reference, uint64_t milliseconds, const char* tag,
                      const char* message, uint64_t& offset) const;

 private:
  // Stops the running children and restarts those whose window holds the new time, seeks there
  // and emits Looped. False when the group is gone.
  bool Wrap();
  // At the end of its direction a group that does not loop stops running with Paused and
  // Completed. True when it completed.
  bool CompleteAtEnd();
};

#pragma once
// The frame pacer: keeps the frame loop near 60 frames a second when the display does not
// throttle it. The application marks the start of each frame and, after the buffer swap, lets the
// pacer wait out the rest of the frame period. The platform port defines the implementation and
// its factory (platform/device).
//
// Threads: one pacer belongs to the thread that runs the frame loop; WaitForFrameEnd blocks it.

#include <cstdint>
#include <memory>

class CQXVSyncHandler {
 public:
  // The frame period the pacer keeps, in microseconds.
  static constexpr uint64_t kFramePeriodUs = 16666;

  // The platform's pacer, with no frame started yet.
  static std::unique_ptr<CQXVSyncHandler> Create();

  virtual ~CQXVSyncHandler() = default;
  virtual void MarkFrameStart() = 0;
  // Sleeps out the rest of the frame that MarkFrameStart began; a late frame returns at once.
  virtual void WaitForFrameEnd() = 0;
};

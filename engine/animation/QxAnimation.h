#pragma once
// The engine's simple time-driven animation: it owns no target, counts time on the engine clock
// (QxGetFrameworkTime) and hands its listeners, once per frame, the eased fraction of its run.
// Runs may repeat (endlessly, too), alternate direction every second run, play reversed and wait
// for a start offset. Node property animations, sprites, scrolling and list items move themselves
// in the listener callbacks; keyframe timelines are a separate mechanism.
//
// Threads: the main thread only. The clock calls the animation during its time-update phase and
// the listeners are called synchronously from there. A listener may stop, restart or destroy the
// animation from inside a callback.

#include <cstdint>
#include <memory>

#include "signal/time/QxTime.h"

class CQXAnimationPriv;
class CQXTimeInterpolator;

class CQXAnimation : public CQXTime::UpdateListener {
 public:
  enum State : uint8_t { Stopped = 0, Running = 1, Paused = 2, Finished = 3 };

  // All bits set: an unset duration or start offset, an endless repeat count.
  static constexpr uint64_t kUnset = ~uint64_t{0};

  // Told about the runs of the animations it is added to; not owned by them.
  class Listener {
   public:
    virtual ~Listener() = default;
    // fraction: the eased fraction of the run, normally 0 to 1.
    virtual void OnAnimationUpdate(CQXAnimation* animation, float fraction);
    virtual void OnAnimationStart(CQXAnimation* animation);
    // The animation may be restarted or destroyed from here.
    virtual void OnAnimationEnd(CQXAnimation* animation);
  };

  // Stopped, not registered with the clock, duration unset, one run, the shared linear curve.
  CQXAnimation();
  ~CQXAnimation() override;

  // From stopped: rewinds and runs (or waits for the start offset); from paused: goes on where it
  // stood. Does nothing while running or finished (a finished animation is stopped first).
  void Start();
  // Running only: holds the position.
  void Pause();
  // Any state: rewinds, unsets the start offset and resets the curve; no listener is told.
  void Stop();
  State GetState() const;

  // Stopped or finished only; 0 counts as 1.
  void SetDuration(uint64_t milliseconds);
  uint64_t GetDuration() const;
  // Changes the length of a run while keeping the progress through all runs. Ignores 0, kUnset,
  // an endless repeat count and the finished state.
  void ChangeDuration(uint64_t milliseconds);
  // Stopped only; 0 counts as 1, kUnset repeats endlessly.
  void SetRepeatCount(uint64_t count);
  uint64_t GetRepeatCount() const;
  // Stopped only: every second run plays backwards.
  void SetAlternating(bool alternating);
  bool IsAlternating() const;
  void SetReversed(bool reversed);
  bool IsReversed() const;
  // Turns the direction around at the current point of the current run.
  void Reverse();
  // Not owned; null applies no easing.
  void SetInterpolator(CQXTimeInterpolator* interpolator);
  CQXTimeInterpolator* GetInterpolator() const;
  // Only while the start offset is unset: the elapsed time at which the first run begins.
  void SetStartTime(uint64_t milliseconds);
  // The most recent frame step in milliseconds.
  uint64_t GetLastTimeDelta() const;

  // Null is ignored; a listener added twice is called twice.
  void AddListener(Listener* listener);
  // Removes the first occurrence; a listener that is not there is ignored.
  void RemoveListener(Listener* listener);

  // Chains: a list of animations threaded through a caller's head slot, newest at the head.
  void Link(CQXAnimation** head);
  // Only for the slot the animation was linked into.
  void Unlink(CQXAnimation** head);
  CQXAnimation* GetPrevious() const;
  CQXAnimation* GetNext() const;

  void SetTag(int32_t tag);
  int32_t GetTag() const;

  // The clock's per-frame call: whole milliseconds of the elapsed microseconds.
  bool OnUpdate(uint64_t elapsedMicroseconds) override;

 private:
  // One advance by step milliseconds; true while the animation wants further frames.
  bool Update(uint64_t step);
  void Register();
  void Unregister();

  std::unique_ptr<CQXAnimationPriv> m_priv;
};

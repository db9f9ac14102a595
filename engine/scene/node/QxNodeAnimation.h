#pragma once
// What node property animations (CQXSceneNode::PropertyAnimation) and sprite playback ask of the
// time-driven animation that moves them: duration, repeat count, easing, start, stop, pause and
// direction, and progress reports to one listener. The timelines and animation subsystem implements
// it on CQXAnimation, which counts the engine clock, and installs the factory at start-up; until
// then nodes cannot animate their properties nor sprites play. Tests install a factory of their own.
//
// Threads: the main thread only, like the nodes; the factory is installed before any node animates.

#include <cstdint>
#include <memory>

class CQXTimeInterpolator;

class IQXNodeAnimation {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    // progress: the eased fraction of the run, normally 0 to 1.
    virtual void OnAnimationUpdate(float progress) = 0;
    virtual void OnAnimationStart() {}
    // The last call of a run: the listener may destroy the animation from inside it, so the
    // animation touches nothing of its own after this call returns.
    virtual void OnAnimationEnd() = 0;
  };

  enum State : int32_t { Stopped = 0, Running = 1, Paused = 2 };

  using Factory = std::unique_ptr<IQXNodeAnimation> (*)();

  // Null uninstalls.
  static void SetFactory(Factory factory);
  // A new stopped animation, or null when no factory is installed.
  static std::unique_ptr<IQXNodeAnimation> Create();

  virtual ~IQXNodeAnimation() = default;

  // Null detaches the listener.
  virtual void SetListener(Listener* listener) = 0;
  // Milliseconds; 0 counts as 1.
  virtual void SetDuration(uint64_t milliseconds) = 0;
  // Not owned; null selects the default easing of node property animations, the shared quadratic
  // ease-in-ease-out curve.
  virtual void SetInterpolator(CQXTimeInterpolator* interpolator) = 0;
  // Runs from the start, reporting progress at every clock tick until the end.
  virtual void Start() = 0;
  // Stops and rewinds without telling the listener.
  virtual void Stop() = 0;
  // Runs: 0 counts as 1, -1 (all bits set) repeats endlessly. Ignored unless stopped.
  virtual void SetRepeatCount(int32_t count) = 0;
  // Holds the progress where it stands.
  virtual void Pause() = 0;
  // Turns the direction of the run around from where it stands.
  virtual void Reverse() = 0;
  virtual void SetReversed(bool reversed) = 0;
  virtual bool IsReversed() const = 0;
  virtual State GetState() const = 0;
};

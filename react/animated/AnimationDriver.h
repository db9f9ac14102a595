#pragma once
// Animation drivers move one value node's value over time, one step per engine frame: "frames"
// plays a list of progress values at 60 entries a second, "spring" follows a damped spring's
// closed-form motion, "decay" slows a velocity down exponentially. All three repeat by
// "iterations" (-1 for ever, 0 finished at once). The manager creates, steps and ends them and
// calls their end callbacks; a driver only writes the node's value field and sets finished.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "animated/IAnimatedBridge.h"
#include "dynamic/QxDynValue.h"

namespace qx::react {

class ValueAnimatedNode;

class AnimationDriver {
 public:
  // node must not be null. Subclasses read config through their ResetConfig.
  AnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node, AnimationEndCallback endCallback);
  AnimationDriver(const AnimationDriver&) = delete;
  AnimationDriver& operator=(const AnimationDriver&) = delete;
  virtual ~AnimationDriver();

  // One frame, delta in microseconds.
  virtual void RunAnimationStep(uint64_t deltaMicroseconds) = 0;
  // Takes a new configuration; the driver keeps running with it. Raises the value library's errors
  // for a malformed config.
  virtual void ResetConfig(const qx::dyn::Value& config) = 0;

  uint64_t GetAnimationId() const { return m_animationId; }
  const std::shared_ptr<ValueAnimatedNode>& GetNode() const { return m_node; }
  const AnimationEndCallback& GetEndCallback() const { return m_endCallback; }
  bool IsFinished() const { return m_finished; }

 protected:
  uint64_t m_animationId;
  std::shared_ptr<ValueAnimatedNode> m_node;
  AnimationEndCallback m_endCallback;
  bool m_finished = false;
  bool m_started = false;
};

// "frames": {"frames": [progress...], "toValue", "iterations"}.
class FrameBasedAnimationDriver : public AnimationDriver {
 public:
  FrameBasedAnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node,
                            AnimationEndCallback endCallback, const qx::dyn::Value& config);
  void RunAnimationStep(uint64_t deltaMicroseconds) override;
  void ResetConfig(const qx::dyn::Value& config) override;

 private:
  std::vector<double> m_frames;
  double m_toValue = 0.0;
  double m_fromValue = 0.0;
  int32_t m_iterations = 1;
  int32_t m_currentIteration = 1;
  int64_t m_elapsedMicroseconds = 0;
};

// "spring": {"stiffness", "damping", "mass", "initialVelocity", "toValue", "overshootClamping",
// "restSpeedThreshold", "restDisplacementThreshold", "iterations"}.
class SpringAnimationDriver : public AnimationDriver {
 public:
  SpringAnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node, AnimationEndCallback endCallback,
                        const qx::dyn::Value& config);
  void RunAnimationStep(uint64_t deltaMicroseconds) override;
  void ResetConfig(const qx::dyn::Value& config) override;

  // Moves the spring by dt seconds (at most 0.064 s).
  void Advance(double dt);
  bool IsAtRest() const;
  bool IsOvershooting() const;

 private:
  double m_stiffness = 0.0;
  double m_initialVelocity = 0.0;
  bool m_overshootClamping = false;
  double m_position = 0.0;
  double m_velocity = 0.0;
  double m_fromValue = 0.0;
  double m_toValue = 0.0;
  double m_restSpeedThreshold = 0.0;
  double m_restDisplacementThreshold = 0.0;
  double m_time = 0.0;
  int64_t m_iterations = 1;
  int64_t m_currentIteration = 0;
  double m_startValue = 0.0;
  double m_dampingRatio = 0.0;
  double m_naturalFrequency = 0.0;
  double m_dampedFrequency = 0.0;
};

// "decay": {"velocity" (units per millisecond), "deceleration", "iterations"}.
class DecayAnimationDriver : public AnimationDriver {
 public:
  DecayAnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node, AnimationEndCallback endCallback,
                       const qx::dyn::Value& config);
  void RunAnimationStep(uint64_t deltaMicroseconds) override;
  void ResetConfig(const qx::dyn::Value& config) override;

 private:
  double m_velocity = 0.0;
  double m_deceleration = 0.0;
  double m_fromValue = 0.0;
  double m_lastValue = 0.0;
  double m_elapsedMilliseconds = 0.0;
  int64_t m_iterations = 1;
  int64_t m_currentIteration = 1;
};

}  // namespace qx::react

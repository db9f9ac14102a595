#pragma once
// "interpolation": maps its parent's value through piecewise-linear input and output ranges, with
// "extend", "clamp" or "identity" beyond either end. The parent is the node it was last attached
// to; detaching from any parent forgets it, and the node then stops updating.
//
// Threads: main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "animated/AnimatedNode.h"
#include "dynamic/QxDynValue.h"

namespace qx::react {

class InterpolationAnimatedNode : public ValueAnimatedNode {
 public:
  // Reads "inputRange", "outputRange" (arrays of numbers) and the optional "extrapolateLeft" and
  // "extrapolateRight" (strings). The input range needs two entries or more and the output range
  // at least as many; the value library's errors or std::invalid_argument otherwise.
  InterpolationAnimatedNode(uint64_t tag, const qx::dyn::Value& config);

  void OnAttachedToNode(AnimatedNode* parent) override;
  void OnDetachedFromNode(AnimatedNode* parent) override;
  // value = Interpolate(parent's value + offset); nothing without a parent.
  void Update() override;

  // The mapping; NaN (logged) over a segment whose limits are equal as floats.
  double Interpolate(double x) const;

  AnimatedNode* GetParent() const { return m_parent; }

 private:
  AnimatedNode* m_parent = nullptr;
  std::vector<double> m_inputRange;
  std::vector<double> m_outputRange;
  std::string m_extrapolateLeft;
  std::string m_extrapolateRight;
};

}  // namespace qx::react

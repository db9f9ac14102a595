#pragma once
// The "create" or "delete" configuration that fades a child in or out: the opacity of the child's
// engine node moves from one value to another over the configuration's duration on its easing
// curve, and the change completes when the opacity arrives. A child without engine node completes
// at once.
//
//   OpacityLayoutAnimation fadeIn(CQXInterpolateLinear::GetShared(), 300, 0.0f, 1.0f);
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "animated/LayoutAnimationConfig.h"

class CQXTimeInterpolator;

namespace qx::react {

class OpacityLayoutAnimation : public NoAnimationConfig {
 public:
  // interpolator: a shared curve, not owned.
  OpacityLayoutAnimation(CQXTimeInterpolator* interpolator, unsigned durationMs, float from, float to);

  void AnimateCreateOrDelete(ReactComponent* parent, uint64_t childIndex, std::function<void()> completion) override;

  CQXTimeInterpolator* GetInterpolator() const { return m_interpolator; }
  float GetFrom() const { return m_from; }
  float GetTo() const { return m_to; }

 protected:
  std::vector<AnimationType> GetAnimatedTypes() const override { return {AnimationType::Opacity}; }

 private:
  CQXTimeInterpolator* m_interpolator;
  float m_from;
  float m_to;
};

}  // namespace qx::react

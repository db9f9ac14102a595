#pragma once
// The "update" configuration that glides a view to its new layout: its engine node's x, y, width
// and height move from where they stand to the new values over the configuration's duration, on
// its easing curve (z and depth jump with nothing: they are not animated). The change's completion
// runs when the x movement ends; the other three end with it. A new change of a view still moving
// restarts its movements from where they are and runs the earlier completion at once.
//
// Threads: main thread only.

#include <functional>
#include <vector>

#include "animated/LayoutAnimationConfig.h"

class CQXTimeInterpolator;

namespace qx::react {

class UpdateLayoutAnimation : public NoAnimationConfig {
 public:
  // interpolator: a shared curve, not owned.
  UpdateLayoutAnimation(CQXTimeInterpolator* interpolator, unsigned durationMs);

  void AnimateLayoutChange(ReactComponent* view, const glm::vec3& position, const glm::vec3& size,
                           std::function<void()> completion) override;

  CQXTimeInterpolator* GetInterpolator() const { return m_interpolator; }

 protected:
  std::vector<AnimationType> GetAnimatedTypes() const override {
    return {AnimationType::PositionX, AnimationType::PositionY, AnimationType::SizeX, AnimationType::SizeY};
  }

 private:
  CQXTimeInterpolator* m_interpolator;
};

}  // namespace qx::react

#pragma once
// The "create" or "delete" configuration that grows or shrinks a child: the x and y scale of the
// child's engine node move from one pair to another over the configuration's duration on its
// easing curve, and the change completes when the x scale arrives (y ends with it). A child
// without engine node completes at once.
//
//   ScaleXYLayoutAnimation shrink(CQXInterpolateQuadEaseIn::GetShared(), glm::vec2(1.0f), glm::vec2(0.0f), 200);
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <vector>

#include "animated/LayoutAnimationConfig.h"

class CQXTimeInterpolator;

namespace qx::react {

class ScaleXYLayoutAnimation : public NoAnimationConfig {
 public:
  // interpolator: a shared curve, not owned.
  ScaleXYLayoutAnimation(CQXTimeInterpolator* interpolator, const glm::vec2& from, const glm::vec2& to,
                         unsigned durationMs);

  void AnimateCreateOrDelete(ReactComponent* parent, uint64_t childIndex, std::function<void()> completion) override;

  CQXTimeInterpolator* GetInterpolator() const { return m_interpolator; }
  const glm::vec2& GetFrom() const { return m_from; }
  const glm::vec2& GetTo() const { return m_to; }

 protected:
  std::vector<AnimationType> GetAnimatedTypes() const override {
    return {AnimationType::ScaleX, AnimationType::ScaleY};
  }

 private:
  CQXTimeInterpolator* m_interpolator;
  glm::vec2 m_from;
  glm::vec2 m_to;
};

}  // namespace qx::react

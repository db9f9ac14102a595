#include "animated/ScaleXYLayoutAnimation.h"

#include <utility>

#include "nodes/ReactComponent.h"

namespace qx::react {

ScaleXYLayoutAnimation::ScaleXYLayoutAnimation(CQXTimeInterpolator* interpolator, const glm::vec2& from,
                                               const glm::vec2& to, unsigned durationMs)
    : NoAnimationConfig(durationMs), m_interpolator(interpolator), m_from(from), m_to(to) {}

void ScaleXYLayoutAnimation::AnimateCreateOrDelete(ReactComponent* parent, uint64_t childIndex,
                                                   std::function<void()> completion) {
  ReactComponent* child = parent != nullptr ? parent->GetChild(static_cast<size_t>(childIndex)) : nullptr;
  CQXSceneNode* counterpart = child != nullptr ? child->GetCounterpart() : nullptr;
  if (counterpart == nullptr) {
    // Nothing to scale: a removed child must still go.
    NoAnimationConfig::AnimateCreateOrDelete(parent, childIndex, std::move(completion));
    return;
  }
  // The scale leaves the node's layout alone: the view keeps its place while it grows or shrinks.
  counterpart->AnimateProperty(AnimationType::ScaleX, GetDuration(), m_interpolator, m_from.x, m_to.x, false);
  counterpart->AnimateProperty(AnimationType::ScaleY, GetDuration(), m_interpolator, m_from.y, m_to.y, false);
  RegisterCompletion(counterpart, AnimationType::ScaleX, std::move(completion));
}

}  // namespace qx::react

#include "animated/OpacityLayoutAnimation.h"

#include <utility>

#include "nodes/ReactComponent.h"

namespace qx::react {

OpacityLayoutAnimation::OpacityLayoutAnimation(CQXTimeInterpolator* interpolator, unsigned durationMs, float from,
                                               float to)
    : NoAnimationConfig(durationMs), m_interpolator(interpolator), m_from(from), m_to(to) {}

void OpacityLayoutAnimation::AnimateCreateOrDelete(ReactComponent* parent, uint64_t childIndex,
                                                   std::function<void()> completion) {
  ReactComponent* child = parent != nullptr ? parent->GetChild(static_cast<size_t>(childIndex)) : nullptr;
  CQXSceneNode* counterpart = child != nullptr ? child->GetCounterpart() : nullptr;
  if (counterpart == nullptr) {
    // Nothing to fade: a removed child must still go.
    NoAnimationConfig::AnimateCreateOrDelete(parent, childIndex, std::move(completion));
    return;
  }
  counterpart->AnimateProperty(AnimationType::Opacity, GetDuration(), m_interpolator, m_from, m_to, false);
  RegisterCompletion(counterpart, AnimationType::Opacity, std::move(completion));
}

}  // namespace qx::react

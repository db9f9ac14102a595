/*
 * Fades a child by handing the opacity animation to its engine node and tying the completion to
 * that same animation.
 */
#include "animated/OpacityLayoutAnimation.h"

#include <utility>

#include "component/ReactComponent.h"

namespace qx::react {

OpacityLayoutAnimation::OpacityLayoutAnimation(CQXTimeInterpolator* interpolator, unsigned durationMs, float from,
                                               float to)
    : NoAnimationConfig(durationMs), m_interpolator(interpolator), m_from(from), m_to(to) {}

void OpacityLayoutAnimation::AnimateCreateOrDelete(ReactComponent* parent, uint64_t childIndex,
                                                   std::function<void()> completion) {
  CQXSceneNode* counterpart = ChildViewOrCompleteAtOnce(parent, childIndex, completion);
  // No engine node to fade: the helper has already dealt with the completion, so it must not be
  // used again here.
  if (counterpart == nullptr) return;
  counterpart->AnimateProperty(AnimationType::Opacity, GetDuration(), m_interpolator, m_from, m_to, false);
  RegisterCompletion(counterpart, AnimationType::Opacity, std::move(completion));
}

}  // namespace qx::react

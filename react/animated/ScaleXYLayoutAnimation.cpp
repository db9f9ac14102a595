/*
 * Scales a child by running two engine animations, one per axis, with the same duration and curve,
 * and lets one of them stand for both when reporting the end.
 */
#include "animated/ScaleXYLayoutAnimation.h"

#include <utility>

#include "component/ReactComponent.h"

namespace qx::react {

ScaleXYLayoutAnimation::ScaleXYLayoutAnimation(CQXTimeInterpolator* interpolator, const glm::vec2& from,
                                               const glm::vec2& to, unsigned durationMs)
    : NoAnimationConfig(durationMs), m_interpolator(interpolator), m_from(from), m_to(to) {}

void ScaleXYLayoutAnimation::AnimateCreateOrDelete(ReactComponent* parent, uint64_t childIndex,
                                                   std::function<void()> completion) {
  CQXSceneNode* counterpart = ChildViewOrCompleteAtOnce(parent, childIndex, completion);
  // Without an engine node the completion was already handled by the helper.
  if (counterpart == nullptr) return;
  // The scale leaves the node's layout alone: the view keeps its place while it grows or shrinks.
  counterpart->AnimateProperty(AnimationType::ScaleX, GetDuration(), m_interpolator, m_from.x, m_to.x, false);
  counterpart->AnimateProperty(AnimationType::ScaleY, GetDuration(), m_interpolator, m_from.y, m_to.y, false);
  // Tied to one axis only, so the completion is registered once and not once for each axis.
  RegisterCompletion(counterpart, AnimationType::ScaleX, std::move(completion));
}

}  // namespace qx::react

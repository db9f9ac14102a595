/*
 * Reads the engine node's present position and size, pairs them with the new layout in a small
 * table, and starts one animation per row.
 */
#include "animated/UpdateLayoutAnimation.h"

#include <utility>

#include "component/ReactComponent.h"

namespace qx::react {

UpdateLayoutAnimation::UpdateLayoutAnimation(CQXTimeInterpolator* interpolator, unsigned durationMs)
    : NoAnimationConfig(durationMs), m_interpolator(interpolator) {}

void UpdateLayoutAnimation::AnimateLayoutChange(ReactComponent* view, const glm::vec3& position, const glm::vec3& size,
                                                std::function<void()> completion) {
  CQXSceneNode* counterpart = view != nullptr ? view->GetCounterpart() : nullptr;
  // Without a view or an engine node nothing moves, and the completion is not registered.
  if (counterpart == nullptr) return;
  const glm::vec3 currentPosition = counterpart->GetPosition();
  const glm::vec3 currentSize = counterpart->GetSize();
  // Moving x from 10 to 50 gives {PositionX, 10, 50}. An unchanged x still gets a row, so the
  // completion has a movement to wait for. The types must match GetAnimatedTypes.
  const struct {
    AnimationType type;
    float from;
    float to;
  } movements[] = {
      {AnimationType::PositionX, currentPosition.x, position.x},
      {AnimationType::PositionY, currentPosition.y, position.y},
      {AnimationType::SizeX, currentSize.x, size.x},
      {AnimationType::SizeY, currentSize.y, size.y},
  };
  for (const auto& movement : movements) {
    counterpart->AnimateProperty(movement.type, GetDuration(), m_interpolator, movement.from, movement.to, true);
  }
  RegisterCompletion(counterpart, AnimationType::PositionX, std::move(completion));
}

}  // namespace qx::react

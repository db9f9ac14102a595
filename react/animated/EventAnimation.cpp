#include "animated/EventAnimation.h"

#include <utility>

#include "animated/AnimatedNode.h"
#include "nodes/Event.h"

namespace qx::react {

EventAnimation::EventAnimation(std::shared_ptr<ValueAnimatedNode> node, qx::dyn::Value eventPath)
    : m_node(std::move(node)), m_eventPath(std::move(eventPath)) {}

EventAnimation::~EventAnimation() = default;

void EventAnimation::UpdateWithEvent(const Event&) {
  // SKELETON
}

uint64_t EventAnimation::GetAnimatedValueTag() const {
  return 0;  // SKELETON
}

}  // namespace qx::react

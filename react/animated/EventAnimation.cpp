#include "animated/EventAnimation.h"

#include <utility>

#include "animated/AnimatedNode.h"
#include "component/events/Event.h"
#include "dynamic/QxDynErrors.h"

namespace qx::react {

EventAnimation::EventAnimation(std::shared_ptr<ValueAnimatedNode> node, qx::dyn::Value eventPath)
    : m_node(std::move(node)), m_eventPath(std::move(eventPath)) {
  // Checked here so that a binding whose path is not a list is refused when it is made, not at
  // every event.
  if (!m_eventPath.isArray()) throw qx::dyn::TypeError("array", m_eventPath.type());
}

EventAnimation::~EventAnimation() = default;

bool EventAnimation::UpdateWithEvent(const Event& event) {
  const qx::dyn::Value arguments = event.GetArguments("");
  // Events that carry no payload (only target and name) have nothing to read.
  if (!arguments.isArray() || arguments.size() < 3) return false;
  const qx::dyn::Value* current = &arguments[2];
  for (const qx::dyn::Value& step : m_eventPath) {
    if (current->isObject()) {
      current = &(*current)[qx::dyn::KeyRef(step)];
    } else if (current->isArray()) {
      current = &current->at(qx::dyn::KeyRef(step));
    } else {
      throw qx::dyn::TypeError("object/array", current->type());
    }
  }
  m_node->SetRawValue(current->asDouble());
  return true;
}

uint64_t EventAnimation::GetAnimatedValueTag() const { return m_node->GetTag(); }

}  // namespace qx::react

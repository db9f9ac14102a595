/*
 * Holds what the event kinds share: the target, the JavaScript module and method names, and the
 * rule for dropping queued events. The target is kept through its proxy and looked up anew on each
 * call, so an event can outlive its node. InputEvent adds a stored name and payload and sends both
 * with the tag.
 */
#include "component/events/Event.h"

#include <limits>
#include <utility>

#include "component/ReactComponent.h"

namespace qx::react {

Event::Event(ReactComponent* target) : m_target(target != nullptr ? target->GetProxy() : nullptr) {}

Event::~Event() = default;

const std::string& Event::GetModuleName() const { return EventEmitterModuleName(); }

const std::string& Event::GetMethodName() const { return ReceiveEventMethodName(); }

std::optional<Event::SupersedingKey> Event::GetSupersedingKey() const { return std::nullopt; }

bool Event::IsSupersededBy(const Event& later) const {
  const std::optional<SupersedingKey> key = GetSupersedingKey();
  // Two empty optionals compare equal, so without the has_value test events that carry no key
  // would supersede each other.
  return key.has_value() && key == later.GetSupersedingKey();
}

ReactComponent* Event::GetTargetNode() const { return m_target ? m_target->GetNode() : nullptr; }

uint64_t Event::GetTargetTag() const {
  const ReactComponent* node = GetTargetNode();
  // The largest uint64_t, 18446744073709551615, is -1 read as unsigned.
  return node != nullptr ? node->GetTag() : std::numeric_limits<uint64_t>::max();
}

const std::string& Event::EventEmitterModuleName() {
  static const std::string name = "RCTEventEmitter";
  return name;
}

const std::string& Event::ReceiveEventMethodName() {
  static const std::string name = "receiveEvent";
  return name;
}

const std::string& Event::ReceiveTouchesMethodName() {
  static const std::string name = "receiveTouches";
  return name;
}

InputEvent::InputEvent(ReactComponent* target, std::string&& name, qx::dyn::Value&& payload)
    : Event(target), m_name(std::move(name)), m_payload(std::move(payload)) {}

qx::dyn::Value InputEvent::GetArguments(const std::string& /*prefix*/) const {
  // The name goes as the node declared it: direct events carry their own full name.
  return qx::dyn::Value::makeArray(GetTargetTag(), m_name, m_payload);
}

}  // namespace qx::react

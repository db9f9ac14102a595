/*
 * Builds the arguments of a one-pointer touch and tells which queued touches may replace one
 * another. Name, method and payload all derive from the fields set at construction, so they stay
 * the same however late they are read.
 */
#include "component/events/TouchEvent.h"

#include <array>

#include "component/events/IndexedEventName.h"

namespace qx::react {

namespace {
// Moves come first, not starts: the order follows kTouchMove = 0 to kTouchCancel = 3.
const std::array<std::string, 4> kTouchEventNames = {"TouchMove", "TouchStart", "TouchEnd", "TouchCancel"};
}  // namespace

TouchEvent::TouchEvent(size_t nameIndex, ReactComponent* target, int32_t pageX, int32_t pageY, uint64_t timestamp)
    : Event(target), m_nameIndex(nameIndex), m_pageX(pageX), m_pageY(pageY), m_timestamp(timestamp) {}

const std::string& TouchEvent::GetEventName() const {
  return GetIndexedEventName(kTouchEventNames, m_nameIndex, "TouchEvent");
}

const std::string& TouchEvent::GetMethodName() const { return ReceiveTouchesMethodName(); }

qx::dyn::Value TouchEvent::GetArguments(const std::string& prefix) const {
  using qx::dyn::Value;
  Value touch = Value::makeObject({
      {"identifier", 0},
      {"locationX", 1},
      {"locationY", 1},
      {"pageX", m_pageX},
      {"pageY", m_pageY},
      {"timestamp", m_timestamp},
      {"target", GetTargetTag()},
  });
  // The last array lists the changed touches by their index in the second one; with a single touch
  // that is 0.
  return Value::makeArray(prefix + GetEventName(), Value::makeArray(std::move(touch)), Value::makeArray(0));
}

std::optional<Event::SupersedingKey> TouchEvent::GetSupersedingKey() const {
  // Only moves collapse: a start or an end must always reach JavaScript.
  static const char s_touchMoveKind = 0;
  if (m_nameIndex != kTouchMove) return std::nullopt;
  // The static's address marks the kind, not its value, so all moves share it and only the
  // timestamp tells their keys apart.
  return SupersedingKey{&s_touchMoveKind, m_timestamp};
}

}  // namespace qx::react

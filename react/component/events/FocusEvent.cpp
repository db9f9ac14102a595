/*
 * Names a focus change by index and sends it with the target's tag: index 1 with prefix "top"
 * gives "topBlur".
 */
#include "component/events/FocusEvent.h"

#include <array>

#include "component/events/IndexedEventName.h"

namespace qx::react {

namespace {
// The order must match kFocus (0) and kBlur (1).
const std::array<std::string, 2> kFocusEventNames = {"Focus", "Blur"};
}  // namespace

FocusEvent::FocusEvent(size_t nameIndex, ReactComponent* target) : Event(target), m_nameIndex(nameIndex) {}

const std::string& FocusEvent::GetEventName() const {
  return GetIndexedEventName(kFocusEventNames, m_nameIndex, "FocusEvent");
}

qx::dyn::Value FocusEvent::GetArguments(const std::string& prefix) const {
  return qx::dyn::Value::makeArray(GetTargetTag(), prefix + GetEventName());
}

}  // namespace qx::react

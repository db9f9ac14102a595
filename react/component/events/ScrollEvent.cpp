/*
 * Turns a set of scroll metrics and a name index into the arguments JavaScript receives. The
 * constructor copies the metrics, so a payload built later still shows the values from
 * construction time. The name is looked up again on each call, in a table shared by all instances.
 */
#include "component/events/ScrollEvent.h"

#include <array>

#include "component/events/IndexedEventName.h"

namespace qx::react {

namespace {
// The order must match the index constants of the class: kScrollEndDrag is 2 and picks
// "ScrollEndDrag".
const std::array<std::string, 5> kScrollEventNames = {"Scroll", "ScrollBeginDrag", "ScrollEndDrag",
                                                      "MomentumScrollBegin", "MomentumScrollEnd"};
}  // namespace

ScrollEvent::ScrollEvent(size_t nameIndex, ReactComponent* target, const ScrollEventInfo& info)
    : Event(target), m_nameIndex(nameIndex), m_info(info) {}

const std::string& ScrollEvent::GetEventName() const {
  return GetIndexedEventName(kScrollEventNames, m_nameIndex, "ScrollEvent");
}

qx::dyn::Value ScrollEvent::GetArguments(const std::string& prefix) const {
  using qx::dyn::Value;
  Value payload = Value::makeObject({
      {"contentOffset", Value::makeObject({{"x", m_info.contentOffsetX}, {"y", m_info.contentOffsetY}})},
      {"contentInset", Value::makeObject({{"top", m_info.insetTop},
                                          {"left", m_info.insetLeft},
                                          {"bottom", m_info.insetBottom},
                                          {"right", m_info.insetRight}})},
      {"contentSize", Value::makeObject({{"width", m_info.contentWidth}, {"height", m_info.contentHeight}})},
      {"layoutMeasurement", Value::makeObject({{"width", m_info.layoutWidth}, {"height", m_info.layoutHeight}})},
      {"zoomScale", m_info.zoomScale},
  });
  // With the prefix "top" and index 0 the second element is "topScroll".
  return Value::makeArray(GetTargetTag(), prefix + GetEventName(), std::move(payload));
}

}  // namespace qx::react

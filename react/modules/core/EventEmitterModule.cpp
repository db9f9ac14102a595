/*
 * Guards the way from a module to JavaScript with a sorted list of event names, which both sending
 * and listening consult. SetSupportedEvents must therefore run before either, since an empty list
 * refuses every name.
 */
#include "modules/core/EventEmitterModule.h"

#include <algorithm>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"

namespace qx::react {

namespace {

constexpr const char* kEventEmitterTag = "EventEmitterModule";
constexpr const char* kEventEmitterAssertionFailed = "Assertion failed";

}  // namespace

void EventEmitterModule::SetSupportedEvents(std::vector<std::string> names) {
  m_supportedEvents = std::move(names);
  // IsSupportedEvent uses a binary search, which gives right answers only on a sorted list.
  std::sort(m_supportedEvents.begin(), m_supportedEvents.end());
}

bool EventEmitterModule::IsSupportedEvent(const std::string& name) const {
  return std::binary_search(m_supportedEvents.begin(), m_supportedEvents.end(), name);
}

void EventEmitterModule::EmitEvent(const std::string& name, qx::dyn::Value payload) {
  if (!IsSupportedEvent(name)) {
    QX_LOG(kEventEmitterTag, CQXLogSeverity::Error, "%s: Could not emit event; %s is not a supported event",
           kEventEmitterAssertionFailed, name.c_str());
    return;
  }
  IBridge* bridge = GetBridge();
  // A module without a bridge drops the event silently.
  if (bridge == nullptr) return;
  bridge->CallJSFunction("RCTDeviceEventEmitter", "emit", qx::dyn::Value::makeArray(name, std::move(payload)));
}

void EventEmitterModule::addListener(std::string eventName) {
  if (!IsSupportedEvent(eventName)) {
    QX_LOG(kEventEmitterTag, CQXLogSeverity::Error, "%s: Could not add listener; %s is not a supported event",
           kEventEmitterAssertionFailed, eventName.c_str());
    return;
  }
  // A refused name returns earlier and is not counted; a second listener raises the count to 2 and
  // starts nothing again.
  if (++m_listenerCount == 1) StartObserving();
}

void EventEmitterModule::removeListeners(uint32_t count) {
  // The count is unsigned, so it is held at 0 instead of wrapping: 2 listeners less 5 gives 0.
  m_listenerCount = m_listenerCount < count ? 0 : m_listenerCount - count;
  if (m_listenerCount == 0) StopObserving();
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(EventEmitterModule, addListener);
QX_REACT_METHOD(EventEmitterModule, removeListeners);

}  // namespace qx::react

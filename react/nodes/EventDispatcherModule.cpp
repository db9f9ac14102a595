/*
 * Collects events in a queue and passes them on when DispatchQueuedEvents walks it. An event goes
 * first to the registered listeners and then to JavaScript through the bridge, unless a later one
 * supersedes it or its target is null or refuses it. DispatchEvent only queues, so nothing leaves
 * before the walk.
 */
#include "nodes/EventDispatcherModule.h"

#include <algorithm>

#include "foundation/diagnostics/QxLog.h"
#include "modules/IBridge.h"
#include "nodes/Event.h"
#include "nodes/ReactComponent.h"

namespace qx::react {

namespace {

constexpr const char* kEventDispatcherTag = "EventDispatcherModule";

}  // namespace

EventDispatcherModule::EventDispatcherModule() = default;
EventDispatcherModule::~EventDispatcherModule() = default;

const std::string& EventDispatcherModule::GetStaticName() {
  static const std::string NAME = "EventDispatcher";
  return NAME;
}

const std::string& EventDispatcherModule::GetEventNamePrefix() {
  static const std::string PREFIX = "top";
  return PREFIX;
}

// The event must not be null: the walk dereferences each entry.
void EventDispatcherModule::DispatchEvent(std::unique_ptr<Event> event) { m_queue.push_back(std::move(event)); }

void EventDispatcherModule::AddListener(Listener* listener) {
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
    m_listeners.push_back(listener);
  }
}

void EventDispatcherModule::RemoveListener(Listener* listener) { std::erase(m_listeners, listener); }

void EventDispatcherModule::DispatchQueuedEvents() {
  // Listeners may queue further events while the walk runs, which moves the queue's storage but
  // not the events themselves: positions index the queue, references point at events.
  for (size_t i = 0; i < m_queue.size(); ++i) {
    const Event& event = *m_queue[i];
    bool superseded = false;
    // Only later entries count, including those listeners have queued so far. With A1, B, A2
    // queued and A2 superseding A1, A1 is dropped and B goes out before A2.
    for (size_t later = i + 1; later < m_queue.size() && !superseded; ++later) {
      superseded = event.IsSupersededBy(*m_queue[later]);
    }
    if (superseded) continue;
    ReactComponent* target = event.GetTargetNode();
    if (target == nullptr || !target->AcceptsEvent(event)) continue;

    for (size_t listener = 0; listener < m_listeners.size(); ++listener) {
      m_listeners[listener]->OnEventDispatched(event);
    }
    QxLog("", "", 0, kEventDispatcherTag, CQXLogSeverity::Debug, "JS Event '%s' Registered For Target %llu",
          event.GetEventName().c_str(), static_cast<unsigned long long>(event.GetTargetTag()));
    if (IBridge* bridge = GetBridge()) {
      bridge->CallJSFunction(event.GetModuleName(), event.GetMethodName(), event.GetArguments(GetEventNamePrefix()));
    }
  }
  // Cleared only after the walk, whose indices and event reference need the entries in place.
  m_queue.clear();
}

}  // namespace qx::react

#include "component/events/EventDispatcherModule.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "component/ReactComponent.h"
#include "component/events/Event.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"

namespace qx::react {

namespace {

constexpr const char* kEventDispatcherTag = "EventDispatcherModule";

struct SupersedingKeyHash {
  size_t operator()(const Event::SupersedingKey& key) const {
    return std::hash<const void*>()(key.kind) ^ (std::hash<uint64_t>()(key.value) * 0x9E3779B97F4A7C15ull);
  }
};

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
  // An event is superseded when a later one has its key: how many events from the current one on
  // carry each key, counted as far as the queue reached so far.
  std::unordered_map<Event::SupersedingKey, size_t, SupersedingKeyHash> keysAhead;
  size_t counted = 0;
  for (size_t i = 0; i < m_queue.size(); ++i) {
    for (; counted < m_queue.size(); ++counted) {
      if (std::optional<Event::SupersedingKey> key = m_queue[counted]->GetSupersedingKey()) ++keysAhead[*key];
    }
    const Event& event = *m_queue[i];
    if (std::optional<Event::SupersedingKey> key = event.GetSupersedingKey()) {
      if (--keysAhead[*key] > 0) continue;
    }
    ReactComponent* target = event.GetTargetNode();
    if (target == nullptr || !target->AcceptsEvent(event)) continue;

    for (size_t listener = 0; listener < m_listeners.size(); ++listener) {
      m_listeners[listener]->OnEventDispatched(event);
    }
    QX_LOG(kEventDispatcherTag, CQXLogSeverity::Debug, "JS Event '%s' Registered For Target %llu",
           event.GetEventName().c_str(), static_cast<unsigned long long>(event.GetTargetTag()));
    if (IBridge* bridge = GetBridge()) {
      bridge->CallJSFunction(event.GetModuleName(), event.GetMethodName(), event.GetArguments(GetEventNamePrefix()));
    }
  }
  m_queue.clear();
}

}  // namespace qx::react

#include "nodes/EventDispatcherModule.h"

#include "nodes/Event.h"

namespace qx::react {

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

void EventDispatcherModule::DispatchEvent(std::unique_ptr<Event> event) {
  m_queue.push_back(std::move(event));  // SKELETON
}

void EventDispatcherModule::AddListener(Listener* /*listener*/) {
  // SKELETON
}

void EventDispatcherModule::RemoveListener(Listener* /*listener*/) {
  // SKELETON
}

void EventDispatcherModule::DispatchQueuedEvents() {
  m_queue.clear();  // SKELETON
}

}  // namespace qx::react

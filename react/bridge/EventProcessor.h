#pragma once
// Turns the engine's focus changes and pointer actions on React nodes into React events.
//
// It takes engine events whose target has already been mapped to a shadow node. Focus in and out
// become "Focus" and "Blur"; a pointer pressed on a node makes it the touch target, and the moves
// and the release that follow go to that node wherever the pointer is then ("TouchStart",
// "TouchMove", "TouchEnd"). Events go to the queue of the event-dispatcher module; until the host
// has one, they are dropped.
//
// Threads: main thread only.

#include <memory>

class CQXEvent;

namespace qx::react {

class Event;
class EventDispatcherModule;
class ReactComponent;
class ReactComponentProxy;

class EventProcessor {
 public:
  EventProcessor() = default;
  EventProcessor(const EventProcessor&) = delete;
  EventProcessor& operator=(const EventProcessor&) = delete;

  // True when the event became a React event or was otherwise consumed. Key events are left to
  // others silently; types without a React meaning are logged at DEBUG under "EventProcessor".
  // event and target must not be null.
  bool Process(CQXEvent* event, ReactComponent* target);

  // The queue events go to from now on; null drops them. The module must outlive its use here:
  // the host clears it before the module goes.
  void SetEventDispatcher(EventDispatcherModule* dispatcher) { m_dispatcher = dispatcher; }
  EventDispatcherModule* GetEventDispatcher() const { return m_dispatcher; }

 private:
  bool ProcessAction(CQXEvent* event, ReactComponent* target);
  void Dispatch(std::unique_ptr<Event> event);

  EventDispatcherModule* m_dispatcher = nullptr;
  // The node the pointer went down on, until it comes up; reads null once the node is gone.
  std::shared_ptr<ReactComponentProxy> m_touchTarget;
};

}  // namespace qx::react

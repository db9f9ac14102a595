#pragma once
// The "EventDispatcher" module: the queue through which user-interface events (focus and blur,
// touches, scrolling, the direct events nodes raise) reach JavaScript. Producers only queue;
// once per bridge update, on the main thread, DispatchQueuedEvents delivers the queue: it drops
// events a later queued event supersedes, events whose target is gone and events the target
// refuses, lets its listeners see every event it delivers, and calls the JavaScript module and
// method each event names with the event's arguments (prefix "top"). The module exports no
// methods and no constants; the bridge creates one per start through its own factory.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class Event;

class EventDispatcherModule : public NativeModule<EventDispatcherModule>, public CQXSignalHandler {
 public:
  // Sees every event just before it goes to JavaScript. Not owned by the dispatcher.
  class Listener {
   public:
    virtual void OnEventDispatched(const Event& event) = 0;

   protected:
    ~Listener() = default;
  };

  EventDispatcherModule();
  // Destroys the events still queued without delivering them.
  ~EventDispatcherModule() override;

  static const std::string& GetStaticName();
  // The prefix turning an event named "Focus" into the JavaScript name "topFocus".
  static const std::string& GetEventNamePrefix();

  // Queues the event; nothing is checked or sent yet.
  void DispatchEvent(std::unique_ptr<Event> event);
  // Appends unless already listed.
  void AddListener(Listener* listener);
  // Removes every occurrence; the others keep their order.
  void RemoveListener(Listener* listener);
  // Delivers and empties the queue. Events queued during the walk (by a listener) are delivered
  // in the same call, after the others.
  void DispatchQueuedEvents();

  size_t GetQueuedEventCount() const { return m_queue.size(); }
  const std::vector<Listener*>& GetListeners() const { return m_listeners; }

 private:
  std::vector<std::unique_ptr<Event>> m_queue;
  std::vector<Listener*> m_listeners;
};

}  // namespace qx::react

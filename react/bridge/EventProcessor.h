#pragma once
// Turns the engine's focus changes and pointer actions on React nodes into React events.
//
// It takes engine events whose target has already been mapped to a shadow node. Focus in and out
// become "Focus" and "Blur"; a pointer pressed on a node makes it the touch target, and the moves
// and the release that follow go to that node wherever the pointer is then ("TouchStart",
// "TouchMove", "TouchEnd"). Events leave through IBridge::DispatchEvent.
//
// Threads: main thread only.

#include <memory>

class CQXEvent;

namespace qx::react {

class IBridge;
class ReactComponent;
class ReactComponentProxy;

class EventProcessor {
 public:
  // bridge must outlive the processor.
  explicit EventProcessor(IBridge* bridge);
  EventProcessor(const EventProcessor&) = delete;
  EventProcessor& operator=(const EventProcessor&) = delete;

  // True when the event became a React event or was otherwise consumed. Key events are left to
  // others silently; types without a React meaning are logged at DEBUG under "EventProcessor".
  // event and target must not be null.
  bool Process(CQXEvent* event, ReactComponent* target);

 private:
  bool ProcessAction(CQXEvent* event, ReactComponent* target);

  IBridge* m_bridge;
  // The node the pointer went down on, until it comes up; reads null once the node is gone.
  std::shared_ptr<ReactComponentProxy> m_touchTarget;
};

}  // namespace qx::react

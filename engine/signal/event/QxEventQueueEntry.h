#pragma once
// One event in a dispatcher's queue and where it goes. The dispatcher makes (and recycles) an
// entry for each posted event, except for queued signal deliveries, whose event carries its own,
// so that a delivery is one allocation and one memory area for the consumer to fetch.
//
// Threads: filled by the posting thread, then the dispatcher's under its queue lock.

#include <memory>

#include "signal/event/QxPriorityQueue.h"

class CQXEvent;
class CQXEventHandler;
class CQXEventHandlerProxy;

struct CQXEventQueueEntry : CQXPriorityQueueLink {
  // The entry is a member of its event, a CQXSignalBaseEmitEvent for the dispatcher's signal-emit
  // handler, and goes with it; otherwise it is a CQXEventQueueProxyEntry of its own. First, where
  // it takes up the link's padding: the smaller a delivery, the less memory crosses threads.
  bool embedded = false;
  // Owned while queued.
  CQXEvent* event = nullptr;

  // Destroys the event and the entry (the entry with the event when embedded).
  static void Dispose(CQXEventQueueEntry* entry);
};

// The entry the dispatcher makes for a posted event.
struct CQXEventQueueProxyEntry : CQXEventQueueEntry {
  // One of the dispatcher's built-in handlers, which live as long as it does, so no shared proxy
  // is copied for the engine's most frequent posts; else another handler through its proxy; the
  // dispatcher's own handlers when neither is set.
  CQXEventHandler* builtIn = nullptr;
  std::shared_ptr<CQXEventHandlerProxy> proxy;
};

#pragma once
// The engine's event loop: a priority queue of owned events, each addressed to one handler or to
// the dispatcher's own handlers, dispatched on the thread that owns the dispatcher.
//
// A dispatcher is processed either by its own loop (Start on the owning thread until Stop, as the
// event-dispatcher threads do) or by polling (ProcessEvents once per frame, as the application
// does on the main thread). A process-wide registry maps threads to their dispatchers and keeps
// the default (application) and draw dispatchers; signal emission and deferred deletion find the
// dispatcher of an object's thread through it.
//
// Ownership: a dispatcher lives in a std::shared_ptr (dispatching hands a shared reference to the
// handlers; a dispatcher that is not shared gives them an empty one, and Start refuses to run).
// Every event is destroyed by the dispatcher after it was dispatched or removed, never while the
// queue is locked, so an event's destructor may post to the same dispatcher.
//
// Threads: posting, counting, removing, the lists and the registry: any thread. Processing, Start
// and DispatchEvent: the owning thread only. Stop: any other thread. Handlers, filters and
// listeners run without the queue lock but under their list's lock, so they must not add to or
// remove from the list of the same dispatcher that is calling them; Start registers and tells the
// started and stopped notifications with the queue locked, so those two must not post to it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/object/QxScriptable.h"
#include "signal/event/QxEvent.h"
#include "signal/event/QxPriorityQueue.h"
#include "signal/signal/QxSignalHandler.h"

class CQXEventFilter;
class CQXEventHandler;
class CQXEventHandlerProxy;
class CQXEventDispatcherPriv;
class CQXSignalBaseEmitEvent;

class CQXEventDispatcher : public CQXSignalHandler,
                           public std::enable_shared_from_this<CQXEventDispatcher>,
                           public CQXScriptableObject {
 public:
  // Told about the dispatcher's activity, on the thread that causes it.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnDispatcherStarted(const std::shared_ptr<CQXEventDispatcher>&) {}
    virtual void OnDispatcherStopped(const std::shared_ptr<CQXEventDispatcher>&) {}
    virtual void OnBeforeDispatch(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*) {}
    virtual void OnAfterDispatch(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*) {}
    // A dispatcher filter consumed the event before its handler.
    virtual void OnPreFilteredByDispatcher(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventFilter*) {}
    // A filter of the handler consumed the event before the handler.
    virtual void OnPreFilteredByHandler(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventFilter*,
                                        CQXEventHandler*) {}
    virtual void OnHandled(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventHandler*) {}
    // A filter of the handler consumed the event after the handler declined it.
    virtual void OnPostFilteredByHandler(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventFilter*,
                                         CQXEventHandler*) {}
    // A dispatcher filter consumed the event after the handler declined it.
    virtual void OnPostFilteredByDispatcher(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventFilter*) {}
  };

  using Priority = EQXPriorityQueuePriority;
  // Priorities the engine uses.
  static constexpr Priority kSignalEmitPriority = 0;
  static constexpr Priority kDeferredDeletionPriority = 2;

  // Called for each queued item with the dispatcher, the event, the item's handler (null when
  // none or destroyed) and its priority; true removes the item.
  using QueuedEventPredicate =
      std::function<bool(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventHandler*, Priority)>;

  CQXEventDispatcher();
  // Destroys every queued event undispatched.
  ~CQXEventDispatcher() override;
  CQXEventDispatcher(const CQXEventDispatcher&) = delete;
  CQXEventDispatcher& operator=(const CQXEventDispatcher&) = delete;

  // Takes the event (false for an empty one) and queues it for handler (null: the dispatcher's
  // own handlers), behind the items of equal priority or with ahead in front of them.
  bool PostEvent(std::unique_ptr<CQXEvent>& event, CQXEventHandler* handler, Priority priority, bool ahead = false);
  bool PostEvent(std::unique_ptr<CQXEvent>& event, Priority priority, bool ahead = false);
  // PostEvent behind equals, after destroying every queued event of the same type.
  bool PostEventReplacingSameType(std::unique_ptr<CQXEvent>& event, CQXEventHandler* handler, Priority priority);

  // Dispatches what is queued at the moment of the call (items posted meanwhile wait for the next
  // call); true when any was handled.
  bool ProcessEvents();
  // As ProcessEvents, but stops taking items once more than budget microseconds have passed (one
  // is always taken); the rest go back in front of lower priorities.
  bool ProcessEventsWithinTime(uint64_t budgetUs);
  // Dispatches the front item only; false when the queue is empty.
  bool ProcessNextEvent();
  // Dispatches the queued items of the listed types in queue order; the others stay.
  bool ProcessEventsOfType(CQXEvent::Type type);
  bool ProcessEventsOfType(const std::vector<CQXEvent::Type>& types);
  bool ProcessEventsOfType(const CQXEvent::Type* types, size_t count);
  // Dispatches at once on the calling thread; the event stays the caller's.
  bool DispatchEvent(CQXEvent& event, CQXEventHandler* handler);
  // Dispatches to the dispatcher's own handlers and destroys the event.
  bool DispatchEvent(std::unique_ptr<CQXEvent>&& event);

  // Runs the loop on the calling thread until Stop; registers the dispatcher for the thread
  // meanwhile. False (with a warning) when it already runs.
  bool Start();
  // Ends the loop; with drain first lets the queue empty (while the loop runs), with wait returns
  // once the loop has left. True once stopped. Items still queued stay queued.
  bool Stop(bool wait, bool drain);
  // False at once when something is queued; with timeoutMs 0 waits until something is, else
  // answers whether the queue is still empty after waiting up to timeoutMs.
  bool WaitForEvents(uint64_t timeoutMs);
  // Returns once the loop runs.
  void WaitUntilStarted();

  // Called after a post that ends an empty spell of the queue, with the queue locked, so it must
  // not block or use this dispatcher: on the posting thread, or for a queued signal delivery on
  // whichever thread looks at the queue first. A loop that also sleeps on other
  // sources (the program's Wayland loop) wakes itself with it: a queue that is not empty already
  // has a wake-up on its way. An empty hook removes it.
  void SetPostHook(std::function<void()> hook);

  size_t GetQueuedEventCount() const;
  // Destroys every queued event undispatched.
  void ClearEvents();
  void RemoveQueuedEventsIf(const QueuedEventPredicate& predicate);

  // The dispatcher's own handlers receive events posted without a handler, in the order added.
  bool AddEventHandler(CQXEventHandler* handler);
  // Removes the handler and every queued item addressed to it; false when it was not added (no
  // queued item is removed when no handler was ever added).
  bool RemoveEventsFor(CQXEventHandler* handler);
  bool AddEventFilter(CQXEventFilter* filter);
  bool RemoveEventFilter(CQXEventFilter* filter);
  bool AddListener(Listener* listener);
  bool RemoveListener(Listener* listener);

  // The built-in handlers that producers address their events to.
  CQXEventHandler* GetSignalEmitEventHandler() const;
  CQXEventHandler* GetDeferredDeletionEventHandler() const;
  CQXEventHandler* GetTaskEventHandler() const;

  // Told by a handler's filter walk (CQXEventHandler).
  void NotifyPreFilteredByHandler(CQXEvent* event, CQXEventFilter* filter, CQXEventHandler* handler);
  void NotifyPostFilteredByHandler(CQXEvent* event, CQXEventFilter* filter, CQXEventHandler* handler);

  // The registry. Every getter answers a copy taken under the registry lock.
  static std::shared_ptr<CQXEventDispatcher> GetDispatcherForThread(const CQXThread::ThreadId& threadId);
  // An empty dispatcher removes the thread's entry. Registering the default dispatcher records the
  // thread as the default dispatcher's thread.
  static void RegisterDispatcher(const CQXThread::ThreadId& threadId,
                                 const std::shared_ptr<CQXEventDispatcher>& dispatcher);
  static void UnregisterDispatcher(const CQXThread::ThreadId& threadId);
  static std::shared_ptr<CQXEventDispatcher> GetDefaultDispatcher();
  // Leaves the default dispatcher's thread as it is.
  static void SetDefaultDispatcher(const std::shared_ptr<CQXEventDispatcher>& dispatcher);
  static CQXThread::ThreadId GetDefaultDispatcherThreadId();
  static std::shared_ptr<CQXEventDispatcher> GetDrawDispatcher();
  static void SetDrawDispatcher(const std::shared_ptr<CQXEventDispatcher>& dispatcher);

  // The application's last word on its default dispatcher, on that dispatcher's thread: empties
  // the default, processes what is queued one last time, then unregisters the dispatcher, so that
  // later deferred deletions on the thread delete at once. False when there was no default.
  static bool ShutdownDefaultDispatcher();

  // The dispatcher that serves queued deliveries to target's thread: the one registered for it,
  // else the default one (null when neither exists). emitterProcessesIt tells whether emitter's
  // own thread processes it, where a blocking delivery could never run while the emitter waits.
  static std::shared_ptr<CQXEventDispatcher> FindDispatcherForDelivery(const CQXThread::ThreadId& target,
                                                                       const CQXThread::ThreadId& emitter,
                                                                       bool& emitterProcessesIt);

 private:
  friend class CQXEventDispatcherPriv;
  friend class CQXSignalBase;

  // PostEvent for a queued signal delivery, to the signal-emit handler at kSignalEmitPriority behind
  // equals, in the queue entry the event carries. Emitters do not wait for each other: only the
  // post that ends an empty spell takes the queue lock, to wake the dispatcher's waiters.
  void PostSignalEmitEvent(std::unique_ptr<CQXSignalBaseEmitEvent> event);

  std::unique_ptr<CQXEventDispatcherPriv> m_priv;
};

#include "signal/QxEventDispatcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/QxLog.h"
#include "foundation/QxMonotonicTime.h"
#include "signal/QxDeferredDeletion.h"
#include "signal/QxEventHandler.h"
#include "signal/QxReadWriteMutex.h"
#include "signal/QxSignalEmitEvent.h"
#include "signal/QxTask.h"

namespace {

using DispatcherPtr = std::shared_ptr<CQXEventDispatcher>;

// How long a draining Stop sleeps before it looks at the queue again.
constexpr auto kDrainStep = std::chrono::milliseconds(10);

// Queue nodes of dispatched items kept for later posts (each batch returns at most this many), so
// that a steady flow allocates no nodes while a burst's memory still goes back once it is done.
constexpr size_t kSpareNodes = 128;

// A list mutex that most dispatchers never need: created on the first add and installed with a
// compare-and-swap (the loser of a race frees its own); null means the list was never used.
class LazyMutex {
 public:
  LazyMutex() = default;
  LazyMutex(const LazyMutex&) = delete;
  LazyMutex& operator=(const LazyMutex&) = delete;
  ~LazyMutex() { delete m_mutex.load(std::memory_order_acquire); }

  std::mutex* Get() const { return m_mutex.load(std::memory_order_acquire); }
  std::mutex& GetOrCreate() {
    std::mutex* mutex = Get();
    if (mutex != nullptr) {
      return *mutex;
    }
    std::mutex* fresh = new std::mutex;
    if (m_mutex.compare_exchange_strong(mutex, fresh, std::memory_order_acq_rel)) {
      return *fresh;
    }
    delete fresh;
    return *mutex;
  }

 private:
  std::atomic<std::mutex*> m_mutex{nullptr};
};

template <class T>
bool AddUnique(LazyMutex& mutex, std::vector<T>& list, const T& value) {
  std::lock_guard<std::mutex> lock(mutex.GetOrCreate());
  if (std::find(list.begin(), list.end(), value) != list.end()) {
    return false;
  }
  list.push_back(value);
  return true;
}

template <class T>
bool RemoveValue(LazyMutex& mutex, std::vector<T>& list, const T& value) {
  std::mutex* existing = mutex.Get();
  if (existing == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(*existing);
  const auto found = std::find(list.begin(), list.end(), value);
  if (found == list.end()) {
    return false;
  }
  list.erase(found);
  return true;
}

// The process-wide registry: dispatchers by thread, the default and the draw dispatcher.
struct Registry {
  CQXReadWriteMutex lock;
  std::vector<std::pair<CQXThread::ThreadId, DispatcherPtr>> byThread;
  DispatcherPtr defaultDispatcher;
  CQXThread::ThreadId defaultThread = CQXThread::ThreadId::Null();
  DispatcherPtr drawDispatcher;

  DispatcherPtr* Find(const CQXThread::ThreadId& threadId) {
    for (auto& entry : byThread) {
      if (entry.first == threadId) {
        return &entry.second;
      }
    }
    return nullptr;
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

class ReadHold {
 public:
  explicit ReadHold(CQXReadWriteMutex& mutex) : m_mutex(mutex) { m_mutex.LockForRead(); }
  ~ReadHold() { m_mutex.Unlock(); }
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;

 private:
  CQXReadWriteMutex& m_mutex;
};

class WriteHold {
 public:
  explicit WriteHold(CQXReadWriteMutex& mutex) : m_mutex(mutex) { m_mutex.LockForWrite(); }
  ~WriteHold() { m_mutex.Unlock(); }
  WriteHold(const WriteHold&) = delete;
  WriteHold& operator=(const WriteHold&) = delete;

 private:
  CQXReadWriteMutex& m_mutex;
};

}  // namespace

class CQXEventDispatcherPriv {
 public:
  // A queued event and where it goes: one of the dispatcher's built-in handlers (which live as long
  // as the dispatcher, so no shared proxy is copied for the engine's most frequent posts), another
  // handler through its proxy, or the dispatcher's own handlers (neither set).
  struct Item {
    std::unique_ptr<CQXEvent> event;
    std::shared_ptr<CQXEventHandlerProxy> proxy;
    CQXEventHandler* builtIn = nullptr;

    CQXEventHandler* GetHandler() const { return builtIn != nullptr ? builtIn : proxy != nullptr ? proxy->GetHandler() : nullptr; }
  };
  using Queue = CQXPriorityQueue<Item>;
  using Listener = CQXEventDispatcher::Listener;

  explicit CQXEventDispatcherPriv(CQXEventDispatcher& owner) : m_owner(owner) {}

  DispatcherPtr Self() const { return m_owner.weak_from_this().lock(); }

  Item MakeItem(std::unique_ptr<CQXEvent>&& event, CQXEventHandler* handler) const {
    Item item;
    item.event = std::move(event);
    if (handler == &m_signalEmitHandler || handler == &m_deferredDeletionHandler || handler == &m_taskHandler) {
      item.builtIn = handler;
    } else if (handler != nullptr) {
      item.proxy = handler->GetProxy();
    }
    return item;
  }

  template <class Call>
  void Notify(Call&& call) {
    std::mutex* mutex = m_listenersMutex.Get();
    if (mutex == nullptr) {
      return;
    }
    std::lock_guard<std::mutex> lock(*mutex);
    for (Listener* listener : m_listeners) {
      call(*listener, Self());
    }
  }

  bool RunDispatcherFilters(const DispatcherPtr& self, CQXEvent* event, CQXEventHandler* handler, bool before) {
    std::mutex* mutex = m_filtersMutex.Get();
    if (mutex == nullptr) {
      return false;
    }
    return QxRunEventFilters(mutex, m_filters, self, event, handler, before,
                             [&](CQXEventFilter* filter) {
                               Notify([&](Listener& listener, const DispatcherPtr& dispatcher) {
                                 if (before) {
                                   listener.OnPreFilteredByDispatcher(dispatcher, event, filter);
                                 } else {
                                   listener.OnPostFilteredByDispatcher(dispatcher, event, filter);
                                 }
                               });
                             });
  }

  // handler is null when it was destroyed after posting: the filters still see the event. self is
  // the shared reference every call of one dispatch is given (made once per item: producers on
  // other threads touch the same count).
  bool DispatchToHandler(const DispatcherPtr& self, CQXEvent* event, CQXEventHandler* handler) {
    if (RunDispatcherFilters(self, event, handler, true)) {
      return true;
    }
    if (handler != nullptr) {
      if (handler->PreFilter(self, event)) {
        return true;
      }
      if (handler->HandleEvent(self, event)) {
        Notify([&](Listener& listener, const DispatcherPtr& dispatcher) { listener.OnHandled(dispatcher, event, handler); });
        return true;
      }
      if (handler->PostFilter(self, event)) {
        return true;
      }
    }
    return RunDispatcherFilters(self, event, handler, false);
  }

  // addressed tells an event for one handler (null once it is gone) from one for the dispatcher's
  // own handlers.
  bool Dispatch(CQXEvent* event, bool addressed, CQXEventHandler* handler, const DispatcherPtr& self) {
    Notify([&](Listener& listener, const DispatcherPtr& dispatcher) { listener.OnBeforeDispatch(dispatcher, event); });
    bool handled = false;
    if (addressed) {
      handled = DispatchToHandler(self, event, handler);
    } else if (std::mutex* mutex = m_handlersMutex.Get()) {
      std::lock_guard<std::mutex> lock(*mutex);
      for (const std::shared_ptr<CQXEventHandlerProxy>& handler : m_handlers) {
        if (DispatchToHandler(self, event, handler->GetHandler())) {
          handled = true;
          break;
        }
      }
    }
    Notify([&](Listener& listener, const DispatcherPtr& dispatcher) { listener.OnAfterDispatch(dispatcher, event); });
    return handled;
  }

  bool Dispatch(Item& item, const DispatcherPtr& self) {
    return Dispatch(item.event.get(), item.builtIn != nullptr || item.proxy != nullptr, item.GetHandler(), self);
  }

  // Dispatches the front item of queue, destroys it and moves its emptied node to the back of done.
  bool DispatchFront(Queue& queue, Queue& done, const DispatcherPtr& self) {
    queue.MoveFrontTo(done);
    Item& item = done.Back().second;
    const bool handled = Dispatch(item, self);
    item.event.reset();
    item.proxy.reset();
    item.builtIn = nullptr;
    return handled;
  }

  // One shared reference serves the whole batch: producers on other threads copy the same count.
  bool DispatchAll(Queue& queue) {
    Queue done;
    const bool handled = DispatchAll(queue, done);
    KeepSpareNodes(done);
    return handled;
  }

  bool DispatchAll(Queue& queue, Queue& done) {
    const DispatcherPtr self = Self();
    const Batch batch;
    bool handled = false;
    while (!queue.IsEmpty()) {
      handled = DispatchFront(queue, done, self) || handled;
    }
    return handled;
  }

  // Lets signal deliveries keep what they may give back in one go at the end of a run of items;
  // closed before the run's shared reference to the dispatcher goes.
  class Batch {
   public:
    Batch() { CQXSignalEmitEventHandler::OpenBatch(); }
    ~Batch() { CQXSignalEmitEventHandler::CloseBatch(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
  };

  // Offers the emptied nodes of a batch to later posts; what is not kept is freed here.
  void KeepSpareNodes(Queue& done) {
    done.Truncate(kSpareNodes);
    if (done.IsEmpty()) {
      return;
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    KeepSpareNodesLocked(done);
  }

  // With the queue locked; done holds at most kSpareNodes nodes.
  void KeepSpareNodesLocked(Queue& done) {
    if (m_spare.GetCount() < kSpareNodes) {
      m_spare.TakeNodesOf(done);
      m_hasSpare.store(true, std::memory_order_relaxed);
    }
  }

  // Wakes the loop and the event waiters; the queue mutex is held. Both wait only for an empty
  // queue to fill, so only the insert that ends an empty spell wakes them; a producer posting into
  // a queue that is already waiting for the consumer costs no wake-up.
  void WakeAfterInsert(bool wasEmpty) {
    if (!wasEmpty) {
      return;
    }
    if (m_running) {
      m_stateCondition.notify_all();
    }
    m_eventCondition.notify_all();
    if (m_postHook) {
      m_postHook();
    }
  }

  CQXEventDispatcher& m_owner;
  bool m_running = false;
  // True from the loop's start until it has left, which is what Stop and the destructor wait for.
  bool m_looping = false;
  // Counts the loop's runs, so that a Stop waits for the run it ended to leave, not for a later
  // one started meanwhile on the loop's thread.
  uint64_t m_loopRuns = 0;
  CQXThread::ThreadId m_loopThread = CQXThread::ThreadId::Null();
  // Destroyed in reverse order: deferred deletion, then signal emission.
  CQXSignalEmitEventHandler m_signalEmitHandler;
  CQXDeferredDeletionEventHandler m_deferredDeletionHandler;
  CQXTaskEventHandler m_taskHandler;
  std::vector<std::shared_ptr<CQXEventHandlerProxy>> m_handlers;
  std::vector<std::shared_ptr<CQXEventFilterProxy>> m_filters;
  std::vector<Listener*> m_listeners;
  LazyMutex m_handlersMutex;
  LazyMutex m_filtersMutex;
  LazyMutex m_listenersMutex;
  Queue m_queue;
  // Emptied nodes for PostEvent to reuse, guarded by m_queueMutex; m_hasSpare lets a post that
  // will find none allocate its node before taking the lock.
  Queue m_spare;
  std::atomic<bool> m_hasSpare{false};
  std::function<void()> m_postHook;
  mutable std::mutex m_queueMutex;
  std::condition_variable m_stateCondition;
  std::condition_variable m_eventCondition;
};

CQXEventDispatcher::CQXEventDispatcher() : m_priv(std::make_unique<CQXEventDispatcherPriv>(*this)) {}

CQXEventDispatcher::~CQXEventDispatcher() {
  CQXSignalHandler::DisconnectAll();
  {
    std::unique_lock<std::mutex> lock(m_priv->m_queueMutex);
    if (m_priv->m_looping && m_priv->m_loopThread != CQXThread::ThreadId()) {
      m_priv->m_running = false;
      m_priv->m_stateCondition.notify_all();
      m_priv->m_stateCondition.wait(lock, [this] { return !m_priv->m_looping; });
    }
  }
  // Destroying an event may post another (a deleted object that hands its parts to QxDeleteLater).
  for (;;) {
    CQXEventDispatcherPriv::Queue doomed;
    {
      std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
      doomed.Swap(m_priv->m_queue);
    }
    if (doomed.IsEmpty()) {
      break;
    }
  }
}

bool CQXEventDispatcher::PostEvent(std::unique_ptr<CQXEvent>& event, CQXEventHandler* handler, Priority priority,
                                   bool ahead) {
  if (event == nullptr) {
    return false;
  }
  CQXEventDispatcherPriv& priv = *m_priv;
  CQXEventDispatcherPriv::Item item = priv.MakeItem(std::move(event), handler);
  CQXEventDispatcherPriv::Queue posted;
  if (!priv.m_hasSpare.load(std::memory_order_relaxed)) {
    posted.Insert(priority, std::move(item), ahead);
  }
  std::lock_guard<std::mutex> lock(priv.m_queueMutex);
  const bool wasEmpty = priv.m_queue.IsEmpty();
  if (!posted.IsEmpty()) {
    priv.m_queue.InsertFrontOf(posted, ahead);
  } else {
    priv.m_queue.InsertReusing(priv.m_spare, priority, std::move(item), ahead);
    priv.m_hasSpare.store(!priv.m_spare.IsEmpty(), std::memory_order_relaxed);
  }
  priv.WakeAfterInsert(wasEmpty);
  return true;
}

void CQXEventDispatcher::SetPostHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
  m_priv->m_postHook = std::move(hook);
}

bool CQXEventDispatcher::PostEvent(std::unique_ptr<CQXEvent>& event, Priority priority, bool ahead) {
  return PostEvent(event, nullptr, priority, ahead);
}

bool CQXEventDispatcher::PostEventReplacingSameType(std::unique_ptr<CQXEvent>& event, CQXEventHandler* handler,
                                                    Priority priority) {
  if (event == nullptr) {
    return false;
  }
  const CQXEvent::Type type = event->GetType();
  CQXEventDispatcherPriv::Item item = m_priv->MakeItem(std::move(event), handler);
  CQXEventDispatcherPriv::Queue replaced;
  std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
  m_priv->m_queue.MoveIf(replaced, [type](const auto& entry) { return entry.second.event->GetType() == type; });
  const bool wasEmpty = m_priv->m_queue.IsEmpty();
  m_priv->m_queue.Insert(priority, std::move(item), false);
  m_priv->WakeAfterInsert(wasEmpty);
  // The replaced events are destroyed after the lock (declared before it) is released.
  return true;
}

bool CQXEventDispatcher::ProcessEvents() {
  CQXEventDispatcherPriv::Queue local;
  {
    std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
    local.Swap(m_priv->m_queue);
  }
  return m_priv->DispatchAll(local);
}

bool CQXEventDispatcher::ProcessEventsWithinTime(uint64_t budgetUs) {
  CQXEventDispatcherPriv::Queue local;
  {
    std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
    local.Swap(m_priv->m_queue);
  }
  const DispatcherPtr self = m_priv->Self();
  CQXEventDispatcherPriv::Queue done;
  bool handled = false;
  {
    const CQXEventDispatcherPriv::Batch batch;
    const uint64_t start = QxGetMonotonicTimeUs();
    while (!local.IsEmpty()) {
      handled = m_priv->DispatchFront(local, done, self) || handled;
      // A budget of 0 means one item: the clock may not have moved a whole microsecond yet.
      if (budgetUs == 0 || QxGetMonotonicTimeUs() - start > budgetUs) {
        break;
      }
    }
  }
  if (!local.IsEmpty()) {
    done.Truncate(kSpareNodes);
    std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
    m_priv->m_queue.MergeBehindEquals(local);
    m_priv->KeepSpareNodesLocked(done);
  } else {
    m_priv->KeepSpareNodes(done);
  }
  return handled;
}

bool CQXEventDispatcher::ProcessNextEvent() {
  CQXEventDispatcherPriv::Queue local;
  {
    std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
    if (m_priv->m_queue.IsEmpty()) {
      return false;
    }
    m_priv->m_queue.MoveFrontTo(local);
  }
  return m_priv->DispatchAll(local);
}

bool CQXEventDispatcher::ProcessEventsOfType(CQXEvent::Type type) { return ProcessEventsOfType(&type, 1); }

bool CQXEventDispatcher::ProcessEventsOfType(const std::vector<CQXEvent::Type>& types) {
  return ProcessEventsOfType(types.data(), types.size());
}

bool CQXEventDispatcher::ProcessEventsOfType(const CQXEvent::Type* types, size_t count) {
  if (types == nullptr || count == 0) {
    return false;
  }
  CQXEventDispatcherPriv::Queue local;
  {
    std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
    m_priv->m_queue.MoveIf(local, [types, count](const auto& item) {
      return std::find(types, types + count, item.second.event->GetType()) != types + count;
    });
  }
  return m_priv->DispatchAll(local);
}

bool CQXEventDispatcher::DispatchEvent(CQXEvent& event, CQXEventHandler* handler) {
  return m_priv->Dispatch(&event, handler != nullptr, handler, m_priv->Self());
}

bool CQXEventDispatcher::DispatchEvent(std::unique_ptr<CQXEvent>&& event) {
  if (event == nullptr) {
    return false;
  }
  const std::unique_ptr<CQXEvent> owned(std::move(event));
  return m_priv->Dispatch(owned.get(), false, nullptr, m_priv->Self());
}

bool CQXEventDispatcher::Start() {
  const DispatcherPtr self = m_priv->Self();
  if (self == nullptr) {
    QxLog("", "", 0, "CQXEventDispatcher::Start", CQXLogSeverity::Error,
          "Event dispatcher is not owned by a shared pointer");
    return false;
  }
  CQXEventDispatcherPriv& priv = *m_priv;
  std::unique_lock<std::mutex> lock(priv.m_queueMutex);
  if (priv.m_running || priv.m_looping) {
    QxLog("", "", 0, "CQXEventDispatcher::Start", CQXLogSeverity::Warning, "Event dispatcher already running");
    return false;
  }
  const CQXThread::ThreadId thread;
  priv.m_running = true;
  priv.m_looping = true;
  ++priv.m_loopRuns;
  priv.m_loopThread = thread;
  priv.m_stateCondition.notify_all();
  RegisterDispatcher(thread, self);
  priv.Notify([](Listener& listener, const DispatcherPtr& dispatcher) { listener.OnDispatcherStarted(dispatcher); });

  // Also when a handler's exception or a thread cancellation unwinds the loop, Stop and the
  // destructor must learn that it has left.
  class LoopExit {
   public:
    LoopExit(CQXEventDispatcherPriv& priv, std::unique_lock<std::mutex>& lock, const CQXThread::ThreadId& thread)
        : m_priv(priv), m_lock(lock), m_thread(thread) {}
    ~LoopExit() {
      if (!m_lock.owns_lock()) {
        m_lock.lock();
      }
      m_priv.Notify([](Listener& listener, const DispatcherPtr& dispatcher) { listener.OnDispatcherStopped(dispatcher); });
      UnregisterDispatcher(m_thread);
      m_priv.m_running = false;
      m_priv.m_looping = false;
      m_priv.m_loopThread = CQXThread::ThreadId::Null();
      m_priv.m_stateCondition.notify_all();
    }
    LoopExit(const LoopExit&) = delete;
    LoopExit& operator=(const LoopExit&) = delete;

   private:
    CQXEventDispatcherPriv& m_priv;
    std::unique_lock<std::mutex>& m_lock;
    CQXThread::ThreadId m_thread;
  };
  LoopExit exit(priv, lock, thread);
  while (priv.m_running) {
    if (priv.m_queue.IsEmpty()) {
      priv.m_stateCondition.wait(lock);
      continue;
    }
    CQXEventDispatcherPriv::Queue current;
    CQXEventDispatcherPriv::Queue done;
    priv.m_queue.MoveFrontTo(current);
    lock.unlock();
    priv.DispatchAll(current, done);
    lock.lock();
    priv.KeepSpareNodesLocked(done);
  }
  return true;
}

bool CQXEventDispatcher::Stop(bool wait, bool drain) {
  CQXEventDispatcherPriv& priv = *m_priv;
  std::unique_lock<std::mutex> lock(priv.m_queueMutex);
  if (!priv.m_running && !priv.m_looping) {
    return true;
  }
  if (drain) {
    while (priv.m_running && !priv.m_queue.IsEmpty()) {
      priv.m_stateCondition.wait_for(lock, kDrainStep);
    }
  }
  priv.m_running = false;
  priv.m_stateCondition.notify_all();
  // The loop's own thread (a handler stopping its dispatcher) cannot wait for itself to leave.
  if (wait && priv.m_loopThread != CQXThread::ThreadId()) {
    const uint64_t run = priv.m_loopRuns;
    priv.m_stateCondition.wait(lock, [&priv, run] { return !priv.m_looping || priv.m_loopRuns != run; });
  }
  return !priv.m_running;
}

bool CQXEventDispatcher::WaitForEvents(uint64_t timeoutMs) {
  CQXEventDispatcherPriv& priv = *m_priv;
  std::unique_lock<std::mutex> lock(priv.m_queueMutex);
  const auto queued = [&priv] { return !priv.m_queue.IsEmpty(); };
  if (queued()) {
    return false;
  }
  if (timeoutMs == 0) {
    priv.m_eventCondition.wait(lock, queued);
    return false;
  }
  return !priv.m_eventCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs), queued);
}

void CQXEventDispatcher::WaitUntilStarted() {
  CQXEventDispatcherPriv& priv = *m_priv;
  std::unique_lock<std::mutex> lock(priv.m_queueMutex);
  priv.m_stateCondition.wait(lock, [&priv] { return priv.m_running; });
}

size_t CQXEventDispatcher::GetQueuedEventCount() const {
  std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
  return m_priv->m_queue.GetCount();
}

void CQXEventDispatcher::ClearEvents() {
  CQXEventDispatcherPriv::Queue doomed;
  std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
  doomed.Swap(m_priv->m_queue);
}

void CQXEventDispatcher::RemoveQueuedEventsIf(const QueuedEventPredicate& predicate) {
  if (!predicate) {
    return;
  }
  const DispatcherPtr self = m_priv->Self();
  CQXEventDispatcherPriv::Queue doomed;
  std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
  m_priv->m_queue.MoveIf(doomed, [&](const auto& entry) {
    const CQXEventDispatcherPriv::Item& item = entry.second;
    return predicate(self, item.event.get(), item.GetHandler(), entry.first);
  });
}

bool CQXEventDispatcher::AddEventHandler(CQXEventHandler* handler) {
  return handler != nullptr && AddUnique(m_priv->m_handlersMutex, m_priv->m_handlers, handler->GetProxy());
}

bool CQXEventDispatcher::RemoveEventsFor(CQXEventHandler* handler) {
  std::mutex* mutex = m_priv->m_handlersMutex.Get();
  if (handler == nullptr || mutex == nullptr) {
    return false;
  }
  const std::shared_ptr<CQXEventHandlerProxy>& proxy = handler->GetProxy();
  CQXEventDispatcherPriv::Queue doomed;
  std::lock_guard<std::mutex> handlersLock(*mutex);
  auto& handlers = m_priv->m_handlers;
  const auto found = std::find(handlers.begin(), handlers.end(), proxy);
  const bool removed = found != handlers.end();
  if (removed) {
    handlers.erase(found);
  }
  std::lock_guard<std::mutex> queueLock(m_priv->m_queueMutex);
  m_priv->m_queue.MoveIf(doomed, [&proxy, handler](const auto& entry) {
    return entry.second.proxy == proxy || entry.second.builtIn == handler;
  });
  return removed;
}

bool CQXEventDispatcher::AddEventFilter(CQXEventFilter* filter) {
  return filter != nullptr && AddUnique(m_priv->m_filtersMutex, m_priv->m_filters, filter->GetProxy());
}

bool CQXEventDispatcher::RemoveEventFilter(CQXEventFilter* filter) {
  return filter != nullptr && RemoveValue(m_priv->m_filtersMutex, m_priv->m_filters, filter->GetProxy());
}

bool CQXEventDispatcher::AddListener(Listener* listener) {
  return listener != nullptr && AddUnique(m_priv->m_listenersMutex, m_priv->m_listeners, listener);
}

bool CQXEventDispatcher::RemoveListener(Listener* listener) {
  return listener != nullptr && RemoveValue(m_priv->m_listenersMutex, m_priv->m_listeners, listener);
}

CQXEventHandler* CQXEventDispatcher::GetSignalEmitEventHandler() const { return &m_priv->m_signalEmitHandler; }

CQXEventHandler* CQXEventDispatcher::GetDeferredDeletionEventHandler() const {
  return &m_priv->m_deferredDeletionHandler;
}

CQXEventHandler* CQXEventDispatcher::GetTaskEventHandler() const { return &m_priv->m_taskHandler; }

void CQXEventDispatcher::NotifyPreFilteredByHandler(CQXEvent* event, CQXEventFilter* filter, CQXEventHandler* handler) {
  m_priv->Notify([&](Listener& listener, const DispatcherPtr& dispatcher) {
    listener.OnPreFilteredByHandler(dispatcher, event, filter, handler);
  });
}

void CQXEventDispatcher::NotifyPostFilteredByHandler(CQXEvent* event, CQXEventFilter* filter, CQXEventHandler* handler) {
  m_priv->Notify([&](Listener& listener, const DispatcherPtr& dispatcher) {
    listener.OnPostFilteredByHandler(dispatcher, event, filter, handler);
  });
}

DispatcherPtr CQXEventDispatcher::GetDispatcherForThread(const CQXThread::ThreadId& threadId) {
  Registry& registry = TheRegistry();
  ReadHold hold(registry.lock);
  const DispatcherPtr* found = registry.Find(threadId);
  return found != nullptr ? *found : nullptr;
}

void CQXEventDispatcher::RegisterDispatcher(const CQXThread::ThreadId& threadId, const DispatcherPtr& dispatcher) {
  Registry& registry = TheRegistry();
  // The replaced dispatcher may be the last reference: it goes after the lock is released.
  DispatcherPtr replaced;
  WriteHold hold(registry.lock);
  auto found = std::find_if(registry.byThread.begin(), registry.byThread.end(),
                            [&threadId](const auto& entry) { return entry.first == threadId; });
  if (dispatcher == nullptr) {
    if (found != registry.byThread.end()) {
      replaced = std::move(found->second);
      registry.byThread.erase(found);
    }
    return;
  }
  if (found != registry.byThread.end()) {
    replaced = std::exchange(found->second, dispatcher);
  } else {
    registry.byThread.emplace_back(threadId, dispatcher);
  }
  if (dispatcher == registry.defaultDispatcher) {
    registry.defaultThread = threadId;
  }
}

void CQXEventDispatcher::UnregisterDispatcher(const CQXThread::ThreadId& threadId) {
  Registry& registry = TheRegistry();
  DispatcherPtr removed;
  WriteHold hold(registry.lock);
  auto found = std::find_if(registry.byThread.begin(), registry.byThread.end(),
                            [&threadId](const auto& entry) { return entry.first == threadId; });
  if (found == registry.byThread.end()) {
    return;
  }
  removed = std::move(found->second);
  registry.byThread.erase(found);
  if (removed != nullptr && removed == registry.defaultDispatcher) {
    registry.defaultThread = CQXThread::ThreadId::Null();
  }
}

DispatcherPtr CQXEventDispatcher::GetDefaultDispatcher() {
  Registry& registry = TheRegistry();
  ReadHold hold(registry.lock);
  return registry.defaultDispatcher;
}

void CQXEventDispatcher::SetDefaultDispatcher(const DispatcherPtr& dispatcher) {
  Registry& registry = TheRegistry();
  DispatcherPtr previous;
  WriteHold hold(registry.lock);
  previous = std::exchange(registry.defaultDispatcher, dispatcher);
}

CQXThread::ThreadId CQXEventDispatcher::GetDefaultDispatcherThreadId() {
  Registry& registry = TheRegistry();
  ReadHold hold(registry.lock);
  return registry.defaultThread;
}

DispatcherPtr CQXEventDispatcher::GetDrawDispatcher() {
  Registry& registry = TheRegistry();
  ReadHold hold(registry.lock);
  return registry.drawDispatcher;
}

void CQXEventDispatcher::SetDrawDispatcher(const DispatcherPtr& dispatcher) {
  Registry& registry = TheRegistry();
  DispatcherPtr previous;
  WriteHold hold(registry.lock);
  previous = std::exchange(registry.drawDispatcher, dispatcher);
}

bool CQXEventDispatcher::ShutdownDefaultDispatcher() {
  Registry& registry = TheRegistry();
  DispatcherPtr dispatcher;
  {
    WriteHold hold(registry.lock);
    dispatcher = std::move(registry.defaultDispatcher);
    registry.defaultDispatcher = nullptr;
  }
  if (dispatcher == nullptr) {
    return false;
  }
  dispatcher->ProcessEvents();
  std::vector<std::pair<CQXThread::ThreadId, DispatcherPtr>> removed;
  {
    WriteHold hold(registry.lock);
    auto& entries = registry.byThread;
    const auto kept = std::stable_partition(entries.begin(), entries.end(),
                                            [&dispatcher](const auto& entry) { return entry.second != dispatcher; });
    removed.assign(std::make_move_iterator(kept), std::make_move_iterator(entries.end()));
    entries.erase(kept, entries.end());
    registry.defaultThread = CQXThread::ThreadId::Null();
  }
  return true;
}

DispatcherPtr CQXEventDispatcher::FindDispatcherForDelivery(const CQXThread::ThreadId& target,
                                                            const CQXThread::ThreadId& emitter,
                                                            bool& emitterProcessesIt) {
  Registry& registry = TheRegistry();
  ReadHold hold(registry.lock);
  if (const DispatcherPtr* found = registry.Find(target)) {
    emitterProcessesIt = target == emitter;
    return *found;
  }
  const DispatcherPtr* emitterOwn = registry.Find(emitter);
  emitterProcessesIt = registry.defaultDispatcher != nullptr &&
                       (registry.defaultThread == emitter || (emitterOwn != nullptr && *emitterOwn == registry.defaultDispatcher));
  return registry.defaultDispatcher;
}

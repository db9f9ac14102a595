#include "signal/event/QxEventDispatcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/system/QxMonotonicTime.h"
#include "signal/event/QxDeferredDeletion.h"
#include "signal/event/QxEventDeliveryRoute.h"
#include "signal/event/QxEventHandler.h"
#include "signal/event/QxEventQueueEntry.h"
#include "signal/signal/QxSignalEmitEvent.h"
#include "signal/task/QxTask.h"
#include "signal/thread/QxReadWriteMutex.h"

namespace {

using DispatcherPtr = std::shared_ptr<CQXEventDispatcher>;

// How long a draining Stop sleeps before it looks at the queue again.
constexpr auto kDrainStep = std::chrono::milliseconds(10);

// Lines below an intake node fetched ahead while the intake is walked (see Queued()).
constexpr int kIntakeLookBehindLines = 8;

// Pacing of queued signal deliveries. Posting costs an emitter less than a delivery costs the
// consumer, so emitters in a burst would pile up deliveries faster than they run, and each would
// wait behind the whole pile. Past this many deliveries posted since the consumer last took the
// intake, an emitter on another thread yields until the consumer takes it, as long as the
// consumer makes progress: one that runs nothing for kPaceWait (busy with a long slot, or waiting
// for the emitter itself) is left alone until it moves again, so pacing never holds an emitter on
// a consumer that does not run.
constexpr uint32_t kPaceDepth = 32;
constexpr auto kPaceWait = std::chrono::microseconds(200);
// The consumer marks its progress once per this many items (a power of two).
constexpr uint32_t kPaceProgressStep = 16;

// Tells threads apart for pacing: a thread never paces its own dispatcher.
thread_local const char t_paceToken = 0;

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

// The dispatcher references a thread let go of inside a CQXEventDeliveryRoute::LockedScope.
thread_local std::vector<DispatcherPtr> t_keptDispatchers;

// Lets go of a reference to a dispatcher, which may be the last one: kept instead while the thread
// may hold a signal's lock.
void LetGo(DispatcherPtr& reference) {
  if (reference == nullptr) {
    return;
  }
  if (CQXEventDeliveryRoute::LockedScope::IsKeeping()) {
    CQXEventDeliveryRoute::LockedScope::Keep(std::move(reference));
  } else {
    reference.reset();
  }
}

// Marks that each thread sets on the dispatcher a route of it is posting to (see
// QxEventDeliveryRoute.h): a few per thread, for routes found while another is held. The records
// form a list that only grows; a thread's record goes back to the list's free ones when it ends.
constexpr size_t kMarksPerThread = 4;

// A line of its own: each thread writes its marks on every delivery it posts.
struct alignas(64) MarkRecord {
  std::atomic<CQXEventDispatcher*> marks[kMarksPerThread] = {};
  std::atomic<bool> taken{true};
  // Set before the record is published, never changed after.
  MarkRecord* next = nullptr;
  // The marks in use, one bit each; the owning thread's only.
  unsigned used = 0;
};

std::atomic<MarkRecord*> g_markRecords{nullptr};

MarkRecord* AcquireMarkRecord() {
  for (MarkRecord* record = g_markRecords.load(std::memory_order_acquire); record != nullptr; record = record->next) {
    bool taken = false;
    if (!record->taken.load(std::memory_order_relaxed) &&
        record->taken.compare_exchange_strong(taken, true, std::memory_order_acq_rel)) {
      record->used = 0;
      return record;
    }
  }
  // Never freed: a thread's exit hands its record on instead.
  auto* fresh = new MarkRecord;
  MarkRecord* head = g_markRecords.load(std::memory_order_relaxed);
  do {
    fresh->next = head;
  } while (!g_markRecords.compare_exchange_weak(head, fresh, std::memory_order_acq_rel, std::memory_order_relaxed));
  return fresh;
}

bool IsMarked(const CQXEventDispatcher* dispatcher) {
  for (MarkRecord* record = g_markRecords.load(std::memory_order_acquire); record != nullptr; record = record->next) {
    for (const std::atomic<CQXEventDispatcher*>& mark : record->marks) {
      if (mark.load(std::memory_order_seq_cst) == dispatcher) {
        return true;
      }
    }
  }
  return false;
}

// Set once the calling thread's record has gone back: routes found later on it take a reference.
thread_local bool t_marksGone = false;

class ThreadMarks {
 public:
  ThreadMarks() = default;
  ThreadMarks(const ThreadMarks&) = delete;
  ThreadMarks& operator=(const ThreadMarks&) = delete;
  ~ThreadMarks() {
    t_marksGone = true;
    if (m_record != nullptr) {
      m_record->taken.store(false, std::memory_order_release);
    }
  }

  MarkRecord* Get() {
    if (m_record == nullptr) {
      m_record = AcquireMarkRecord();
    }
    return m_record;
  }
  MarkRecord* Existing() const { return m_record; }

 private:
  MarkRecord* m_record = nullptr;
};

thread_local ThreadMarks t_marks;

// The calling thread's last lookup and the registry generation it was made at.
struct RouteLookup {
  uint64_t generation = 0;
  pthread_t target{};
  pthread_t emitter{};
  CQXEventDispatcher* dispatcher = nullptr;
  bool emitterProcessesIt = false;
};

thread_local RouteLookup t_lookup;

// The process-wide registry: dispatchers by thread, the default and the draw dispatcher.
struct Registry {
  CQXReadWriteMutex lock;
  std::vector<std::pair<CQXThread::ThreadId, DispatcherPtr>> byThread;
  DispatcherPtr defaultDispatcher;
  CQXThread::ThreadId defaultThread = CQXThread::ThreadId::Null();
  DispatcherPtr drawDispatcher;
  // Moved by every change, under the write lock: a route's remembered lookup is good while it
  // stands. Starts above the lookups' initial 0.
  std::atomic<uint64_t> generation{1};
  // References the registry dropped while a route still marked their dispatcher; they go once
  // no mark names them.
  std::mutex retiredMutex;
  std::vector<DispatcherPtr> retired;
  std::atomic<size_t> retiredCount{0};

  DispatcherPtr* Find(const CQXThread::ThreadId& threadId) {
    for (auto& entry : byThread) {
      if (entry.first == threadId) {
        return &entry.second;
      }
    }
    return nullptr;
  }

  // With the lock held: the dispatcher for a delivery to target (null when none).
  DispatcherPtr* Route(const CQXThread::ThreadId& target, const CQXThread::ThreadId& emitter,
                       bool& emitterProcessesIt) {
    if (DispatcherPtr* found = Find(target)) {
      emitterProcessesIt = target == emitter;
      return found;
    }
    const DispatcherPtr* emitterOwn = Find(emitter);
    emitterProcessesIt = defaultDispatcher != nullptr &&
                         (defaultThread == emitter || (emitterOwn != nullptr && *emitterOwn == defaultDispatcher));
    return defaultDispatcher != nullptr ? &defaultDispatcher : nullptr;
  }

  // With the write lock held, after a change.
  void Changed() { generation.fetch_add(1, std::memory_order_seq_cst); }

  // Lets go of a reference the registry gave up, without the lock. A route may still be posting
  // to the dispatcher; then the reference waits for its mark to go. Waiting here instead could
  // hang: the caller may hold the dispatcher's queue lock, which the route's post needs.
  void Drop(DispatcherPtr& dropped) {
    if (dropped == nullptr) {
      return;
    }
    if (!IsMarked(dropped.get())) {
      LetGo(dropped);
      return;
    }
    CQXEventDispatcher* const dispatcher = dropped.get();
    {
      std::lock_guard<std::mutex> hold(retiredMutex);
      retired.push_back(std::move(dropped));
      retiredCount.store(retired.size(), std::memory_order_seq_cst);
    }
    // The mark may have gone before the count was up, unseen by its route: look again. Only this
    // dispatcher: destroying another one here could post to a queue the caller has locked.
    Reclaim(dispatcher);
  }

  // Destroys the retired references no mark names (of only, when given).
  void Reclaim(const CQXEventDispatcher* only) {
    std::vector<DispatcherPtr> freed;
    {
      std::lock_guard<std::mutex> hold(retiredMutex);
      for (auto it = retired.begin(); it != retired.end();) {
        if ((only == nullptr || it->get() == only) && !IsMarked(it->get())) {
          freed.push_back(std::move(*it));
          it = retired.erase(it);
        } else {
          ++it;
        }
      }
      retiredCount.store(retired.size(), std::memory_order_seq_cst);
    }
    for (DispatcherPtr& reference : freed) {
      LetGo(reference);
    }
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Takes a route's mark off; a reference retired for it meanwhile goes now, unless another mark
// still names its dispatcher.
void ClearMark(std::atomic<CQXEventDispatcher*>& mark) {
  mark.store(nullptr, std::memory_order_seq_cst);
  Registry& registry = TheRegistry();
  if (registry.retiredCount.load(std::memory_order_seq_cst) != 0) {
    registry.Reclaim(nullptr);
  }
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
  using Entry = CQXEventQueueEntry;
  using Queue = CQXPriorityQueue<Entry>;
  // The entries the dispatcher makes for posted events.
  using ProxyEntry = CQXEventQueueProxyEntry;
  using Listener = CQXEventDispatcher::Listener;

  // Emptied entries of dispatched events, linked through next, for later posts to reuse; what is
  // beyond the bound or still here when it goes is freed.
  class SpareEntries {
   public:
    SpareEntries() = default;
    SpareEntries(const SpareEntries&) = delete;
    SpareEntries& operator=(const SpareEntries&) = delete;
    ~SpareEntries() {
      while (!IsEmpty()) {
        delete Pop();
      }
    }

    bool IsEmpty() const { return m_head == nullptr; }
    size_t GetCount() const { return m_count; }
    void Push(ProxyEntry* entry) {
      if (m_count == kSpareNodes) {
        delete entry;
        return;
      }
      entry->next = m_head;
      m_head = entry;
      ++m_count;
    }
    ProxyEntry* Pop() {
      ProxyEntry* entry = static_cast<ProxyEntry*>(m_head);
      m_head = entry->next;
      entry->next = nullptr;
      --m_count;
      return entry;
    }
    // Moves other's entries in, up to the bound.
    void TakeFrom(SpareEntries& other) {
      while (!other.IsEmpty() && m_count < kSpareNodes) {
        Push(other.Pop());
      }
    }

   private:
    CQXPriorityQueueLink* m_head = nullptr;
    size_t m_count = 0;
  };

  explicit CQXEventDispatcherPriv(CQXEventDispatcher& owner) : m_owner(owner) {}

  DispatcherPtr Self() const { return m_owner.weak_from_this().lock(); }

  // The built-in handler an entry is addressed to, or null.
  CQXEventHandler* BuiltInOf(const Entry& entry) {
    return entry.embedded ? &m_signalEmitHandler : static_cast<const ProxyEntry&>(entry).builtIn;
  }
  // The proxy of the other handler an entry is addressed to, or null.
  static CQXEventHandlerProxy* ProxyOf(const Entry& entry) {
    return entry.embedded ? nullptr : static_cast<const ProxyEntry&>(entry).proxy.get();
  }
  bool IsAddressed(const Entry& entry) { return BuiltInOf(entry) != nullptr || ProxyOf(entry) != nullptr; }
  // Null for an event to the dispatcher's own handlers and once the handler is destroyed.
  CQXEventHandler* HandlerOf(const Entry& entry) {
    if (CQXEventHandler* builtIn = BuiltInOf(entry)) {
      return builtIn;
    }
    const CQXEventHandlerProxy* proxy = ProxyOf(entry);
    return proxy != nullptr ? proxy->GetHandler() : nullptr;
  }

  // Fills an entry that lives outside its event.
  void Fill(ProxyEntry& entry, std::unique_ptr<CQXEvent>&& event, CQXEventHandler* handler,
            std::shared_ptr<CQXEventHandlerProxy>&& proxy) const {
    entry.event = event.release();
    entry.builtIn = IsBuiltIn(handler) ? handler : nullptr;
    entry.proxy = std::move(proxy);
    entry.embedded = false;
  }

  bool IsBuiltIn(const CQXEventHandler* handler) const {
    return handler == &m_signalEmitHandler || handler == &m_deferredDeletionHandler || handler == &m_taskHandler;
  }

  // The proxy an entry for handler keeps; taken before the queue is locked.
  std::shared_ptr<CQXEventHandlerProxy> ProxyFor(CQXEventHandler* handler) const {
    return handler != nullptr && !IsBuiltIn(handler) ? handler->GetProxy() : nullptr;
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
    return QxRunEventFilters(mutex, m_filters, self, event, handler, before, [&](CQXEventFilter* filter) {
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
  // emitEvent is the event when it is known to be a queued signal delivery for the built-in
  // handler, which then delivers it without looking the event's class up again.
  bool DispatchToHandler(const DispatcherPtr& self, CQXEvent* event, CQXEventHandler* handler,
                         CQXSignalBaseEmitEvent* emitEvent = nullptr) {
    if (RunDispatcherFilters(self, event, handler, true)) {
      return true;
    }
    if (handler != nullptr) {
      if (handler->PreFilter(self, event)) {
        return true;
      }
      const bool handled = emitEvent != nullptr && handler == &m_signalEmitHandler
                               ? m_signalEmitHandler.HandleEmitEvent(*emitEvent)
                               : handler->HandleEvent(self, event);
      if (handled) {
        Notify([&](Listener& listener, const DispatcherPtr& dispatcher) {
          listener.OnHandled(dispatcher, event, handler);
        });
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
  bool Dispatch(CQXEvent* event, bool addressed, CQXEventHandler* handler, const DispatcherPtr& self,
                CQXSignalBaseEmitEvent* emitEvent = nullptr) {
    Notify([&](Listener& listener, const DispatcherPtr& dispatcher) { listener.OnBeforeDispatch(dispatcher, event); });
    bool handled = false;
    if (addressed) {
      handled = DispatchToHandler(self, event, handler, emitEvent);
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

  // Dispatches the front entry of queue and destroys its event; an entry of its own goes to spare.
  bool DispatchFront(Queue& queue, SpareEntries& spare, const DispatcherPtr& self) {
    // Also when a handler throws, the entry is no longer queued and must go.
    struct Disposer {
      void operator()(Entry* entry) const { Entry::Dispose(entry); }
    };
    std::unique_ptr<Entry, Disposer> taken(queue.PopFront());
    MarkProgress();
    Entry& entry = *taken;
    CQXEvent* event = entry.event;
    const bool handled = Dispatch(event, IsAddressed(entry), HandlerOf(entry), self,
                                  entry.embedded ? static_cast<CQXSignalBaseEmitEvent*>(event) : nullptr);
    static_cast<void>(taken.release());
    if (entry.embedded) {
      delete event;
      return handled;
    }
    auto& own = static_cast<ProxyEntry&>(entry);
    own.event = nullptr;
    delete event;
    own.proxy.reset();
    own.builtIn = nullptr;
    spare.Push(&own);
    return handled;
  }

  // One shared reference serves the whole batch: producers on other threads copy the same count.
  bool DispatchAll(Queue& queue) {
    SpareEntries spare;
    const bool handled = DispatchAll(queue, spare);
    KeepSpareEntries(spare);
    return handled;
  }

  bool DispatchAll(Queue& queue, SpareEntries& spare) {
    const DispatcherPtr self = Self();
    const Batch batch;
    bool handled = false;
    while (!queue.IsEmpty()) {
      handled = DispatchFront(queue, spare, self) || handled;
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

  // Offers the emptied entries of a batch to later posts; what is not kept is freed with spare.
  void KeepSpareEntries(SpareEntries& spare) {
    if (spare.IsEmpty()) {
      return;
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    KeepSpareEntriesLocked(spare);
  }

  // With the queue locked.
  void KeepSpareEntriesLocked(SpareEntries& spare) {
    m_spare.TakeFrom(spare);
    m_hasSpare.store(!m_spare.IsEmpty(), std::memory_order_relaxed);
  }

  // An entry for a post: a spare one when there is one (the queue is locked), else a new one.
  ProxyEntry* TakeEntryLocked(ProxyEntry* fresh) {
    if (fresh != nullptr) {
      return fresh;
    }
    if (m_spare.IsEmpty()) {
      return new ProxyEntry;
    }
    ProxyEntry* entry = m_spare.Pop();
    m_hasSpare.store(!m_spare.IsEmpty(), std::memory_order_relaxed);
    return entry;
  }

  // With the queue locked, after a change to what wants a wake-up.
  void UpdateWakeWanted() {
    const bool wanted = m_running || m_eventWaiters > 0 || static_cast<bool>(m_postHook);
    m_intake.wakeWanted.store(wanted, std::memory_order_seq_cst);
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

  // With the queue locked: the queue, with the deliveries posted without the lock moved in first,
  // so that every look at the queue and every insert sees them in their place. Each goes behind
  // the items of its priority, in posting order: a post under the lock moves the earlier ones in
  // before it inserts, so the queue's order is the order in which posts reached the dispatcher.
  // Moving them into an empty queue wakes the waiters, whoever moves them: the emitter that ended
  // the intake's empty spell may find them moved already by any look at the queue (a count from
  // another thread, a post, a draining Stop), and then has nothing left to wake for.
  Queue& Queued() {
    // Ordered with the wake-up flag against PostSignalEmitEvent: a waiter either finds the post
    // here or the post finds the waiter. Looked at first, since a loop looks once per item and the
    // emitters keep writing the line.
    if (m_intake.newest.load(std::memory_order_seq_cst) == nullptr) {
      return m_queue;
    }
    const bool wasEmpty = m_queue.IsEmpty();
    m_queue.InsertChainBehindEquals(m_intake.newest.exchange(nullptr, std::memory_order_seq_cst),
                                    CQXEventDispatcher::kSignalEmitPriority, &FetchEarlierDeliveries);
    m_intake.posted.store(0, std::memory_order_relaxed);
    m_intake.progress.fetch_add(1, std::memory_order_relaxed);
    WakeAfterInsert(wasEmpty);
    return m_queue;
  }

  // The dispatching thread names itself, so that its own posts are never paced.
  void NoteConsumer() {
    if (m_intake.consumer.load(std::memory_order_relaxed) != &t_paceToken) {
      m_intake.consumer.store(&t_paceToken, std::memory_order_relaxed);
    }
  }

  // After a queued delivery went into the intake: past kPaceDepth untaken deliveries, yields until
  // the consumer takes the intake, or until it has shown no progress for kPaceWait (see
  // kPaceDepth).
  void PaceAfterPost() {
    if (m_intake.posted.fetch_add(1, std::memory_order_relaxed) < kPaceDepth ||
        m_intake.consumer.load(std::memory_order_relaxed) == &t_paceToken) {
      return;
    }
    uint64_t seen = m_intake.progress.load(std::memory_order_relaxed);
    if (m_intake.stalledAt.load(std::memory_order_relaxed) == seen) {
      return;
    }
    auto deadline = std::chrono::steady_clock::now() + kPaceWait;
    for (;;) {
      std::this_thread::yield();
      if (m_intake.posted.load(std::memory_order_relaxed) < kPaceDepth) {
        return;
      }
      const uint64_t now = m_intake.progress.load(std::memory_order_relaxed);
      if (now != seen) {
        seen = now;
        deadline = std::chrono::steady_clock::now() + kPaceWait;
      } else if (std::chrono::steady_clock::now() > deadline) {
        m_intake.stalledAt.store(seen, std::memory_order_relaxed);
        return;
      }
    }
  }

  // Counts a dispatched item towards the consumer's progress marks.
  void MarkProgress() {
    thread_local uint32_t dispatched = 0;
    if ((++dispatched & (kPaceProgressStep - 1)) == 0) {
      m_intake.progress.fetch_add(1, std::memory_order_relaxed);
    }
  }

  // An emitter's deliveries lie one after the other in its slab, so the lines below a delivery hold
  // those that a walk of the intake (newest first) reaches next: fetched meanwhile, they do not
  // cost a wait each.
  static void FetchEarlierDeliveries(CQXPriorityQueueLink* node) {
    const char* line = reinterpret_cast<const char*>(node);
    for (int back = 1; back <= kIntakeLookBehindLines; ++back) {
      __builtin_prefetch(line - back * 64);
    }
  }

  // Adds a queued signal delivery without the queue lock; true when it ended an empty spell of the
  // intake, so that the caller must take the lock and wake the dispatcher's waiters (the posts
  // that follow before the intake is taken leave that to it).
  bool PushToIntake(Entry& entry) {
    CQXPriorityQueueLink* head = m_intake.newest.load(std::memory_order_relaxed);
    do {
      entry.next = head;
    } while (
        !m_intake.newest.compare_exchange_weak(head, &entry, std::memory_order_seq_cst, std::memory_order_relaxed));
    return head == nullptr;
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
  // Reached through Queued() only.
  Queue m_queue;
  // Emptied entries for PostEvent to reuse, guarded by m_queueMutex; m_hasSpare lets a post that
  // will find none allocate its entry before taking the lock.
  SpareEntries m_spare;
  std::atomic<bool> m_hasSpare{false};
  std::function<void()> m_postHook;
  // Threads in WaitForEvents.
  size_t m_eventWaiters = 0;
  // What an emitter reads and writes, on a line of its own.
  struct alignas(64) Intake {
    // Queued signal deliveries posted without the queue lock, newest first, linked through next:
    // emitters on many threads then never wait for each other or for the consumer's lock.
    std::atomic<CQXPriorityQueueLink*> newest{nullptr};
    // Whether a post that fills the queue has anyone to wake: the loop, a waiter or the post
    // hook. Without one, queued deliveries never take the queue lock.
    std::atomic<bool> wakeWanted{false};
    // Pacing (see kPaceDepth): deliveries posted since the last take, the consumer's progress
    // marks (takes and runs of items), the mark at which it was last found stalled, and the
    // thread that dispatches.
    std::atomic<uint32_t> posted{0};
    std::atomic<uint64_t> progress{0};
    std::atomic<uint64_t> stalledAt{UINT64_MAX};
    std::atomic<const char*> consumer{nullptr};
  };
  Intake m_intake;
  mutable std::mutex m_queueMutex;
  std::condition_variable m_stateCondition;
  std::condition_variable m_eventCondition;
};

void CQXEventQueueEntry::Dispose(CQXEventQueueEntry* entry) {
  if (entry->embedded) {
    delete entry->event;
    return;
  }
  const std::unique_ptr<CQXEvent> event(entry->event);
  delete static_cast<CQXEventQueueProxyEntry*>(entry);
}

CQXEventDispatcher::CQXEventDispatcher() : m_priv(std::make_unique<CQXEventDispatcherPriv>(*this)) {}

CQXEventDispatcher::~CQXEventDispatcher() {
  CQXSignalHandler::DisconnectAll();
  {
    std::unique_lock<std::mutex> lock(m_priv->m_queueMutex);
    if (m_priv->m_looping && m_priv->m_loopThread != CQXThread::ThreadId()) {
      m_priv->m_running = false;
      m_priv->UpdateWakeWanted();
      m_priv->m_stateCondition.notify_all();
      m_priv->m_stateCondition.wait(lock, [this] { return !m_priv->m_looping; });
    }
  }
  // Destroying an event may post another (a deleted object that hands its parts to QxDeleteLater).
  for (;;) {
    CQXEventDispatcherPriv::Queue doomed;
    {
      std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
      doomed.Swap(m_priv->Queued());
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
  std::shared_ptr<CQXEventHandlerProxy> proxy = priv.ProxyFor(handler);
  CQXEventDispatcherPriv::ProxyEntry* fresh =
      priv.m_hasSpare.load(std::memory_order_relaxed) ? nullptr : new CQXEventDispatcherPriv::ProxyEntry;
  std::lock_guard<std::mutex> lock(priv.m_queueMutex);
  CQXEventDispatcherPriv::ProxyEntry* entry = priv.TakeEntryLocked(fresh);
  priv.Fill(*entry, std::move(event), handler, std::move(proxy));
  CQXEventDispatcherPriv::Queue& queue = priv.Queued();
  const bool wasEmpty = queue.IsEmpty();
  queue.Insert(entry, priority, ahead);
  priv.WakeAfterInsert(wasEmpty);
  return true;
}

void CQXEventDispatcher::PostSignalEmitEvent(std::unique_ptr<CQXSignalBaseEmitEvent> event) {
  CQXEventDispatcherPriv& priv = *m_priv;
  CQXEventQueueEntry& entry = event->m_queueEntry;
  entry.embedded = true;
  entry.event = event.release();
  // From here on the entry is the dispatcher's, and may already be dispatched and gone.
  if (priv.PushToIntake(entry) && priv.m_intake.wakeWanted.load(std::memory_order_seq_cst)) {
    // Moving the intake in wakes the waiters (unless a look at the queue has done so meanwhile).
    std::lock_guard<std::mutex> lock(priv.m_queueMutex);
    static_cast<void>(priv.Queued());
    return;
  }
  priv.PaceAfterPost();
}

void CQXEventDispatcher::SetPostHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
  m_priv->m_postHook = std::move(hook);
  m_priv->UpdateWakeWanted();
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
  auto* entry = new CQXEventDispatcherPriv::ProxyEntry;
  m_priv->Fill(*entry, std::move(event), handler, m_priv->ProxyFor(handler));
  CQXEventDispatcherPriv::Queue replaced;
  std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
  CQXEventDispatcherPriv::Queue& queue = m_priv->Queued();
  queue.MoveIf(replaced, [type](const CQXEventQueueEntry& queued) { return queued.event->GetType() == type; });
  const bool wasEmpty = queue.IsEmpty();
  queue.Insert(entry, priority, false);
  m_priv->WakeAfterInsert(wasEmpty);
  // The replaced events are destroyed after the lock (declared before it) is released.
  return true;
}

bool CQXEventDispatcher::ProcessEvents() {
  CQXEventDispatcherPriv::Queue local;
  m_priv->NoteConsumer();
  {
    std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
    local.Swap(m_priv->Queued());
  }
  return !local.IsEmpty() && m_priv->DispatchAll(local);
}

bool CQXEventDispatcher::ProcessEventsWithinTime(uint64_t budgetUs) {
  CQXEventDispatcherPriv::Queue local;
  m_priv->NoteConsumer();
  {
    std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
    local.Swap(m_priv->Queued());
  }
  const DispatcherPtr self = m_priv->Self();
  CQXEventDispatcherPriv::SpareEntries spare;
  bool handled = false;
  {
    const CQXEventDispatcherPriv::Batch batch;
    const uint64_t start = QxGetMonotonicTimeUs();
    while (!local.IsEmpty()) {
      handled = m_priv->DispatchFront(local, spare, self) || handled;
      // A budget of 0 means one item: the clock may not have moved a whole microsecond yet.
      if (budgetUs == 0 || QxGetMonotonicTimeUs() - start > budgetUs) {
        break;
      }
    }
  }
  if (!local.IsEmpty()) {
    std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
    m_priv->Queued().MergeBehindEquals(local);
    m_priv->KeepSpareEntriesLocked(spare);
  } else {
    m_priv->KeepSpareEntries(spare);
  }
  return handled;
}

bool CQXEventDispatcher::ProcessNextEvent() {
  CQXEventDispatcherPriv::Queue local;
  {
    std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
    CQXEventDispatcherPriv::Queue& queue = m_priv->Queued();
    if (queue.IsEmpty()) {
      return false;
    }
    queue.MoveFrontTo(local);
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
    m_priv->Queued().MoveIf(local, [types, count](const CQXEventQueueEntry& entry) {
      return std::find(types, types + count, entry.event->GetType()) != types + count;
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
    QX_LOG("CQXEventDispatcher::Start", CQXLogSeverity::Error, "Event dispatcher is not owned by a shared pointer");
    return false;
  }
  CQXEventDispatcherPriv& priv = *m_priv;
  std::unique_lock<std::mutex> lock(priv.m_queueMutex);
  if (priv.m_running || priv.m_looping) {
    QX_LOG("CQXEventDispatcher::Start", CQXLogSeverity::Warning, "Event dispatcher already running");
    return false;
  }
  const CQXThread::ThreadId thread;
  priv.m_running = true;
  priv.UpdateWakeWanted();
  priv.m_looping = true;
  ++priv.m_loopRuns;
  priv.m_loopThread = thread;
  priv.NoteConsumer();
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
      m_priv.Notify(
          [](Listener& listener, const DispatcherPtr& dispatcher) { listener.OnDispatcherStopped(dispatcher); });
      UnregisterDispatcher(m_thread);
      m_priv.m_running = false;
      m_priv.UpdateWakeWanted();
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
    CQXEventDispatcherPriv::Queue& queue = priv.Queued();
    if (queue.IsEmpty()) {
      priv.m_stateCondition.wait(lock);
      continue;
    }
    CQXEventDispatcherPriv::Queue current;
    CQXEventDispatcherPriv::SpareEntries spare;
    queue.MoveFrontTo(current);
    lock.unlock();
    priv.DispatchAll(current, spare);
    lock.lock();
    priv.KeepSpareEntriesLocked(spare);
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
    while (priv.m_running && !priv.Queued().IsEmpty()) {
      priv.m_stateCondition.wait_for(lock, kDrainStep);
    }
  }
  priv.m_running = false;
  priv.UpdateWakeWanted();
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
  // Counted before the queue is looked at, so that a delivery posted meanwhile wakes this wait.
  struct Waiting {
    explicit Waiting(CQXEventDispatcherPriv& priv) : m_priv(priv) {
      ++m_priv.m_eventWaiters;
      m_priv.UpdateWakeWanted();
    }
    ~Waiting() {
      --m_priv.m_eventWaiters;
      m_priv.UpdateWakeWanted();
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    CQXEventDispatcherPriv& m_priv;
  } waiting(priv);
  const auto queued = [&priv] { return !priv.Queued().IsEmpty(); };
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
  return m_priv->Queued().GetCount();
}

void CQXEventDispatcher::ClearEvents() {
  CQXEventDispatcherPriv::Queue doomed;
  std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
  doomed.Swap(m_priv->Queued());
}

void CQXEventDispatcher::RemoveQueuedEventsIf(const QueuedEventPredicate& predicate) {
  if (!predicate) {
    return;
  }
  const DispatcherPtr self = m_priv->Self();
  CQXEventDispatcherPriv::Queue doomed;
  std::lock_guard<std::mutex> lock(m_priv->m_queueMutex);
  m_priv->Queued().MoveIf(doomed, [&](const CQXEventQueueEntry& entry) {
    return predicate(self, entry.event, m_priv->HandlerOf(entry), entry.priority);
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
  m_priv->Queued().MoveIf(doomed, [this, &proxy, handler](const CQXEventQueueEntry& entry) {
    return CQXEventDispatcherPriv::ProxyOf(entry) == proxy.get() || m_priv->BuiltInOf(entry) == handler;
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

void CQXEventDispatcher::NotifyPostFilteredByHandler(CQXEvent* event, CQXEventFilter* filter,
                                                     CQXEventHandler* handler) {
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
  {
    WriteHold hold(registry.lock);
    auto found = std::find_if(registry.byThread.begin(), registry.byThread.end(),
                              [&threadId](const auto& entry) { return entry.first == threadId; });
    if (dispatcher == nullptr) {
      if (found != registry.byThread.end()) {
        replaced = std::move(found->second);
        registry.byThread.erase(found);
        registry.Changed();
      }
    } else {
      if (found != registry.byThread.end()) {
        replaced = std::exchange(found->second, dispatcher);
      } else {
        registry.byThread.emplace_back(threadId, dispatcher);
      }
      if (dispatcher == registry.defaultDispatcher) {
        registry.defaultThread = threadId;
      }
      registry.Changed();
    }
  }
  registry.Drop(replaced);
}

void CQXEventDispatcher::UnregisterDispatcher(const CQXThread::ThreadId& threadId) {
  Registry& registry = TheRegistry();
  DispatcherPtr removed;
  {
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
    registry.Changed();
  }
  registry.Drop(removed);
}

DispatcherPtr CQXEventDispatcher::GetDefaultDispatcher() {
  Registry& registry = TheRegistry();
  ReadHold hold(registry.lock);
  return registry.defaultDispatcher;
}

void CQXEventDispatcher::SetDefaultDispatcher(const DispatcherPtr& dispatcher) {
  Registry& registry = TheRegistry();
  DispatcherPtr previous;
  {
    WriteHold hold(registry.lock);
    previous = std::exchange(registry.defaultDispatcher, dispatcher);
    registry.Changed();
  }
  registry.Drop(previous);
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
  {
    WriteHold hold(registry.lock);
    previous = std::exchange(registry.drawDispatcher, dispatcher);
  }
  registry.Drop(previous);
}

bool CQXEventDispatcher::ShutdownDefaultDispatcher() {
  Registry& registry = TheRegistry();
  DispatcherPtr dispatcher;
  {
    WriteHold hold(registry.lock);
    dispatcher = std::move(registry.defaultDispatcher);
    registry.defaultDispatcher = nullptr;
    registry.Changed();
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
    registry.Changed();
  }
  for (auto& entry : removed) {
    registry.Drop(entry.second);
  }
  registry.Drop(dispatcher);
  return true;
}

DispatcherPtr CQXEventDispatcher::FindDispatcherForDelivery(const CQXThread::ThreadId& target,
                                                            const CQXThread::ThreadId& emitter,
                                                            bool& emitterProcessesIt) {
  Registry& registry = TheRegistry();
  ReadHold hold(registry.lock);
  const DispatcherPtr* found = registry.Route(target, emitter, emitterProcessesIt);
  return found != nullptr ? *found : nullptr;
}

bool CQXEventDeliveryRoute::Find(const CQXThread::ThreadId& target, const CQXThread::ThreadId& emitter) {
  Release();
  MarkRecord* record = t_marksGone ? nullptr : t_marks.Get();
  size_t index = kMarksPerThread;
  if (record != nullptr) {
    for (index = 0; index < kMarksPerThread && (record->used & (1u << index)) != 0; ++index) {
    }
  }
  if (index == kMarksPerThread) {
    m_reference = CQXEventDispatcher::FindDispatcherForDelivery(target, emitter, m_emitterProcessesIt);
    m_dispatcher = m_reference.get();
    return m_dispatcher != nullptr;
  }
  std::atomic<CQXEventDispatcher*>& mark = record->marks[index];
  Registry& registry = TheRegistry();
  RouteLookup& lookup = t_lookup;
  CQXEventDispatcher* found = nullptr;
  bool emitterProcessesIt = false;
  const uint64_t generation = registry.generation.load(std::memory_order_seq_cst);
  if (lookup.generation == generation && lookup.target == target.GetHandle() && lookup.emitter == emitter.GetHandle()) {
    if (lookup.dispatcher == nullptr) {
      return false;
    }
    // Marked first, then checked: a registry change after the check sees the mark and keeps its
    // reference until the mark goes.
    mark.store(lookup.dispatcher, std::memory_order_seq_cst);
    if (registry.generation.load(std::memory_order_seq_cst) == generation) {
      found = lookup.dispatcher;
      emitterProcessesIt = lookup.emitterProcessesIt;
    } else {
      // The change may have seen the mark and retired its reference for it.
      ClearMark(mark);
    }
  }
  if (found == nullptr) {
    ReadHold hold(registry.lock);
    const DispatcherPtr* entry = registry.Route(target, emitter, emitterProcessesIt);
    found = entry != nullptr ? entry->get() : nullptr;
    lookup = RouteLookup{registry.generation.load(std::memory_order_relaxed), target.GetHandle(), emitter.GetHandle(),
                         found, emitterProcessesIt};
    if (found == nullptr) {
      return false;
    }
    // Under the read lock: no change can drop the registry's reference before it sees the mark.
    mark.store(found, std::memory_order_seq_cst);
  }
  record->used |= 1u << index;
  m_dispatcher = found;
  m_mark = &mark;
  m_emitterProcessesIt = emitterProcessesIt;
  return true;
}

void CQXEventDeliveryRoute::ReleaseHeld() {
  m_dispatcher = nullptr;
  if (m_mark != nullptr) {
    auto* mark = static_cast<std::atomic<CQXEventDispatcher*>*>(m_mark);
    m_mark = nullptr;
    ClearMark(*mark);
    if (MarkRecord* record = t_marksGone ? nullptr : t_marks.Existing()) {
      record->used &= ~(1u << static_cast<size_t>(mark - record->marks));
    }
  }
  LetGo(m_reference);
}

void CQXEventDeliveryRoute::LockedScope::Keep(std::shared_ptr<CQXEventDispatcher>&& reference) {
  t_keptDispatchers.push_back(std::move(reference));
  t_keeping = true;
}

void CQXEventDeliveryRoute::LockedScope::ReleaseKept() {
  // A dispatcher destroyed here may let go of further ones (its events' destructors may emit).
  while (!t_keptDispatchers.empty()) {
    std::vector<DispatcherPtr> kept;
    kept.swap(t_keptDispatchers);
    t_keeping = false;
    kept.clear();
  }
  t_keeping = false;
}

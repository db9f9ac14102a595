#pragma once
// The records behind signals and handlers, shared by their two source files only.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "signal/signal/QxSignalBase.h"
#include "signal/thread/QxThread.h"

// Sleeps a random 1 to 5 multiples of factor milliseconds after a failed try-lock (or only yields
// for factor 0), so that two threads working on the same pair from opposite sides stop colliding.
void QxSignalBackOff(size_t factor);

// What the queued deliveries to one receiver share in place of a registration per delivery: the
// receiver retires it when it is destroyed or drops every connection, and a delivery runs only
// while it is live. A delivery holds the lock for the length of its call, so retiring (which
// takes the lock once) waits for a call in progress on another thread; the lock is recursive, so
// a slot may destroy its own receiver. Counted: the receiver and every pending delivery hold it.
class CQXSignalDeliveryGuard {
 public:
  CQXSignalDeliveryGuard() = default;
  CQXSignalDeliveryGuard(const CQXSignalDeliveryGuard&) = delete;
  CQXSignalDeliveryGuard& operator=(const CQXSignalDeliveryGuard&) = delete;

  void AddReference() { m_references.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
    }
  }

  // Calls call() unless the guard was retired; true when it ran.
  template <class Call>
  bool RunIfLive(Call&& call) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_live.load(std::memory_order_relaxed)) {
      return false;
    }
    call();
    return true;
  }

  // Marks the guard retired; later deliveries are skipped. Cheap, so it may run under the
  // receiver's and its signals' locks.
  void Retire() { m_live.store(false, std::memory_order_relaxed); }
  // Returns once no delivery that started before Retire is still calling. Never under a lock a
  // slot might take.
  void WaitForCallsInProgress() { std::lock_guard<std::recursive_mutex> lock(m_mutex); }

 private:
  ~CQXSignalDeliveryGuard() = default;

  std::atomic<uint32_t> m_references{1};
  // Read and written under m_mutex except by Retire, whose effect WaitForCallsInProgress makes
  // final; atomic for that one unlocked store.
  std::atomic<bool> m_live{true};
  std::recursive_mutex m_mutex;
};

struct CQXSignalHandlerData {
  // The handshake between a handler and the thread object it is bound to, which may be destroyed
  // on two threads at the same moment. The thread lists this record, never the handler, and clears
  // it from its destructor under the record's lock; the handler takes it off the thread's list
  // under the same lock, only while the record still names the thread, which is therefore alive.
  // The thread holds its listener lock while it notifies, so the handler only tries that lock and
  // lets go of its own in between, which lets a dying thread clear the record.
  class ThreadBinding : public CQXThread::Listener {
   public:
    void OnThreadDestroyed(CQXThread* thread) override {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_thread.load(std::memory_order_relaxed) == thread) {
        m_thread.store(nullptr, std::memory_order_release);
        WaitUnpinned(lock);
      }
    }

    // Replaces the binding; a thread given here is alive for the length of the call. Calls for one
    // handler do not overlap.
    void Bind(CQXThread* thread) {
      for (;;) {
        std::unique_lock<std::mutex> lock(m_mutex);
        CQXThread* bound = m_thread.load(std::memory_order_relaxed);
        if (bound == nullptr || bound->TryRemoveListener(this)) {
          m_thread.store(nullptr, std::memory_order_release);
          // A query may still be asking the old thread, which no longer waits for it.
          WaitUnpinned(lock);
          break;
        }
        lock.unlock();
        QxSignalBackOff(0);
      }
      if (thread != nullptr) {
        // Never under the record's lock, which the thread takes under its listener lock.
        thread->AddListener(this);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_thread.store(thread, std::memory_order_release);
      }
    }

    // The bound thread's id while it starts or runs, else fallback. The thread is asked without the
    // record's lock (it takes its own locks, some under its listener lock); a pin keeps it alive
    // meanwhile, since its destructor waits for the pins to go.
    CQXThread::ThreadId GetThreadId(const CQXThread::ThreadId& fallback) {
      if (m_thread.load(std::memory_order_acquire) == nullptr) {
        return fallback;
      }
      CQXThread* thread = nullptr;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        thread = m_thread.load(std::memory_order_relaxed);
        if (thread == nullptr) {
          return fallback;
        }
        ++m_pins;
      }
      const CQXThread::ThreadId id = thread->IsRunning() ? thread->GetThreadId() : fallback;
      std::lock_guard<std::mutex> lock(m_mutex);
      if (--m_pins == 0) {
        m_unpinned.notify_all();
      }
      return id;
    }

   private:
    void WaitUnpinned(std::unique_lock<std::mutex>& lock) {
      m_unpinned.wait(lock, [this] { return m_pins == 0; });
    }

    std::mutex m_mutex;
    std::condition_variable m_unpinned;
    // Queries asking the bound thread at this moment; guarded by m_mutex.
    size_t m_pins = 0;
    // Written under m_mutex; read without it only to skip the lock when nothing is bound.
    std::atomic<CQXThread*> m_thread{nullptr};
  };

  // Guards the list and the binding's changes.
  std::recursive_mutex mutex;
  // The signals with at least one connection to the handler, each once, in first-connection order.
  std::vector<CQXSignalBase*> signals;
  ThreadBinding binding;
  // Shared by the queued deliveries to the handler; made on the first one, replaced when the
  // handler drops every connection. Swapped under mutex with every listed signal's lock held, read
  // by emitters under the emitting signal's lock, so never while it is swapped.
  std::atomic<CQXSignalDeliveryGuard*> deliveryGuard{nullptr};
};

// The recursive lock of a signal's state. It counts its own depth so that an emitter waiting for a
// blocking queued delivery can let go of it completely: the target thread may then destroy
// receivers of the signal (which must disconnect from it) before it runs the delivery.
class CQXSignalStateMutex {
 public:
  void lock() {
    m_mutex.lock();
    ++m_depth;
  }
  bool try_lock() {
    if (!m_mutex.try_lock()) {
      return false;
    }
    ++m_depth;
    return true;
  }
  void unlock() {
    --m_depth;
    m_mutex.unlock();
  }
  // By the owning thread only: releases every level and answers how many there were.
  size_t UnlockFully() {
    const size_t depth = m_depth;
    m_depth = 0;
    for (size_t level = 0; level < depth; ++level) {
      m_mutex.unlock();
    }
    return depth;
  }
  void Relock(size_t depth) {
    for (size_t level = 0; level < depth; ++level) {
      m_mutex.lock();
    }
    m_depth = depth;
  }

 private:
  std::recursive_mutex m_mutex;
  // Changed only by the thread that holds m_mutex.
  size_t m_depth = 0;
};

// The cursor of one active emission: the index of the connection being served.
struct CQXSignalEmission {
  ptrdiff_t index = 0;
  CQXSignalEmission* outer = nullptr;
};

// One emitter waiting for a blocking queued delivery of signal; done is guarded by the signal's
// wait mutex.
struct CQXSignalQueuedWait {
  CQXSignalBase* signal = nullptr;
  bool done = false;
};

// Lines of its own: its emitting thread writes the lock and the emission list on every emission,
// and the signals of other threads' emissions are often made next to it.
struct alignas(64) CQXSignalBaseData : CQXCacheLineAllocation {
  CQXSignalBaseData() = default;
  CQXSignalBaseData(const CQXSignalBaseData&) = delete;
  CQXSignalBaseData& operator=(const CQXSignalBaseData&) = delete;
  ~CQXSignalBaseData() {
    for (CQXSignalAbstractConnection* connection : connections) {
      connection->ReleaseFromSignal();
    }
    for (CQXSignalAbstractConnection* connection : retired) {
      connection->ReleaseFromSignal();
    }
  }

  // Guards everything below; held for a whole emission except while it waits for a blocking
  // queued delivery.
  CQXSignalStateMutex mutex;
  // Used only by blocking queued emissions; several emitters may wait at once, each for its own
  // CQXSignalQueuedWait.
  std::mutex waitMutex;
  std::condition_variable waitCondition;
  // Owned, in connection order.
  std::vector<CQXSignalAbstractConnection*> connections;
  // The active emissions, newest first: those of the thread that holds the lock and those parked
  // in a blocking queued wait.
  CQXSignalEmission* emissions = nullptr;
  // Connections removed while an emission ran; deleted when the outermost emission ends.
  std::vector<CQXSignalAbstractConnection*> retired;
  // The signal was destroyed by a slot of a running emission; the outermost emission frees this
  // state when it ends.
  bool orphaned = false;
};

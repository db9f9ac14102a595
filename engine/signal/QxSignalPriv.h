#pragma once
// The records behind signals and handlers, shared by their two source files only.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "signal/QxSignalBase.h"

struct CQXSignalHandlerData {
  // What a bound thread listens to in the handler's place. A derived handler's destructor runs
  // before the handler's own, so a thread ending or going meanwhile must not call into the handler;
  // this record goes only after the handler has taken the binding off the thread, which waits for
  // a notification in progress.
  class ThreadBinding : public CQXThread::Listener {
   public:
    explicit ThreadBinding(CQXSignalHandlerData& data) : m_data(data) {}
    void OnThreadDestroyed(CQXThread* thread) override { m_data.boundThread.compare_exchange_strong(thread, nullptr); }

   private:
    CQXSignalHandlerData& m_data;
  };

  // Guards the list and the binding's changes.
  std::recursive_mutex mutex;
  // The signals with at least one connection to the handler, each once, in first-connection order.
  std::vector<CQXSignalBase*> signals;
  // Atomic because the bound thread clears it from its destructor without the lock.
  std::atomic<CQXThread*> boundThread{nullptr};
  ThreadBinding binding{*this};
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

// One emitter waiting for a blocking queued delivery; done is guarded by the signal's wait mutex.
struct CQXSignalQueuedWait {
  bool done = false;
};

struct CQXSignalBaseData {
  CQXSignalBaseData() = default;
  CQXSignalBaseData(const CQXSignalBaseData&) = delete;
  CQXSignalBaseData& operator=(const CQXSignalBaseData&) = delete;
  ~CQXSignalBaseData() {
    for (CQXSignalAbstractConnection* connection : connections) {
      delete connection;
    }
    for (CQXSignalAbstractConnection* connection : retired) {
      delete connection;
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
};

// Sleeps a random 1 to 5 multiples of factor milliseconds after a failed try-lock (or only yields
// for factor 0), so that two threads working on the same pair from opposite sides stop colliding.
void QxSignalBackOff(size_t factor);

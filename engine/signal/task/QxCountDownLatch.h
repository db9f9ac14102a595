#pragma once
// A counter that releases its waiters and emits a signal once when it reaches zero.
//
// Threads: every method may be called from any thread. The signal is emitted on the thread whose
// CountDown reached zero, with the latch's lock held so that a released waiter cannot destroy the
// latch under the emission: a slot called at once must therefore not call back into the latch.
// The latch must outlive every thread that waits on it.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "signal/signal/QxSignal.h"

class CQXCountDownLatch {
 public:
  explicit CQXCountDownLatch(uint32_t count);
  ~CQXCountDownLatch();
  CQXCountDownLatch(const CQXCountDownLatch&) = delete;
  CQXCountDownLatch& operator=(const CQXCountDownLatch&) = delete;

  // Once the count reaches zero, nothing more happens.
  void CountDown();
  void Wait();
  // Waits until zero or until timeoutMs of the steady clock have passed; true when zero.
  bool WaitFor(uint64_t timeoutMs);
  bool HasReachedZero();
  uint32_t GetCount();

  // Emitted once, when the count reaches zero.
  CQXSignal<> ReachedZero;

 private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
  uint32_t m_count;
};

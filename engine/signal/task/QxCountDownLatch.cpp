/*
 * Blocks threads until a mutex-guarded count reaches zero; the CountDown that takes it there wakes
 * them, then emits the signal.
 */
#include "signal/task/QxCountDownLatch.h"

#include "signal/task/QxFuture.h"

CQXCountDownLatch::CQXCountDownLatch(uint32_t count) : m_count(count) {}

CQXCountDownLatch::~CQXCountDownLatch() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_condition.notify_all();
}

void CQXCountDownLatch::CountDown() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Without this return the unsigned count would wrap from 0 to 4294967295. A latch built with 0
  // also stops here, so it never emits.
  if (m_count == 0) {
    return;
  }
  if (--m_count == 0) {
    m_condition.notify_all();
    ReachedZero.Emit();
  }
}

void CQXCountDownLatch::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The count is tested before sleeping, so a latch already at zero returns at once.
  m_condition.wait(lock, [this] { return m_count == 0; });
}

bool CQXCountDownLatch::WaitFor(uint64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The steady clock, and a loop on the count: a spurious wake-up does not end the wait early.
  return m_condition.wait_until(lock, QxSteadyDeadline(timeoutMs), [this] { return m_count == 0; });
}

bool CQXCountDownLatch::HasReachedZero() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count == 0;
}

uint32_t CQXCountDownLatch::GetCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Another thread may lower the count as soon as the lock is released.
  return m_count;
}

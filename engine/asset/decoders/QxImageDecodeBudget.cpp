/*
 * Counts the bytes held by reservations under one mutex and makes a new one wait while it does not
 * fit. Reserve adds to the count and ties the amount to the reservation, whose release or
 * destruction hands it back through Give and wakes the waiters. A budget must outlive its
 * reservations, since each keeps a plain pointer to it.
 */
#include "asset/decoders/QxImageDecodeBudget.h"

#include <chrono>
#include <utility>

#include "signal/task/QxTask.h"

namespace {

// How often a waiting decode looks whether its task was cancelled meanwhile.
constexpr std::chrono::milliseconds kCancellationPoll{20};

}  // namespace

CQXImageDecodeBudget::Reservation::Reservation(Reservation&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(std::exchange(other.m_bytes, 0)) {}

CQXImageDecodeBudget::Reservation& CQXImageDecodeBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    Release();
    m_budget = std::exchange(other.m_budget, nullptr);
    m_bytes = std::exchange(other.m_bytes, 0);
  }
  return *this;
}

void CQXImageDecodeBudget::Reservation::Release() {
  if (m_budget != nullptr) m_budget->Give(m_bytes);
  m_budget = nullptr;
  m_bytes = 0;
}

CQXImageDecodeBudget& CQXImageDecodeBudget::GetShared() {
  static CQXImageDecodeBudget budget;
  return budget;
}

void CQXImageDecodeBudget::SetLimit(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limit = bytes;
    m_peak = m_inFlight;
  }
  m_released.notify_all();
}

uint64_t CQXImageDecodeBudget::GetLimit() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_limit;
}

uint64_t CQXImageDecodeBudget::GetInFlight() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_inFlight;
}

uint64_t CQXImageDecodeBudget::GetPeak() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_peak;
}

bool CQXImageDecodeBudget::Reserve(uint64_t bytes, CQXTaskBase* task, Reservation& reservation) {
  // Released before the lock is taken, because Give locks the same mutex, which is not recursive.
  reservation.Release();
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (bytes > m_limit) return false;
    // The first test matters once SetLimit has lowered the limit below what is held: with a limit
    // of 100 and 120 in flight, 100 - 120 would wrap to a huge number and let the request in.
    if (m_inFlight <= m_limit && bytes <= m_limit - m_inFlight) break;
    if (task != nullptr && task->IsCancellationRequested()) return false;
    m_released.wait_for(lock, kCancellationPoll);
  }
  m_inFlight += bytes;
  if (m_inFlight > m_peak) m_peak = m_inFlight;
  reservation.m_budget = this;
  reservation.m_bytes = bytes;
  return true;
}

void CQXImageDecodeBudget::Give(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inFlight -= bytes;
  }
  m_released.notify_all();
}

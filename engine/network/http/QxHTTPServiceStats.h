#pragma once
// The HTTP service's process-wide counters: requests posted, completed, cancelled at each stage,
// dropped cancels, aborted transfers, bytes moved and time-outs. The service prints them each time
// it falls idle and when it stops.
//
// Threads: every counter is one atomic value, bumped from any thread (callers posting commands, the
// worker, cache-lookup completions). The printed lines are not a consistent snapshot.

#include <atomic>
#include <cstdint>

class CQXHTTPServiceStats {
 public:
  // Where a cancel caught its request.
  enum CancelStage : int32_t { BeforeStart = 0, AfterStart = 1, WhileRunning = 2 };

  // The one instance of the process, zeroed before main runs.
  static CQXHTTPServiceStats& GetInstance();

  void IncrementRegularRequests() { m_regularRequests.fetch_add(1); }
  void IncrementCancelRequests() { m_cancelRequests.fetch_add(1); }
  void IncrementCompletedRequests() { m_completedRequests.fetch_add(1); }
  void IncrementCancelledAt(CancelStage stage);
  void IncrementDropped() { m_dropped.fetch_add(1); }
  void IncrementAbortedTransfers() { m_abortedTransfers.fetch_add(1); }
  void AddBytesTransferred(int32_t count) { m_bytesTransferred.fetch_add(count); }
  void IncrementTimedOut() { m_timedOut.fetch_add(1); }

  int32_t GetRegularRequests() const { return m_regularRequests.load(); }
  int32_t GetCancelRequests() const { return m_cancelRequests.load(); }
  int32_t GetCompletedRequests() const { return m_completedRequests.load(); }
  int32_t GetCancelledAt(CancelStage stage) const;
  // Before start, after start and while running together.
  int32_t GetTotalCancelled() const;
  int32_t GetDropped() const { return m_dropped.load(); }
  int32_t GetAbortedTransfers() const { return m_abortedTransfers.load(); }
  int32_t GetBytesTransferred() const { return m_bytesTransferred.load(); }
  int32_t GetTimedOut() const { return m_timedOut.load(); }

  void Reset();
  // Four INFO lines, tag "CQXHTTPServiceStats".
  void Print() const;

 private:
  std::atomic<int32_t> m_regularRequests{0};
  std::atomic<int32_t> m_cancelRequests{0};
  std::atomic<int32_t> m_completedRequests{0};
  std::atomic<int32_t> m_cancelledBeforeStart{0};
  std::atomic<int32_t> m_cancelledAfterStart{0};
  std::atomic<int32_t> m_cancelledWhileRunning{0};
  std::atomic<int32_t> m_dropped{0};
  std::atomic<int32_t> m_abortedTransfers{0};
  std::atomic<int32_t> m_bytesTransferred{0};
  std::atomic<int32_t> m_timedOut{0};
};

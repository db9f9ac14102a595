/*
 * Keeps the HTTP service's counters in one static object and logs them on request. Each counter is
 * read and changed atomically on its own, with no lock across them, so a sum taken during traffic
 * can mix older and newer values. Each cancel stage has its own counter, named in both switches,
 * the sum, Reset and Print, so a new stage needs changes in all of them.
 */
#include "network/http/QxHTTPServiceStats.h"

#include <cstddef>

#include "foundation/diagnostics/QxLog.h"

namespace {
constexpr const char* kHTTPServiceStatsTag = "CQXHTTPServiceStats";

// Constant-initialised, so it is zeroed before any code of the program runs.
constinit CQXHTTPServiceStats s_stats;
}  // namespace

CQXHTTPServiceStats& CQXHTTPServiceStats::GetInstance() { return s_stats; }

void CQXHTTPServiceStats::IncrementCancelledAt(CancelStage stage) {
  switch (stage) {
    case BeforeStart:
      m_cancelledBeforeStart.fetch_add(1);
      break;
    case AfterStart:
      m_cancelledAfterStart.fetch_add(1);
      break;
    case WhileRunning:
      m_cancelledWhileRunning.fetch_add(1);
      break;
  }
}

int32_t CQXHTTPServiceStats::GetCancelledAt(CancelStage stage) const {
  switch (stage) {
    case BeforeStart:
      return m_cancelledBeforeStart.load();
    case AfterStart:
      return m_cancelledAfterStart.load();
    case WhileRunning:
      return m_cancelledWhileRunning.load();
  }
  // Reached only for a value that is none of the enumerators, which IncrementCancelledAt ignores
  // as well.
  return 0;
}

int32_t CQXHTTPServiceStats::GetTotalCancelled() const {
  return m_cancelledBeforeStart.load() + m_cancelledAfterStart.load() + m_cancelledWhileRunning.load();
}

void CQXHTTPServiceStats::Reset() {
  // Pointers, since atomics cannot be copied into the list; a counter left out of it would keep
  // its value.
  for (std::atomic<int32_t>* counter :
       {&m_regularRequests, &m_cancelRequests, &m_completedRequests, &m_cancelledBeforeStart, &m_cancelledAfterStart,
        &m_cancelledWhileRunning, &m_dropped, &m_abortedTransfers, &m_bytesTransferred, &m_timedOut}) {
    counter->store(0);
  }
}

// The byte counter wraps to negative past 2147483647: 3000000000 bytes are held as -1294967296,
// and the cast to uint32_t gives 3000000000 back.
void CQXHTTPServiceStats::Print() const {
  QX_LOG(kHTTPServiceStatsTag, CQXLogSeverity::Info, "Requests Regular : %4d / %4d - Cancel / Itr : %4d/%4d",
         m_regularRequests.load(), m_completedRequests.load(), GetTotalCancelled(), m_abortedTransfers.load());
  QX_LOG(kHTTPServiceStatsTag, CQXLogSeverity::Info,
         "Requests Cancel  : %4d / %4d - Before/After/Queue - Dropped : %4d/%4d%4d - %4d", m_cancelRequests.load(),
         GetTotalCancelled(), m_cancelledBeforeStart.load(), m_cancelledAfterStart.load(),
         m_cancelledWhileRunning.load(), m_dropped.load());
  QX_LOG(kHTTPServiceStatsTag, CQXLogSeverity::Info, "Requests Timed out: %4d", m_timedOut.load());
  // The counter is 32 bits wide; read unsigned it stays right up to 4 GiB.
  QX_LOG(kHTTPServiceStatsTag, CQXLogSeverity::Info, "Total number of bytes transferred: %zu",
         static_cast<size_t>(static_cast<uint32_t>(m_bytesTransferred.load())));
}

/*
 * Keeps the process-wide body limit in one atomic and combines it with a request's own limit.
 */
#include "network/QxMaximumBodySize.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<uint64_t> g_maximumBodySize{kQxDefaultMaximumBodySize};

}  // namespace

void QxSetMaximumBodySize(uint64_t bytes) { g_maximumBodySize.store(bytes); }

uint64_t QxGetMaximumBodySize() { return g_maximumBodySize.load(); }

uint64_t QxGetMaximumBodySize(uint64_t own) {
  const uint64_t process = QxGetMaximumBodySize();
  // 0 means unlimited, so the larger value is the one that limits: own 0 and process 64 give 64,
  // where min would give 0.
  if (own == 0 || process == 0) {
    return std::max(own, process);
  }
  return std::min(own, process);
}

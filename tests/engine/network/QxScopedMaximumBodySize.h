#pragma once
// Sets the process's maximum body size for the life of the object; the previous one comes back at
// the end.

#include <cstdint>

#include "network/QxMaximumBodySize.h"

namespace qxtest {

class ScopedMaximumBodySize {
 public:
  explicit ScopedMaximumBodySize(uint64_t bytes) : m_previous(QxGetMaximumBodySize()) { QxSetMaximumBodySize(bytes); }
  ~ScopedMaximumBodySize() { QxSetMaximumBodySize(m_previous); }
  ScopedMaximumBodySize(const ScopedMaximumBodySize&) = delete;
  ScopedMaximumBodySize& operator=(const ScopedMaximumBodySize&) = delete;

 private:
  uint64_t m_previous;
};

}  // namespace qxtest

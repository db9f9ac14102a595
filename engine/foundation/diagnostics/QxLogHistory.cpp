/*
 * Keeps a queue of log lines beside a running byte total; both change under one mutex, so the
 * limits can be checked without measuring the stored lines again.
 */
#include "foundation/diagnostics/QxLogHistory.h"

#include <algorithm>

CQXLogHistory::CQXLogHistory(uint32_t maxLines, uint32_t maxBytes) : m_maxLines(maxLines), m_maxBytes(maxBytes) {}

// The caller holds the mutex and has checked that a line exists. The length is read first because
// the pop destroys the line.
void CQXLogHistory::DropOldest() {
  m_bytes -= m_lines.front().GetByteLength();
  m_lines.pop_front();
}

void CQXLogHistory::Add(const CQXString& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const uint32_t length = line.GetByteLength();
  if (length > m_maxBytes) {
    m_lines.clear();
    m_bytes = 0;
    return;
  }
  // One drop is enough here, as each call adds one line. The byte loop may drop several: with a
  // limit of 100, 90 bytes held and 30 arriving, it runs until at most 70 remain. The early return
  // above keeps that subtraction from wrapping.
  if (!m_lines.empty() && m_lines.size() >= m_maxLines) DropOldest();
  while (!m_lines.empty() && m_bytes > m_maxBytes - length) DropOldest();
  m_lines.push_back(line);
  m_bytes += length;
}

std::vector<CQXString> CQXLogHistory::GetLastLines(uint32_t count) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const size_t taken = std::min<size_t>(count, m_lines.size());
  return std::vector<CQXString>(m_lines.end() - static_cast<std::ptrdiff_t>(taken), m_lines.end());
}

CQXString CQXLogHistory::GetLastLine() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines.empty() ? CQXString() : m_lines.back();
}

void CQXLogHistory::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.clear();
  m_bytes = 0;
}

uint32_t CQXLogHistory::GetLineCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<uint32_t>(m_lines.size());
}

uint32_t CQXLogHistory::GetByteCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<uint32_t>(m_bytes);
}

#pragma once
// The last lines a log policy wrote, for the developer panel's log console: at most a number of
// lines and a number of bytes, the oldest dropped first.
//
// Threads: every method may be called from any thread; each holds the history's lock.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "foundation/string/QxString.h"

class CQXLogHistory {
 public:
  CQXLogHistory(uint32_t maxLines, uint32_t maxBytes);
  CQXLogHistory(const CQXLogHistory&) = delete;
  CQXLogHistory& operator=(const CQXLogHistory&) = delete;

  // A line longer than the byte limit empties the history and is not kept.
  void Add(const CQXString& line);
  // The newest min(count, lines) lines, oldest first.
  std::vector<CQXString> GetLastLines(uint32_t count) const;
  // The newest line, or an empty one.
  CQXString GetLastLine() const;
  void Clear();
  uint32_t GetLineCount() const;
  uint32_t GetByteCount() const;
  uint32_t GetMaxLines() const { return m_maxLines; }
  uint32_t GetMaxBytes() const { return m_maxBytes; }

 private:
  void DropOldest();

  mutable std::mutex m_mutex;
  std::deque<CQXString> m_lines;
  const uint32_t m_maxLines;
  const uint32_t m_maxBytes;
  uint64_t m_bytes = 0;
};

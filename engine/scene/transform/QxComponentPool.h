#pragma once
// A dense store of plain records reached through stable ids.
//
// The records live contiguously at positions 0 … count−1, so a pass over all of them reads memory
// in order. Callers hold an id (index into a handle table, generation) instead of a position: the
// table maps it to the record's current position, so records can be moved in blocks (to keep an
// order the owner needs) without invalidating ids. Removing a record bumps its entry's generation,
// which turns every id still naming it stale; freed entries are reused last-in first-out.
//
// T must be trivially copyable (records are moved with memmove and grown with realloc) and its
// default constructor gives a fresh record its initial values.
//
// Threads: the owner's thread only; nothing is locked.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "foundation/QxLog.h"

struct CQXComponentId {
  uint32_t index = 0;
  uint32_t generation = 0;
  bool operator==(const CQXComponentId&) const = default;
};

template <typename T>
class CQXComponentPool {
  static_assert(std::is_trivially_copyable_v<T>, "records are moved with memmove and realloc");

 public:
  static constexpr uint32_t kInitialCapacity = 512;
  static constexpr uint32_t kNoPosition = 0xFFFFFFFFu;

  CQXComponentPool();
  virtual ~CQXComponentPool();
  CQXComponentPool(const CQXComponentPool&) = delete;
  CQXComponentPool& operator=(const CQXComponentPool&) = delete;

  uint32_t GetCount() const { return m_count; }
  uint32_t GetCapacity() const { return m_capacity; }

  // Appends a fresh record at position count, doubling the storage when it is full.
  CQXComponentId Create();
  bool IsValid(CQXComponentId id) const { return GetPosition(id) != kNoPosition; }
  // The record's position, kNoPosition for a stale or unknown id.
  uint32_t GetPosition(CQXComponentId id) const {
    if (id.index >= m_capacity) return kNoPosition;
    const Handle& handle = m_handles[id.index];
    if (handle.generation != id.generation || handle.position >= m_count) return kNoPosition;
    return handle.position;
  }
  T* Get(CQXComponentId id) {
    const uint32_t position = GetPosition(id);
    return position == kNoPosition ? nullptr : &m_data[position];
  }
  // The record at a position below count.
  T& At(uint32_t position) { return m_data[position]; }
  const T& At(uint32_t position) const { return m_data[position]; }

  // Removes the n records from start on; the records behind close the gap and every id of a
  // removed record becomes stale. False, with nothing removed, when the range reaches past count.
  bool RemoveRange(uint32_t start, uint32_t n);
  // Moves the n records from start on so that they stand before the record now at dest (dest may
  // be count); the records in between close the gap. Returns the block's new start. Nothing moves
  // when dest lies within the block or right behind it, or when the range is bad (logged); dest
  // comes back unchanged then.
  uint32_t MoveRange(uint32_t start, uint32_t n, uint32_t dest);

 private:
  struct Handle {
    uint32_t position;
    uint32_t generation;
  };
  static constexpr uint32_t kStackBlock = 5;

  [[noreturn]] static void Fail(const char* message) {
    QxLog("", "", 0, "CQXComponentPool", CQXLogSeverity::Fatal, "%s", message);
    std::abort();
  }
  // Entries never handed out are marked free, so that an id nobody was given does not resolve to
  // the record at position 0.
  static void MarkUnused(Handle* handles, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) handles[i] = Handle{kNoPosition, 0};
  }

  uint32_t m_count = 0;
  uint32_t m_capacity = kInitialCapacity;
  T* m_data = nullptr;
  Handle* m_handles = nullptr;
  std::vector<uint32_t> m_freeHandles;
};

template <typename T>
CQXComponentPool<T>::CQXComponentPool() {
  m_data = static_cast<T*>(std::malloc(sizeof(T) * m_capacity));
  m_handles = static_cast<Handle*>(std::malloc(sizeof(Handle) * m_capacity));
  if (m_data == nullptr || m_handles == nullptr) Fail("Could not allocate m_pData[].");
  MarkUnused(m_handles, m_capacity);
}

template <typename T>
CQXComponentPool<T>::~CQXComponentPool() {
  std::free(m_data);
  std::free(m_handles);
}

template <typename T>
CQXComponentId CQXComponentPool<T>::Create() {
  if (m_count == m_capacity) {
    const uint32_t grown = m_capacity * 2;
    T* data = static_cast<T*>(std::realloc(m_data, sizeof(T) * grown));
    if (data == nullptr) Fail("Unable to resize m_pData[].");
    m_data = data;
    Handle* handles = static_cast<Handle*>(std::realloc(m_handles, sizeof(Handle) * grown));
    if (handles == nullptr) Fail("Unable to resize m_pHandles[].");
    m_handles = handles;
    MarkUnused(m_handles + m_capacity, grown - m_capacity);
    m_capacity = grown;
  }
  new (&m_data[m_count]) T();
  // Every index below count + free-list size has been handed out, so with an empty free list the
  // index count is a fresh one.
  uint32_t index = m_count;
  if (!m_freeHandles.empty()) {
    index = m_freeHandles.back();
    m_freeHandles.pop_back();
  }
  m_handles[index].position = m_count;
  ++m_count;
  return CQXComponentId{index, m_handles[index].generation};
}

template <typename T>
bool CQXComponentPool<T>::RemoveRange(uint32_t start, uint32_t n) {
  if (uint64_t{start} + n > m_count) {
    QxLog("", "", 0, "CQXComponentPool", CQXLogSeverity::Error,
          "Given range extends outside array bounds.");
    return false;
  }
  if (n == 0) return true;
  const uint32_t end = start + n;
  for (uint32_t i = 0; i < m_capacity; ++i) {
    Handle& handle = m_handles[i];
    if (handle.position == kNoPosition || handle.position < start) continue;
    if (handle.position < end) {
      handle.position = kNoPosition;
      ++handle.generation;
      m_freeHandles.push_back(i);
    } else {
      handle.position -= n;
    }
  }
  std::memmove(static_cast<void*>(&m_data[start]), &m_data[end], sizeof(T) * (m_count - end));
  m_count -= n;
  return true;
}

template <typename T>
uint32_t CQXComponentPool<T>::MoveRange(uint32_t start, uint32_t n, uint32_t dest) {
  if (uint64_t{start} + n > m_count) {
    QxLog("", "", 0, "CQXComponentPool", CQXLogSeverity::Error,
          "startIndex range extends outside array bounds.");
    return dest;
  }
  if (dest > m_count) {
    QxLog("", "", 0, "CQXComponentPool", CQXLogSeverity::Error, "destIndex outside array bounds.");
    return dest;
  }
  if (n == 0 || (dest >= start && dest <= start + n)) return dest;

  alignas(T) unsigned char stackBlock[sizeof(T) * kStackBlock];
  std::vector<T> heapBlock;
  T* block = reinterpret_cast<T*>(stackBlock);
  if (n > kStackBlock) {
    heapBlock.resize(n);
    block = heapBlock.data();
  }
  std::memcpy(static_cast<void*>(block), &m_data[start], sizeof(T) * n);

  // The stretch between the block and dest shifts by n towards the block's old place.
  uint32_t newStart = 0;
  uint32_t stretchFirst = 0;
  uint32_t stretchEnd = 0;
  int64_t stretchShift = 0;
  if (dest < start) {
    newStart = dest;
    stretchFirst = dest;
    stretchEnd = start;
    stretchShift = n;
    std::memmove(static_cast<void*>(&m_data[dest + n]), &m_data[dest], sizeof(T) * (start - dest));
  } else {
    newStart = dest - n;
    stretchFirst = start + n;
    stretchEnd = dest;
    stretchShift = -int64_t{n};
    std::memmove(static_cast<void*>(&m_data[start]), &m_data[start + n],
                 sizeof(T) * (dest - start - n));
  }
  std::memcpy(static_cast<void*>(&m_data[newStart]), block, sizeof(T) * n);

  const int64_t blockShift = int64_t{newStart} - start;
  for (uint32_t i = 0; i < m_capacity; ++i) {
    Handle& handle = m_handles[i];
    if (handle.position == kNoPosition) continue;
    if (handle.position >= start && handle.position < start + n) {
      handle.position = static_cast<uint32_t>(handle.position + blockShift);
    } else if (handle.position >= stretchFirst && handle.position < stretchEnd) {
      handle.position = static_cast<uint32_t>(handle.position + stretchShift);
    }
  }
  return newStart;
}

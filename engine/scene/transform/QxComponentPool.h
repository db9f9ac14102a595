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
// Each position also knows the handle entry that names it, so removing or moving a block corrects
// only the entries of the records that move: a pool of many thousand records is not scanned whole
// for every change near its end.
//
// Threads: the owner's thread only; nothing is locked.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "foundation/diagnostics/QxLog.h"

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
  // The handle index of the record at each position below count.
  uint32_t* m_owners = nullptr;
  std::vector<uint32_t> m_freeHandles;
};

template <typename T>
CQXComponentPool<T>::CQXComponentPool() {
  m_data = static_cast<T*>(std::malloc(sizeof(T) * m_capacity));
  m_handles = static_cast<Handle*>(std::malloc(sizeof(Handle) * m_capacity));
  m_owners = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * m_capacity));
  if (m_data == nullptr || m_handles == nullptr || m_owners == nullptr) Fail("Could not allocate m_pData[].");
  MarkUnused(m_handles, m_capacity);
}

template <typename T>
CQXComponentPool<T>::~CQXComponentPool() {
  std::free(m_data);
  std::free(m_handles);
  std::free(m_owners);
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
    uint32_t* owners = static_cast<uint32_t*>(std::realloc(m_owners, sizeof(uint32_t) * grown));
    if (owners == nullptr) Fail("Unable to resize m_pHandles[].");
    m_owners = owners;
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
  m_owners[m_count] = index;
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
  for (uint32_t p = start; p < end; ++p) {
    Handle& handle = m_handles[m_owners[p]];
    handle.position = kNoPosition;
    ++handle.generation;
    m_freeHandles.push_back(m_owners[p]);
  }
  for (uint32_t p = end; p < m_count; ++p) m_handles[m_owners[p]].position -= n;
  std::memmove(static_cast<void*>(&m_data[start]), &m_data[end], sizeof(T) * (m_count - end));
  std::memmove(&m_owners[start], &m_owners[end], sizeof(uint32_t) * (m_count - end));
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
  uint32_t stackOwners[kStackBlock];
  std::vector<T> heapBlock;
  std::vector<uint32_t> heapOwners;
  T* block = reinterpret_cast<T*>(stackBlock);
  uint32_t* owners = stackOwners;
  if (n > kStackBlock) {
    heapBlock.resize(n);
    heapOwners.resize(n);
    block = heapBlock.data();
    owners = heapOwners.data();
  }
  std::memcpy(static_cast<void*>(block), &m_data[start], sizeof(T) * n);
  std::memcpy(owners, &m_owners[start], sizeof(uint32_t) * n);

  // The stretch between the block and dest shifts by n towards the block's old place.
  uint32_t newStart = 0;
  uint32_t stretchFirst = 0;
  uint32_t stretchEnd = 0;
  if (dest < start) {
    newStart = dest;
    stretchFirst = dest + n;
    stretchEnd = start + n;
    std::memmove(static_cast<void*>(&m_data[dest + n]), &m_data[dest], sizeof(T) * (start - dest));
    std::memmove(&m_owners[dest + n], &m_owners[dest], sizeof(uint32_t) * (start - dest));
  } else {
    newStart = dest - n;
    stretchFirst = start;
    stretchEnd = dest - n;
    std::memmove(static_cast<void*>(&m_data[start]), &m_data[start + n], sizeof(T) * (dest - start - n));
    std::memmove(&m_owners[start], &m_owners[start + n], sizeof(uint32_t) * (dest - start - n));
  }
  std::memcpy(static_cast<void*>(&m_data[newStart]), block, sizeof(T) * n);
  std::memcpy(&m_owners[newStart], owners, sizeof(uint32_t) * n);

  // The handles of the block and of the stretch name their records' new positions.
  for (uint32_t p = newStart; p < newStart + n; ++p) m_handles[m_owners[p]].position = p;
  for (uint32_t p = stretchFirst; p < stretchEnd; ++p) m_handles[m_owners[p]].position = p;
  return newStart;
}

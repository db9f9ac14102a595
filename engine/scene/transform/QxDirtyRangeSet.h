#pragma once
// A set of positions kept as inclusive ranges, sorted, disjoint and never adjacent: which records
// of a dense store hold stale cached values. Marks over neighbouring positions merge, so a frame
// that touched one subtree costs one range however many records it holds.
//
// Threads: the owner's thread only.

#include <cstdint>
#include <vector>

class CQXDirtyRangeSet {
 public:
  struct Range {
    uint32_t first;
    uint32_t last;
    bool operator==(const Range&) const = default;
  };

  bool IsEmpty() const { return m_ranges.empty(); }
  const std::vector<Range>& GetRanges() const { return m_ranges; }
  bool Contains(uint32_t position) const;

  // Adds [min(a, b), max(a, b)], merged with every range it overlaps or touches.
  void Add(uint32_t a, uint32_t b);
  // Cuts [min(a, b), max(a, b)] out, splitting a range that holds it strictly inside.
  void Remove(uint32_t a, uint32_t b);
  // Cuts the range out and moves everything behind it down by its length, as the records it names
  // do when that stretch of the store is removed.
  void RemoveAndClose(uint32_t a, uint32_t b);
  // Follows a block move of the store: the n positions from start on go to newStart on, and the
  // stretch they pass over shifts by n towards start, as the records there do.
  void MoveBlock(uint32_t start, uint32_t n, uint32_t newStart);
  void Clear() { m_ranges.clear(); }

 private:
  std::vector<Range> m_ranges;
};

/*
 * Keeps a sorted list of inclusive ranges in step with marks, cuts and moves of positions. Lookups
 * are binary searches on the ranges' ends, which ascend because the ranges are sorted and
 * disjoint, so each edit has to restore that order. Add and RemoveAndClose join ranges that come
 * to touch; MoveBlock rebuilds the whole list, since a move can reorder pieces.
 */
#include "scene/transform/QxDirtyRangeSet.h"

#include <algorithm>
#include <utility>

namespace {

// The first range that ends at or after position.
std::vector<CQXDirtyRangeSet::Range>::iterator FirstEndingFrom(
    std::vector<CQXDirtyRangeSet::Range>& ranges, uint64_t position) {
  return std::lower_bound(ranges.begin(), ranges.end(), position,
                          [](const CQXDirtyRangeSet::Range& range, uint64_t value) {
                            return range.last < value;
                          });
}

}  // namespace

bool CQXDirtyRangeSet::Contains(uint32_t position) const {
  const auto it = std::lower_bound(
      m_ranges.begin(), m_ranges.end(), position,
      [](const Range& range, uint32_t value) { return range.last < value; });
  // The range found is the sole candidate: those before it end below position, and those after it
  // start higher still.
  return it != m_ranges.end() && it->first <= position;
}

void CQXDirtyRangeSet::Add(uint32_t a, uint32_t b) {
  if (a > b) std::swap(a, b);
  // 64-bit bounds, so that touching is found at the ends of the 32-bit range too.
  const uint64_t lowTouch = a == 0 ? 0 : uint64_t{a} - 1;
  const uint64_t highTouch = uint64_t{b} + 1;
  auto first = FirstEndingFrom(m_ranges, lowTouch);
  auto last = first;
  Range merged{a, b};
  // With 2..4 and 8..9 stored, adding 5..7 searches from 4 and accepts starts up to 8, so both are
  // absorbed into 2..9.
  while (last != m_ranges.end() && last->first <= highTouch) {
    merged.first = std::min(merged.first, last->first);
    merged.last = std::max(merged.last, last->last);
    ++last;
  }
  if (first == last) {
    m_ranges.insert(first, merged);
    return;
  }
  *first = merged;
  m_ranges.erase(first + 1, last);
}

void CQXDirtyRangeSet::Remove(uint32_t a, uint32_t b) {
  if (a > b) std::swap(a, b);
  auto it = FirstEndingFrom(m_ranges, a);
  while (it != m_ranges.end() && it->first <= b) {
    if (it->first < a && it->last > b) {
      // The tail must be read before it->last is overwritten. Cutting 4..5 out of 2..9 leaves 2..3
      // and 6..9.
      const Range tail{b + 1, it->last};
      it->last = a - 1;
      m_ranges.insert(it + 1, tail);
      return;
    }
    if (it->first < a) {
      it->last = a - 1;
      ++it;
    } else if (it->last > b) {
      it->first = b + 1;
      return;
    } else {
      it = m_ranges.erase(it);
    }
  }
}

void CQXDirtyRangeSet::RemoveAndClose(uint32_t a, uint32_t b) {
  if (a > b) std::swap(a, b);
  Remove(a, b);
  // For the full 32-bit range this wraps to 0, but then no range is left to shift.
  const uint32_t length = b - a + 1;
  auto it = FirstEndingFrom(m_ranges, uint64_t{b} + 1);
  if (it == m_ranges.end()) return;
  for (auto shifted = it; shifted != m_ranges.end(); ++shifted) {
    // Remove left nothing inside the gap, so each range here starts above b and cannot land below
    // a.
    shifted->first -= length;
    shifted->last -= length;
  }
  // The range before the gap and the first one moved down may now touch.
  if (it != m_ranges.begin() && (it - 1)->last + 1 == it->first) {
    (it - 1)->last = it->last;
    m_ranges.erase(it);
  }
}

void CQXDirtyRangeSet::MoveBlock(uint32_t start, uint32_t n, uint32_t newStart) {
  if (n == 0 || start == newStart || m_ranges.empty()) return;
  struct Segment {
    uint64_t first;
    uint64_t end;  // past the last
    int64_t shift;
  };
  const uint64_t blockEnd = uint64_t{start} + n;
  const Segment block{start, blockEnd, int64_t{newStart} - int64_t{start}};
  const Segment stretch = newStart < start ? Segment{newStart, start, int64_t{n}}
                                           : Segment{blockEnd, uint64_t{newStart} + n, -int64_t{n}};
  std::vector<Range> moved;
  moved.reserve(m_ranges.size() + 4);
  for (const Range& range : m_ranges) {
    const uint64_t first = range.first;
    const uint64_t end = uint64_t{range.last} + 1;
    uint64_t covered = first;
    // The lower segment comes first, so covered only rises. Moving 2 positions from 5 to 2 takes
    // 4..5 apart: 4 goes to 6 and 5 goes to 2.
    for (const Segment& segment : {newStart < start ? stretch : block, newStart < start ? block : stretch}) {
      const uint64_t from = std::max(first, segment.first);
      const uint64_t to = std::min(end, segment.end);
      if (from >= to) continue;
      if (covered < from) moved.push_back({static_cast<uint32_t>(covered), static_cast<uint32_t>(from - 1)});
      moved.push_back({static_cast<uint32_t>(static_cast<int64_t>(from) + segment.shift),
                       static_cast<uint32_t>(static_cast<int64_t>(to - 1) + segment.shift)});
      covered = to;
    }
    if (covered < end) moved.push_back({static_cast<uint32_t>(covered), static_cast<uint32_t>(end - 1)});
  }
  // Shifted pieces can come out of order, and the merge below compares each with just the last
  // range stored.
  std::sort(moved.begin(), moved.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
  m_ranges.clear();
  for (const Range& range : moved) {
    if (!m_ranges.empty() && uint64_t{m_ranges.back().last} + 1 >= range.first) {
      m_ranges.back().last = std::max(m_ranges.back().last, range.last);
    } else {
      m_ranges.push_back(range);
    }
  }
}

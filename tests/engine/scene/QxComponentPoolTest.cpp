/*
 * Drives the pool and the dirty range set with small worked examples and compares the whole
 * resulting order or range list after each. In the pool tests a filled pool gives each cell its
 * creation number, so a move or removal can be checked twice: by position through At, and by id
 * through Get. The range tests replay short scripts of operations on a fresh set. Ranges are
 * inclusive at both ends, whereas pool blocks are given as a start and a length.
 */
#include <gtest/gtest.h>

#include <vector>

#include "QxLogCapture.h"
#include "scene/transform/QxComponentPool.h"
#include "scene/transform/QxDirtyRangeSet.h"

namespace {

struct Cell {
  // New cells hold -1, outside the creation numbers 0, 1, 2 …, so a cell nobody has filled is
  // recognisable.
  int value = -1;
};

// A pool of n cells whose values are their creation order, so every id can be checked after a
// block has moved.
struct FilledPool {
  explicit FilledPool(int n) {
    for (int i = 0; i < n; ++i) {
      ids.push_back(pool.Create());
      pool.Get(ids.back())->value = i;
    }
  }
  std::vector<int> Order() const {
    std::vector<int> order;
    for (uint32_t p = 0; p < pool.GetCount(); ++p) order.push_back(pool.At(p).value);
    return order;
  }
  // Every id still finds the cell it was given.
  void ExpectIdsFollowTheirCells() {
    for (size_t i = 0; i < ids.size(); ++i) {
      const Cell* cell = pool.Get(ids[i]);
      // A fatal assertion leaves this helper but not the test that called it; it is needed here
      // because the next line dereferences the cell.
      ASSERT_NE(cell, nullptr) << "id " << i;
      EXPECT_EQ(cell->value, static_cast<int>(i));
    }
  }

  CQXComponentPool<Cell> pool;
  std::vector<CQXComponentId> ids;
};

// The destination is a position in the order before the move. Moving 2 cells from 1 to 6 takes
// them out in front of it, so they land at 6 - 2 = 4; moving towards the front, they land at the
// destination itself.
TEST(ComponentPool, MoveRangeShiftsTheStretchBetweenAndCorrectsEveryId) {
  struct Case {
    uint32_t start, n, dest, expectedStart;
    std::vector<int> order;
  };
  const Case cases[] = {
      {5, 2, 1, 1, {0, 5, 6, 1, 2, 3, 4, 7, 8, 9}},   // towards the front
      {1, 2, 6, 4, {0, 3, 4, 5, 1, 2, 6, 7, 8, 9}},   // towards the back
      {2, 3, 10, 7, {0, 1, 5, 6, 7, 8, 9, 2, 3, 4}},  // to the end
      {3, 7, 0, 0, {3, 4, 5, 6, 7, 8, 9, 0, 1, 2}},   // a block too large for the stack
      {2, 3, 4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},   // dest inside the block
      {2, 3, 5, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},   // dest right behind it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "+" << c.n << "->" << c.dest);
    FilledPool filled(10);
    EXPECT_EQ(filled.pool.MoveRange(c.start, c.n, c.dest), c.expectedStart);
    EXPECT_EQ(filled.Order(), c.order);
    filled.ExpectIdsFollowTheirCells();
  }
}

TEST(ComponentPool, BadRangesAreRefusedWithTheirMessages) {
  FilledPool filled(4);
  CQXComponentPool<Cell>& pool = filled.pool;
  qxtest::LogCapture log;
  // 2 + 3 = 5 runs past the 4 cells. A refused move returns the destination it was given, here 0
  // and below 5, and leaves the order alone.
  EXPECT_EQ(pool.MoveRange(2, 3, 0), 0u);
  EXPECT_TRUE(log.Contains("startIndex range extends outside array bounds."));
  // A destination equal to the count is allowed and means the end, so 5 is the first bad one for 4
  // cells.
  EXPECT_EQ(pool.MoveRange(0, 1, 5), 5u);
  EXPECT_TRUE(log.Contains("destIndex outside array bounds."));
  EXPECT_FALSE(pool.RemoveRange(3, 2));
  EXPECT_TRUE(log.Contains("Given range extends outside array bounds."));
  EXPECT_EQ(filled.Order(), (std::vector<int>{0, 1, 2, 3}));
  filled.ExpectIdsFollowTheirCells();
}

TEST(ComponentPool, RemovedIdsGoStaleAndTheirEntriesComeBackLastInFirstOut) {
  FilledPool filled(5);
  CQXComponentPool<Cell>& pool = filled.pool;
  const std::vector<CQXComponentId>& ids = filled.ids;
  ASSERT_TRUE(pool.RemoveRange(1, 2));
  EXPECT_EQ(filled.Order(), (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(pool.Get(ids[1]), nullptr);
  EXPECT_EQ(pool.Get(ids[2]), nullptr);
  EXPECT_EQ(pool.Get(ids[3])->value, 3);
  EXPECT_EQ(pool.Get(ids[4])->value, 4);

  // Entries 1 and 2 were freed in that order, so 2 comes back first. The second number has gone
  // from 0 to 1, which keeps the old ids stale. With both reused, the third Create takes the new
  // entry 5.
  const CQXComponentId first = pool.Create();
  const CQXComponentId second = pool.Create();
  EXPECT_EQ(first, (CQXComponentId{2, 1}));
  EXPECT_EQ(second, (CQXComponentId{1, 1}));
  EXPECT_EQ(pool.Create(), (CQXComponentId{5, 0}));
  // The reused entry names a freshly initialised cell, not the one that held 2.
  EXPECT_EQ(pool.Get(first)->value, -1);
}

TEST(ComponentPool, AnIdNobodyWasGivenNamesNothing) {
  FilledPool filled(2);
  const CQXComponentPool<Cell>& pool = filled.pool;
  EXPECT_FALSE(pool.IsValid(CQXComponentId{7, 0}));
  // Entry 2 is the next one Create would hand out, so it must not count as valid yet.
  EXPECT_FALSE(pool.IsValid(CQXComponentId{2, 0}));
  EXPECT_FALSE(pool.IsValid(CQXComponentId{CQXComponentPool<Cell>::kInitialCapacity, 0}));
  // Entry 0 is in use, but under the second number 0; both halves of an id have to match.
  EXPECT_FALSE(pool.IsValid(CQXComponentId{0, 1}));
  EXPECT_TRUE(pool.IsValid(CQXComponentId{1, 0}));
}

using Ranges = std::vector<CQXDirtyRangeSet::Range>;

TEST(TransformDirtyRanges, AddMergesWhatTouchesAndRemoveSplitsOrTrims) {
  struct Step {
    char op;  // '+' Add, '-' Remove, 'c' RemoveAndClose
    uint32_t a, b;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Ranges expected;
  };
  const Case cases[] = {
      {"adjacent ranges merge", {{'+', 3, 5}, {'+', 6, 8}}, {{3, 8}}},
      {"removal inside splits", {{'+', 3, 5}, {'+', 6, 8}, {'-', 4, 4}}, {{3, 3}, {5, 8}}},
      {"a gap of one keeps two", {{'+', 1, 2}, {'+', 4, 5}}, {{1, 2}, {4, 5}}},
      {"reversed bounds", {{'+', 9, 7}}, {{7, 9}}},
      {"a bridge swallows several", {{'+', 1, 1}, {'+', 4, 4}, {'+', 8, 9}, {'+', 12, 12},
                                     {'+', 2, 7}}, {{1, 9}, {12, 12}}},
      {"insert in front", {{'+', 10, 12}, {'+', 2, 3}}, {{2, 3}, {10, 12}}},
      {"overlap extends", {{'+', 5, 8}, {'+', 0, 6}}, {{0, 8}}},
      {"removal trims both ends and erases between",
       {{'+', 0, 3}, {'+', 5, 6}, {'+', 8, 12}, {'-', 2, 9}}, {{0, 1}, {10, 12}}},
      {"removal of everything", {{'+', 3, 4}, {'-', 0, 10}}, {}},
      {"removal in a gap", {{'+', 1, 2}, {'+', 6, 7}, {'-', 3, 5}}, {{1, 2}, {6, 7}}},
      {"close moves the tail down", {{'+', 1, 2}, {'+', 9, 10}, {'c', 4, 6}}, {{1, 2}, {6, 7}}},
      {"close joins what comes to touch",
       {{'+', 1, 3}, {'+', 7, 9}, {'c', 4, 6}}, {{1, 6}}},
      {"close cuts into ranges", {{'+', 2, 8}, {'c', 4, 5}}, {{2, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXDirtyRangeSet set;
    for (const Step& step : c.steps) {
      if (step.op == '+') set.Add(step.a, step.b);
      if (step.op == '-') set.Remove(step.a, step.b);
      // Closing also renumbers what lies behind: removing 4 to 6 takes out three positions, so 9
      // to 10 becomes 6 to 7.
      if (step.op == 'c') set.RemoveAndClose(step.a, step.b);
    }
    EXPECT_EQ(set.GetRanges(), c.expected);
  }
}

TEST(TransformDirtyRanges, ContainsFindsExactlyThePositionsInRanges) {
  CQXDirtyRangeSet set;
  set.Add(3, 5);
  set.Add(9, 9);
  std::vector<uint32_t> found;
  for (uint32_t p = 0; p < 12; ++p) {
    if (set.Contains(p)) found.push_back(p);
  }
  EXPECT_EQ(found, (std::vector<uint32_t>{3, 4, 5, 9}));
  // One past this range wraps round to 0, so a careless adjacency test would join it to the range
  // at 0. The two must stay apart.
  set.Add(0xFFFFFFFEu, 0xFFFFFFFFu);
  set.Add(0, 0);
  EXPECT_TRUE(set.Contains(0xFFFFFFFFu));
  EXPECT_EQ(set.GetRanges().front(), (CQXDirtyRangeSet::Range{0, 0}));
}

}  // namespace

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "scene/node/QxDoubleEndedVector.h"

namespace {

// The values in order, read through indexing, iteration and reverse iteration alike.
std::vector<int> Values(const CQXDoubleEndedVector<std::unique_ptr<int>>& items) {
  std::vector<int> values;
  for (const auto& item : items) values.push_back(item != nullptr ? *item : -1);
  std::vector<int> indexed;
  for (size_t i = 0; i < items.size(); ++i) indexed.push_back(items[i] != nullptr ? *items[i] : -1);
  EXPECT_EQ(indexed, values);
  std::vector<int> reversed(items.size());
  size_t k = items.size();
  for (auto it = items.rbegin(); it != items.rend(); ++it) reversed[--k] = *it != nullptr ? **it : -1;
  EXPECT_EQ(reversed, values);
  return values;
}

// Insertions and erasures at the front, the back and in between, against std::vector: the front
// half moves the elements before the place, the back half those after it, and both must keep
// the order. Owning elements show any element lost or doubled on the way.
TEST(DoubleEndedVector, InsertsAndErasesAnywhereInOrder) {
  CQXDoubleEndedVector<std::unique_ptr<int>> items;
  std::vector<int> expected;
  std::mt19937 random(7);
  int next = 0;
  for (int step = 0; step < 2000; ++step) {
    const bool grow = expected.empty() || random() % 3 != 0;
    // Mostly at either end, as a list view works; now and then anywhere.
    const size_t span = expected.size() + (grow ? 1 : 0);
    size_t place = 0;
    switch (random() % 4) {
      case 0:
        place = 0;
        break;
      case 1:
        place = span - 1;
        break;
      case 2:
        place = span > 2 ? 1 : 0;
        break;
      default:
        place = random() % span;
        break;
    }
    if (grow) {
      const auto it = items.insert(items.begin() + static_cast<std::ptrdiff_t>(place), std::make_unique<int>(next));
      ASSERT_EQ(**it, next);
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(place), next++);
    } else {
      const auto it = items.erase(items.begin() + static_cast<std::ptrdiff_t>(place));
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(place));
      if (place < expected.size()) {
        ASSERT_EQ(**it, expected[place]);
      } else {
        ASSERT_TRUE(it == items.end());
      }
    }
    ASSERT_EQ(items.size(), expected.size());
    ASSERT_EQ(Values(items), expected) << "step " << step;
  }
}

TEST(DoubleEndedVector, MovingLeavesTheSourceEmptyAndUsable) {
  CQXDoubleEndedVector<std::unique_ptr<int>> items;
  for (int i = 0; i < 10; ++i) items.insert(items.begin(), std::make_unique<int>(i));
  CQXDoubleEndedVector<std::unique_ptr<int>> taken = std::move(items);
  EXPECT_EQ(Values(taken), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_TRUE(items.empty());
  items.push_back(std::make_unique<int>(42));
  items.insert(items.begin(), std::make_unique<int>(41));
  EXPECT_EQ(Values(items), (std::vector<int>{41, 42}));
  taken = std::move(items);
  EXPECT_EQ(Values(taken), (std::vector<int>{41, 42}));
  EXPECT_TRUE(items.empty());
  while (!taken.empty()) taken.pop_back();
  taken.insert(taken.begin(), std::make_unique<int>(1));
  EXPECT_EQ(Values(taken), (std::vector<int>{1}));
}

}  // namespace

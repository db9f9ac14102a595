// The three paging strategies on their worked examples and at their edges, with the saturating
// float-to-unsigned conversion they share.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "view/list/QxListViewPagingStrategy.h"
#include "view/scroll/QxPagingStrategy.h"

namespace {

// Runs each paging strategy through a table of offsets and extents and compares the current page
// and page count it answers. A row owns its strategy and carries both the inputs and the expected
// results; the loop sets offset and extent before it asks. Strategies that page by items get their
// item count and current item when the row is built, so their offset and extent stay 0. The second
// test covers the float conversion by itself and then through a page width of zero.
struct Case {
  const char* name;
  std::unique_ptr<CQXScrollingView::PagingStrategy> strategy;
  float offset;
  float extent;
  unsigned int page;
  unsigned int count;
};

Case Make(const char* name, std::unique_ptr<CQXScrollingView::PagingStrategy> strategy, float offset, float extent,
          unsigned int page, unsigned int count) {
  return {name, std::move(strategy), offset, extent, page, count};
}

// The current item is signed because it can also be the kNoItem marker, for which the page is 0
// while the count still follows from the items.
std::unique_ptr<CQXScrollingView::PagingStrategy> Items(unsigned int perPage, unsigned int items, int32_t current) {
  auto strategy = std::make_unique<CQXItemsPerPagePagingStrategy>(perPage);
  strategy->SetItemCount(items);
  strategy->SetCurrentItem(current);
  return strategy;
}

TEST(PagingStrategy, AnswersTheWorkedExamplesAndTheEdges) {
  // Width: 450 ÷ 100 is 4.5, rounded up to 5 pages, while the offset rounds to the nearest page.
  // Count: 390 × 4 ÷ 400 is 3.9, which rounds to 4 and wraps to page 0 of 4. Items: 10 at 3 per
  // page need 4 pages, and item 7 lies on page 7 ÷ 3 = 2.
  Case cases[] = {
      Make("width 100 of 450: 5 pages", std::make_unique<CQXPageWidthPagingStrategy>(100.0f), 0.0f, 450.0f, 0, 5),
      Make("offset 149 rounds down", std::make_unique<CQXPageWidthPagingStrategy>(100.0f), 149.0f, 450.0f, 1, 5),
      Make("offset 150 rounds away from zero", std::make_unique<CQXPageWidthPagingStrategy>(100.0f), 150.0f, 450.0f, 2,
           5),
      Make("offset 449", std::make_unique<CQXPageWidthPagingStrategy>(100.0f), 449.0f, 450.0f, 4, 5),
      Make("width strategy without extent", std::make_unique<CQXPageWidthPagingStrategy>(100.0f), 30.0f, 0.0f, 0, 0),
      Make("4 pages of 400, near the end of a carousel", std::make_unique<CQXPageCountPagingStrategy>(4), 390.0f,
           400.0f, 0, 4),
      Make("4 pages of 400 at 150", std::make_unique<CQXPageCountPagingStrategy>(4), 150.0f, 400.0f, 2, 4),
      // 0 × 0 ÷ 0 is NaN, which converts to 0.
      Make("page count without extent", std::make_unique<CQXPageCountPagingStrategy>(4), 0.0f, 0.0f, 0, 4),
      Make("page count 0", std::make_unique<CQXPageCountPagingStrategy>(0), 300.0f, 400.0f, 0, 0),
      Make("3 items per page of 10, item 7", Items(3, 10, 7), 0.0f, 0.0f, 2, 4),
      Make("items per page 0", Items(0, 10, 7), 0.0f, 0.0f, 0, 0),
      Make("no current item", Items(3, 10, CQXListView::PagingStrategy::kNoItem), 0.0f, 0.0f, 0, 4),
      Make("no items", Items(3, 0, 0), 0.0f, 0.0f, 0, 0),
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.strategy->SetOffset(c.offset);
    c.strategy->SetExtent(c.extent);
    EXPECT_EQ(c.strategy->GetCurrentPage(), c.page);
    EXPECT_EQ(c.strategy->GetPageCount(), c.count);
  }
}

TEST(PagingStrategy, FloatsSaturateIntoUnsignedPages) {
  // In C++ a plain cast of a negative, NaN or oversized float to unsigned is undefined, so these
  // inputs need fixed answers. In-range values lose their fraction: 7.9 gives 7.
  EXPECT_EQ(QxSaturatingFloatToUnsigned(-3.5f), 0u);
  EXPECT_EQ(QxSaturatingFloatToUnsigned(std::nanf("")), 0u);
  EXPECT_EQ(QxSaturatingFloatToUnsigned(7.9f), 7u);
  EXPECT_EQ(QxSaturatingFloatToUnsigned(1e12f), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(QxSaturatingFloatToUnsigned(std::numeric_limits<float>::infinity()), std::numeric_limits<uint32_t>::max());
  // An offset past a zero page width rounds to infinity: the page, modulo one page, is 0.
  CQXPageWidthPagingStrategy strategy(0.0f);
  strategy.SetOffset(10.0f);
  strategy.SetExtent(10.0f);
  // 10 ÷ 0 is infinity in float arithmetic, which saturates to the largest count.
  EXPECT_EQ(strategy.GetPageCount(), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(strategy.GetCurrentPage(), 0u);
}

}  // namespace

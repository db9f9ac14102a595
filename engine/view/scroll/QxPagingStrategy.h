#pragma once
// Paging strategies: what a scrolling view reports as its current page and page count on one axis.
// The view owns one strategy per axis, writes the axis's scroll offset and extent into it on every
// update and compares the answers before and after; a list view also writes its item count and
// current item into the item-based kind (CQXListViewPagingStrategy).
//
// Every float result becomes an unsigned page number through a saturating conversion: negative
// values and NaN give 0, values past 4294967295 give 4294967295.
//
// Threads: the main thread only, as the view.

#include <cstdint>

#include "view/scroll/QxScrollingView.h"

// The saturating float-to-unsigned conversion of the strategies.
uint32_t QxSaturatingFloatToUnsigned(float value);

class CQXScrollingView::PagingStrategy {
 public:
  PagingStrategy() = default;
  virtual ~PagingStrategy() = default;
  PagingStrategy(const PagingStrategy&) = delete;
  PagingStrategy& operator=(const PagingStrategy&) = delete;

  virtual unsigned int GetCurrentPage() const = 0;
  virtual unsigned int GetPageCount() const = 0;

  // Written by the scrolling view: the offset lies in [0, extent) and the extent is the content
  // length of the axis's controller.
  void SetOffset(float offset) { m_offset = offset; }
  void SetExtent(float extent) { m_extent = extent; }
  float GetOffset() const { return m_offset; }
  float GetExtent() const { return m_extent; }

 private:
  float m_offset = 0.0f;
  float m_extent = 0.0f;
};

// The strategies a list view feeds with its items (the list view's own PagingStrategy).
class CQXListViewPagingStrategy : public CQXScrollingView::PagingStrategy {
 public:
  static constexpr int32_t kNoItem = -1;

  void SetItemCount(unsigned int count) { m_itemCount = count; }
  void SetCurrentItem(int32_t index) { m_currentItem = index; }
  unsigned int GetItemCount() const { return m_itemCount; }
  int32_t GetCurrentItem() const { return m_currentItem; }

 private:
  unsigned int m_itemCount = 0;
  int32_t m_currentItem = 0;
};

// A fixed number of pages over the extent.
class CQXPageCountPagingStrategy : public CQXScrollingView::PagingStrategy {
 public:
  explicit CQXPageCountPagingStrategy(unsigned int pageCount) : m_pageCount(pageCount) {}
  // round(page count × offset ÷ extent), modulo the page count (a carousel's last stretch is
  // page 0 again).
  unsigned int GetCurrentPage() const override;
  unsigned int GetPageCount() const override { return m_pageCount; }

 private:
  unsigned int m_pageCount;
};

// Pages of a fixed length.
class CQXPageWidthPagingStrategy : public CQXScrollingView::PagingStrategy {
 public:
  explicit CQXPageWidthPagingStrategy(float pageWidth) : m_pageWidth(pageWidth) {}
  // round(offset ÷ page width) modulo GetPageCount(); 0 without pages.
  unsigned int GetCurrentPage() const override;
  // ceil(extent ÷ page width).
  unsigned int GetPageCount() const override;

 private:
  float m_pageWidth;
};

// A fixed number of items per page.
class CQXItemsPerPagePagingStrategy : public CQXListViewPagingStrategy {
 public:
  explicit CQXItemsPerPagePagingStrategy(unsigned int itemsPerPage) : m_itemsPerPage(itemsPerPage) {}
  // current item ÷ items per page; page 0 without items per page or without a current item.
  unsigned int GetCurrentPage() const override;
  // ceil(item count ÷ items per page); 0 without items per page.
  unsigned int GetPageCount() const override;

 private:
  unsigned int m_itemsPerPage;
};

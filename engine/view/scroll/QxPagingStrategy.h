#pragma once
// Paging strategies: what a scrolling view reports as its current page and page count on one axis.
// The view owns one strategy per axis, writes the axis's scroll offset and extent into it on every
// update and compares the answers before and after. The item-based strategies a list view feeds
// are in view/list/QxListViewPagingStrategy.h.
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

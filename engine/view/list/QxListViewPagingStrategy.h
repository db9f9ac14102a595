#pragma once
// The paging strategies a list view feeds with its items: besides the axis's offset and extent,
// the list writes its item count and current item (the focused item, else the visible item
// nearest the axis's magnet line, else none) into every strategy of this kind on each paging
// update.
//
// Threads: the main thread only, as the list.

#include <cstdint>

#include "view/list/QxListView.h"
#include "view/scroll/QxPagingStrategy.h"

class CQXListView::PagingStrategy : public CQXScrollingView::PagingStrategy {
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

// A fixed number of items per page.
class CQXItemsPerPagePagingStrategy : public CQXListView::PagingStrategy {
 public:
  explicit CQXItemsPerPagePagingStrategy(unsigned int itemsPerPage) : m_itemsPerPage(itemsPerPage) {}
  // current item ÷ items per page; page 0 without items per page or without a current item.
  unsigned int GetCurrentPage() const override;
  // ceil(item count ÷ items per page); 0 without items per page.
  unsigned int GetPageCount() const override;

 private:
  unsigned int m_itemsPerPage;
};

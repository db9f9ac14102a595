/*
 * Derives page numbers from the item count and current item the list writes in; neither method
 * keeps a result.
 */
#include "view/list/QxListViewPagingStrategy.h"

#include <cmath>

unsigned int CQXItemsPerPagePagingStrategy::GetPageCount() const {
  if (m_itemsPerPage == 0) return 0;
  // Rounds up: 7 items at 3 per page make 3 pages.
  return QxSaturatingFloatToUnsigned(
      std::ceil(static_cast<float>(GetItemCount()) / static_cast<float>(m_itemsPerPage)));
}

unsigned int CQXItemsPerPagePagingStrategy::GetCurrentPage() const {
  if (m_itemsPerPage == 0 || GetCurrentItem() < 0) return 0;
  // Truncates: item 5 at 3 per page lies on page 1.
  return static_cast<unsigned int>(GetCurrentItem()) / m_itemsPerPage;
}

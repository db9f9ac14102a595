/*
 * Turns a scroll offset and extent into page numbers by rounding, saturating to unsigned and
 * wrapping at the page count.
 */
#include "view/scroll/QxPagingStrategy.h"

#include <cmath>
#include <limits>

uint32_t QxSaturatingFloatToUnsigned(float value) {
  if (std::isnan(value) || value <= 0.0f) return 0;
  // The bound is 2^32, which a float holds exactly; casting it or more would be undefined.
  if (value >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

unsigned int CQXPageCountPagingStrategy::GetCurrentPage() const {
  // The product first: a page count of 0 gives 0 whatever the offset.
  const unsigned int page =
      QxSaturatingFloatToUnsigned(std::round(static_cast<float>(m_pageCount) * GetOffset() / GetExtent()));
  return m_pageCount == 0 ? page : page % m_pageCount;
}

unsigned int CQXPageWidthPagingStrategy::GetPageCount() const {
  return QxSaturatingFloatToUnsigned(std::ceil(GetExtent() / m_pageWidth));
}

unsigned int CQXPageWidthPagingStrategy::GetCurrentPage() const {
  const unsigned int page = QxSaturatingFloatToUnsigned(std::round(GetOffset() / m_pageWidth));
  // Extent 900 and width 300 give 3 pages; offset 800 rounds to 3, which wraps to 0.
  const unsigned int count = GetPageCount();
  return count == 0 ? 0 : page % count;
}

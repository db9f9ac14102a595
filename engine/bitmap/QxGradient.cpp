/*
 * Holds a direction and a list of colour stops that is kept sorted on every insertion, so readers
 * can walk it by index without sorting.
 */
#include "bitmap/QxGradient.h"

#include <algorithm>

#include "foundation/diagnostics/QxLog.h"

void CQXGradient::SetDirection(float x, float y) {
  m_directionX = x;
  m_directionY = y;
}

void CQXGradient::GetDirection(float& x, float& y) const {
  x = m_directionX;
  y = m_directionY;
}

bool CQXGradient::AddStop(float offset, uint32_t color) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(offset >= 0.0f && offset <= 1.0f)) {
    QX_LOG("CQXGradient::AddStop", CQXLogSeverity::Warning, "Stop offset %f is outside 0..1",
           static_cast<double>(offset));
    return false;
  }
  // Finds the first stop with a larger offset: with stops at 0, 0.5 and 1, another 0.5 goes in at
  // index 2.
  const auto after = std::upper_bound(m_stops.begin(), m_stops.end(), offset,
                                      [](float value, const CQXGradientStop& stop) { return value < stop.offset; });
  m_stops.insert(after, CQXGradientStop{offset, color});
  return true;
}

uint32_t CQXGradient::GetStopCount() const { return static_cast<uint32_t>(m_stops.size()); }

bool CQXGradient::GetStop(uint32_t index, CQXGradientStop* stop) const {
  if (stop == nullptr || index >= m_stops.size()) return false;
  *stop = m_stops[index];
  return true;
}

void CQXGradient::ClearStops() { m_stops.clear(); }

/*
 * Turns pixel counts into inches, each axis by its own density, and joins the two by Pythagoras
 * for the diagonal.
 */
#include "gpu/QxScreen.h"

#include <cmath>

CQXScreen::CQXScreen(int32_t width, int32_t height, int32_t horizontalDPI, int32_t verticalDPI)
    : m_horizontalDPI(horizontalDPI), m_verticalDPI(verticalDPI), m_width(width), m_height(height) {}

float CQXScreen::GetWidthInches() const { return static_cast<float>(m_width) / static_cast<float>(m_horizontalDPI); }

float CQXScreen::GetHeightInches() const { return static_cast<float>(m_height) / static_cast<float>(m_verticalDPI); }

// 1920 by 1080 at 160 DPI both ways is 12 by 6.75 inches, so about 13.77.
float CQXScreen::GetDiagonalInches() const {
  const float width = GetWidthInches();
  const float height = GetHeightInches();
  return std::sqrt(width * width + height * height);
}

#pragma once
// The screen's pixel size and density, with its size in inches.
//
// Threads: a value; the application context's screen is used on the main thread.

#include <cstdint>

class CQXScreen {
 public:
  CQXScreen(int32_t width, int32_t height, int32_t horizontalDPI, int32_t verticalDPI);

  int32_t GetHorizontalDPI() const { return m_horizontalDPI; }
  int32_t GetVerticalDPI() const { return m_verticalDPI; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  float GetWidthInches() const;
  float GetHeightInches() const;
  float GetDiagonalInches() const;

 private:
  int32_t m_horizontalDPI;
  int32_t m_verticalDPI;
  int32_t m_width;
  int32_t m_height;
};

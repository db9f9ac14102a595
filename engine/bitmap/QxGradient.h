#pragma once
// Colour stops along a gradient, for the CPU polygon fill. Only horizontal gradients (a direction
// pair whose second value is zero) give the fill its column colours: the stops then run from the
// left to the right edge of the filled shape's bounds.
//
// Threads: no locking; a gradient is built and read on one thread at a time.

#include <cstdint>
#include <vector>

struct CQXGradientStop {
  // 0 at the start of the gradient, 1 at its end.
  float offset = 0.0f;
  // Packed, red in bits 0-7 and alpha in bits 24-31.
  uint32_t color = 0;
};

class CQXGradient {
 public:
  CQXGradient() = default;
  virtual ~CQXGradient() = default;

  void SetDirection(float x, float y);
  void GetDirection(float& x, float& y) const;

  // Keeps the stops in ascending offset order (a stop lands after those with the same offset), as
  // the fill walks them. False (logged) for an offset outside 0..1 or not a number.
  bool AddStop(float offset, uint32_t color);
  uint32_t GetStopCount() const;
  // False when the index is out of range or there is nowhere to write the stop.
  bool GetStop(uint32_t index, CQXGradientStop* stop) const;
  void ClearStops();

 private:
  float m_directionX = 0.0f;
  float m_directionY = 0.0f;
  std::vector<CQXGradientStop> m_stops;
};

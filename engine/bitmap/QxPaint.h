#pragma once
// How the CPU canvas draws a path: filled, stroked or both, with a stroke width and two colours.
//
// Threads: a plain value; no locking.

#include <cstdint>

#include "foundation/value/QxColor.h"

class CQXPaint {
 public:
  enum Style : int32_t {
    // Filled first, then stroked on top.
    FillAndStroke = 0,
    Fill = 1,
    Stroke = 2,
  };

  CQXPaint();
  virtual ~CQXPaint() = default;
  CQXPaint(const CQXPaint&) = default;
  CQXPaint& operator=(const CQXPaint&) = default;

  void SetStyle(Style style) { m_style = style; }
  Style GetStyle() const { return m_style; }
  void SetStrokeWidth(float width) { m_strokeWidth = width; }
  float GetStrokeWidth() const { return m_strokeWidth; }
  void SetFillColor(const CQXColor& color) { m_fillColor = color; }
  const CQXColor& GetFillColor() const { return m_fillColor; }
  void SetStrokeColor(const CQXColor& color) { m_strokeColor = color; }
  const CQXColor& GetStrokeColor() const { return m_strokeColor; }

 private:
  Style m_style = Fill;
  float m_strokeWidth = 1.0f;
  CQXColor m_fillColor;
  CQXColor m_strokeColor;
};

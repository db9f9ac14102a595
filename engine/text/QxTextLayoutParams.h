#pragma once
// What a text layout is asked for: a text, a box, flags and the styled font runs that cover the
// text. Text nodes compare requests to decide whether to lay out again and keep layouts in maps
// keyed by them, so the request is a plain value with equality and an ordering.
//
// Threads: plain values; no locking.

#include <cstdint>
#include <vector>

#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"

// One styled span of a text. Positions are in code points.
struct CQXFontRun {
  static constexpr uint32_t EndOfText = 0xFFFFFFFFu;
  enum BaselineMode : int32_t {
    Normal = 0,
    Subscript = 1,
    Superscript = 2,
  };

  int32_t fontId = 0;
  float size = 1.0f;
  // Distance between baselines in pixels.
  float leading = 0.0f;
  int32_t baselineMode = Normal;
  float baselineShift = 0.0f;
  // Thousandths of an em.
  float tracking = 0.0f;
  float kerning = 0.0f;
  CQXColor color;
  // 1 = underlined.
  int32_t underline = 0;
  // Text position where the run ends.
  uint32_t end = EndOfText;

  // Floats within FLT_EPSILON, the colour as CQXColor compares it.
  bool operator==(const CQXFontRun& other) const;
  bool operator!=(const CQXFontRun& other) const { return !(*this == other); }
  // Field by field, floats that are equal by == count as equal.
  bool operator<(const CQXFontRun& other) const;
};

struct CQXTextLayoutParams {
  enum Flags : uint32_t {
    // Left alignment is what remains when neither centre nor right is set.
    AlignLeft = 0x01,
    AlignCenter = 0x02,
    // Tested before centre.
    AlignRight = 0x04,
    Truncate = 0x08,
    MultiLine = 0x10,
    WordWrap = 0x20,
    // Handed to every font instance of the layout.
    FontInstanceFlag = 0x40,
  };

  uint32_t flags = 0;
  // Added to every glyph's x.
  float xOffset = 0.0f;
  // The vertical scale of the text node; only the test of whether a line fits the box reads it.
  float scale = 1.0f;
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  // UTF-8.
  CQXString text;
  // Ordered by their ends.
  std::vector<CQXFontRun> fontRuns;

  float GetBoxWidth() const { return right - left; }
  float GetBoxHeight() const { return bottom - top; }
  // The first run whose end is at or after the position; a run of font ID -1 when there is none.
  CQXFontRun GetFontRunAt(uint32_t position) const;

  // Flags and text exactly, the box and the two floats within FLT_EPSILON, the runs as they compare.
  bool operator==(const CQXTextLayoutParams& other) const;
  bool operator!=(const CQXTextLayoutParams& other) const { return !(*this == other); }
  // Flags, then the floats (offset, scale, box), then the runs, then the text.
  bool operator<(const CQXTextLayoutParams& other) const;
};

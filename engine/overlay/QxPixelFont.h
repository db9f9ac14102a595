#pragma once
// The geometry batch's built-in font: the 256 characters of code page 437 as 9 × 16 pixel cells in
// a 32 × 8 grid, kept as an embedded 1-bit PNG (288 × 128; palette entry 0 transparent black,
// entry 1 opaque white). Glyph code c sits at x = 9 × (c mod 32), y = 16 × (c div 32); 0, 32 and
// 255 are blank and 219 is the full block. Glyphs 192–223 repeat their eighth column in the
// ninth, so box-drawing lines join across cells.
//
// Threads: constant data; any thread.

#include <cstddef>
#include <cstdint>

class CQXPixelFont {
 public:
  CQXPixelFont() = delete;

  static constexpr int32_t kCellWidth = 9;
  static constexpr int32_t kCellHeight = 16;
  static constexpr int32_t kColumns = 32;
  static constexpr int32_t kRows = 8;
  static constexpr int32_t kImageWidth = kCellWidth * kColumns;
  static constexpr int32_t kImageHeight = kCellHeight * kRows;
  // Shown for a code point the font has no glyph for (the inverted question mark).
  static constexpr uint32_t kReplacementGlyph = 168;

  // The encoded PNG.
  static const uint8_t* GetPNGData();
  static size_t GetPNGSize();

  // The glyph code of a Unicode code point: itself below 128, else its place among code page
  // 437's 256 graphic characters (the pictographs of 1-31 and 127 among them), else
  // kReplacementGlyph.
  static uint32_t GlyphFromCodePoint(uint32_t codePoint);
};

#pragma once
// A laid-out text: lines of runs of positioned glyphs, ready for the atlas text nodes and for the
// renderer's drawing into a bitmap. CQXTextLayout is the interface; CQXTextLayoutHarfbuzz
// (text/QxTextLayoutHarfbuzz.h) builds layouts by shaping with HarfBuzz.
//
// Coordinates are pixels with y growing downwards; a glyph's (x, y) is the top-left corner of its
// coverage bitmap.
//
// Threads: built and read on the main thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/value/QxColor.h"

class CQXTextRendererFT;
struct CQXTextLayoutParams;

struct CQXTextLayoutGlyph {
  // Left and top edge of the glyph's coverage.
  float x = 0.0f;
  float y = 0.0f;
  int32_t glyphIndex = 0;
  // Coverage size in pixels; 0 for a glyph without ink.
  int32_t width = 0;
  int32_t height = 0;
  // Includes letter spacing.
  float advance = 0.0f;
  float secondAdvance = 0.0f;

  bool HasInk() const { return width != 0 || height != 0; }
};

// Glyphs of one font at one size and colour.
class CQXTextLayoutLineRun {
 public:
  CQXTextLayoutLineRun() = default;
  virtual ~CQXTextLayoutLineRun() = default;
  CQXTextLayoutLineRun(const CQXTextLayoutLineRun&) = delete;
  CQXTextLayoutLineRun& operator=(const CQXTextLayoutLineRun&) = delete;

  uint32_t GetGlyphCount() const { return static_cast<uint32_t>(m_glyphs.size()); }
  // The index must be below GetGlyphCount.
  const CQXTextLayoutGlyph& GetGlyph(uint32_t index) const { return m_glyphs[index]; }
  void AddGlyph(const CQXTextLayoutGlyph& glyph) { m_glyphs.push_back(glyph); }
  // Room for count glyphs in all, so that adding them one by one does not reallocate.
  void ReserveGlyphs(uint32_t count) { m_glyphs.reserve(count); }
  // Writes only the glyph's x, y and glyph index; false past the end.
  bool SetGlyph(uint32_t index, const CQXTextLayoutGlyph& glyph);
  // Moves every glyph right by dx.
  void Shift(float dx);

  // Code-point position in the paragraph where the run's text starts.
  int32_t GetParagraphStart() const { return m_paragraphStart; }
  void SetParagraphStart(int32_t start) { m_paragraphStart = start; }
  int32_t GetFontId() const { return m_fontId; }
  void SetFontId(int32_t fontId) { m_fontId = fontId; }
  // The size the glyphs are rasterised at.
  float GetPixelSize() const { return m_pixelSize; }
  void SetPixelSize(float size) { m_pixelSize = size; }
  const CQXColor& GetColor() const { return m_color; }
  void SetColor(const CQXColor& color) { m_color = color; }
  bool IsUnderlined() const { return m_underline != 0; }
  // Top of the underline bar and its thickness, in pixels.
  float GetUnderlinePosition() const { return m_underlinePosition; }
  float GetUnderlineThickness() const { return m_underlineThickness; }
  void SetUnderline(float position, float thickness);

 private:
  std::vector<CQXTextLayoutGlyph> m_glyphs;
  int32_t m_paragraphStart = 0;
  int32_t m_fontId = 0;
  float m_pixelSize = 0.0f;
  CQXColor m_color{0.0f, 0.0f, 0.0f, 1.0f};
  float m_underlinePosition = 0.0f;
  float m_underlineThickness = 0.0f;
  uint8_t m_underline = 0;
};

class CQXTextLayoutLine {
 public:
  CQXTextLayoutLine() = default;
  virtual ~CQXTextLayoutLine() = default;
  CQXTextLayoutLine(const CQXTextLayoutLine&) = delete;
  CQXTextLayoutLine& operator=(const CQXTextLayoutLine&) = delete;

  uint32_t GetRunCount() const { return static_cast<uint32_t>(m_runs.size()); }
  // Null past the end.
  const CQXTextLayoutLineRun* GetRun(uint32_t index) const;
  CQXTextLayoutLineRun* GetRun(uint32_t index);
  void AddRun(std::unique_ptr<CQXTextLayoutLineRun> run);

  // From the pen origin of the line's first glyph to the pen end of its last glyph with ink.
  float GetWidth() const { return m_width; }
  void SetWidth(float width) { m_width = width; }
  // The first line's font line height; for every later line its distance from the previous
  // baseline. The height of a text is the sum over its lines.
  float GetLineHeight() const { return m_lineHeight; }
  void SetLineHeight(float height) { m_lineHeight = height; }
  // Both positive, in pixels.
  float GetAscender() const { return m_ascender; }
  void SetAscender(float ascender) { m_ascender = ascender; }
  float GetDescender() const { return m_descender; }
  void SetDescender(float descender) { m_descender = descender; }
  // The line height again, except on an empty first line, where it is that line's l height.
  float GetSecondHeight() const { return m_secondHeight; }
  void SetSecondHeight(float height) { m_secondHeight = height; }

 private:
  std::vector<std::unique_ptr<CQXTextLayoutLineRun>> m_runs;
  float m_width = 0.0f;
  float m_lineHeight = 0.0f;
  float m_ascender = 0.0f;
  float m_descender = 0.0f;
  float m_secondHeight = 0.0f;
};

// A rectangle by its edges.
struct CQXTextLayoutRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  bool operator==(const CQXTextLayoutRect&) const = default;
};

class CQXTextLayout {
 public:
  virtual ~CQXTextLayout() = default;

  // Lays the text out afresh. False (the layout then empty) for a null renderer, an empty text, a
  // box of no width or height, or when a paragraph cannot be laid out.
  virtual bool Init(const CQXTextLayoutParams& params, CQXTextRendererFT* renderer) = 0;
  virtual uint32_t GetLineCount() const = 0;
  // Null past the end.
  virtual const CQXTextLayoutLine* GetLine(uint32_t index) const = 0;
  // The largest ascender, descender and line height over the lines of the last paragraph.
  virtual float GetMaxAscender() const = 0;
  virtual float GetMaxDescender() const = 0;
  virtual float GetMaxLineHeight() const = 0;
  // The first line's gap above its l-height band, (font line height - l height) / 2, and its
  // l height, which stands in for the ascent of capitals.
  virtual float GetFirstLineTopOffset() const = 0;
  virtual float GetFirstLineAscent() const = 0;
  virtual void Clear() = 0;
  // Over the glyphs of the first line, the index of the first whose middle divided by the scale
  // lies right of x; the glyph count when none does, 0 without lines.
  virtual int32_t GetCharacterIndexAt(float x, float scaleX, float scaleY) const = 0;
  // The rectangle around glyphs first ... last of the first line, each edge divided by its scale;
  // empty without lines, for reversed indices or a first index past the end.
  virtual CQXTextLayoutRect GetCharacterBounds(uint32_t first, uint32_t last, float scaleX, float scaleY) const = 0;
};

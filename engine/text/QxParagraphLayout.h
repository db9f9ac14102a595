#pragma once
// Shaping of one paragraph (text without line breaks) with HarfBuzz over the renderer's FreeType
// faces, and its breaking into lines at spaces to fit a width.
//
// The first font run that reaches into a paragraph styles all of it: the paragraph is shaped with
// its first font instance only, so a line holds one visual run.
//
// Threads: main thread only; the FreeType faces belong to the renderer, which is not shared.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/string/QxString.h"
#include "text/QxTextLayoutParams.h"
#include "text/QxTextScratch.h"

class CQXTextRendererFT;

// One font run prepared for shaping: the size it is drawn at after sub- and superscript, its
// baseline offset, letter spacing and the face's metrics at that size.
class CQXHBFontInstanceFT {
 public:
  // Sub- and superscript draw at this fraction of the run's size, moved this fraction of the size
  // off the baseline.
  static constexpr float kScriptSizeFactor = 0.583f;
  static constexpr float kScriptShiftFactor = 0.333f;

  // flag: the layout request's font-instance flag, kept with the instance.
  CQXHBFontInstanceFT(CQXTextRendererFT* renderer, const CQXFontRun& run, uint8_t flag);
  virtual ~CQXHBFontInstanceFT() = default;
  CQXHBFontInstanceFT(const CQXHBFontInstanceFT&) = delete;
  CQXHBFontInstanceFT& operator=(const CQXHBFontInstanceFT&) = delete;

  // Rounded pixels at the effective size; 1 when the run's font has no face.
  virtual float GetAscender() const { return m_ascender; }
  // Positive.
  virtual float GetDescender() const { return m_descender; }
  virtual float GetLineHeight() const { return m_lineHeight; }
  // Effective size / units per em; 1 without a face.
  virtual float GetScaleFactor() const { return m_scaleFactor; }

  CQXTextRendererFT* GetRenderer() const { return m_renderer; }
  const CQXFontRun& GetFontRun() const { return m_run; }
  uint8_t GetFlag() const { return m_flag; }
  float GetEffectiveSize() const { return m_effectiveSize; }
  // Upwards from the baseline.
  float GetBaselineOffset() const { return m_baselineOffset; }
  // Added to every glyph's advance: (tracking + kerning) in pixels.
  float GetSpacing() const { return m_spacing; }
  // Moves every glyph right: kerning in pixels.
  float GetKerningOffset() const { return m_kerningOffset; }
  // The face's underline position (negative below the baseline) and thickness, unrounded pixels;
  // 0 without a face.
  float GetUnderlinePosition() const { return m_underlinePosition; }
  float GetUnderlineThickness() const { return m_underlineThickness; }

 private:
  CQXTextRendererFT* m_renderer;
  CQXFontRun m_run;
  uint8_t m_flag;
  float m_effectiveSize = 0.0f;
  float m_baselineOffset = 0.0f;
  float m_spacing = 0.0f;
  float m_kerningOffset = 0.0f;
  float m_ascender = 1.0f;
  float m_descender = 1.0f;
  float m_lineHeight = 1.0f;
  float m_scaleFactor = 1.0f;
  float m_underlinePosition = 0.0f;
  float m_underlineThickness = 0.0f;
};

// The font instances of one paragraph, in run order.
class CQXFontRuns {
 public:
  CQXFontRuns() = default;
  virtual ~CQXFontRuns() = default;
  CQXFontRuns(const CQXFontRuns&) = delete;
  CQXFontRuns& operator=(const CQXFontRuns&) = delete;

  void Add(std::unique_ptr<CQXHBFontInstanceFT> font) { m_fonts.push_back(std::move(font)); }
  uint32_t GetCount() const { return static_cast<uint32_t>(m_fonts.size()); }
  // Null past the end.
  const CQXHBFontInstanceFT* Get(uint32_t index) const {
    return index < m_fonts.size() ? m_fonts[index].get() : nullptr;
  }

 private:
  std::vector<std::unique_ptr<CQXHBFontInstanceFT>> m_fonts;
};

class CQXParagraphLayout {
 public:
  // One glyph as HarfBuzz shaped it; advances and offsets in 1/64 pixel, y upwards.
  struct ShapedGlyph {
    uint32_t glyphIndex = 0;
    // Byte offset of the glyph's cluster in the shaped text.
    uint32_t cluster = 0;
    int32_t xAdvance = 0;
    int32_t yAdvance = 0;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    // Cutting the text where this glyph's cluster starts would change the shaping.
    bool unsafeToBreak = false;
  };

  // Glyphs shaped with one font instance, with their pen positions in pixels (y downwards).
  class VisualRun {
   public:
    VisualRun(const CQXHBFontInstanceFT* font, uint32_t start, std::span<const ShapedGlyph> glyphs);
    virtual ~VisualRun() = default;

    const CQXHBFontInstanceFT* GetFont() const { return m_font; }
    // Code-point position in the paragraph where the run's text starts.
    uint32_t GetStart() const { return m_start; }
    uint32_t GetGlyphCount() const { return static_cast<uint32_t>(m_glyphs->size()); }
    const ShapedGlyph& GetGlyph(uint32_t index) const { return (*m_glyphs)[index]; }
    float GetPenX(uint32_t index) const { return (*m_pens)[index * 2]; }
    float GetPenY(uint32_t index) const { return (*m_pens)[index * 2 + 1]; }
    // The last glyph's pen x plus its advance.
    float GetWidth() const;

   private:
    const CQXHBFontInstanceFT* m_font;
    uint32_t m_start;
    CQXTextScratch<std::vector<ShapedGlyph>> m_glyphs;
    CQXTextScratch<std::vector<float>> m_pens;
  };

  class Line {
   public:
    Line() = default;
    virtual ~Line() = default;
    void AddRun(std::shared_ptr<VisualRun> run) { m_runs.push_back(std::move(run)); }
    uint32_t GetRunCount() const { return static_cast<uint32_t>(m_runs.size()); }
    const VisualRun& GetRun(uint32_t index) const { return *m_runs[index]; }
    float GetWidth() const;

   private:
    std::vector<std::shared_ptr<VisualRun>> m_runs;
  };

  // Width of the first n code points of the text being broken.
  using MeasureFunction = std::function<float(uint32_t)>;

  // The code points of UTF-8 bytes as HarfBuzz reads them, in place of codePoints' content: every
  // byte that does not begin a well-formed sequence (a stray continuation byte, a lead byte whose
  // sequence is cut short, an overlong form, a surrogate, a value past U+10FFFF) stands for one
  // U+FFFD, and the bytes after it are read afresh.
  static void DecodeUtf8(std::string_view bytes, std::u32string& codePoints);

  // The text is read as DecodeUtf8 reads it. Valid only with font runs, a length above 0 and a
  // text that is not empty.
  CQXParagraphLayout(const CQXString& text, uint32_t length, std::unique_ptr<CQXFontRuns> fontRuns);
  virtual ~CQXParagraphLayout();
  CQXParagraphLayout(const CQXParagraphLayout&) = delete;
  CQXParagraphLayout& operator=(const CQXParagraphLayout&) = delete;

  bool IsValid() const;
  // The next line no wider than maxWidth (negative: no limit), broken after a space; a word that
  // fits nowhere is split where it stops fitting, leaving at least one code point on the line.
  // Null when the paragraph is used up or its font cannot be sized.
  std::unique_ptr<Line> NextLine(float maxWidth);
  // Code points consumed so far.
  uint32_t GetPosition() const;
  const CQXFontRuns& GetFontRuns() const;

  // Over the lines made so far.
  virtual float GetMaxAscender() const;
  virtual float GetMaxDescender() const;
  virtual float GetMaxLineHeight() const;

  // How many code points of text, which is wider than maxWidth, make the line: up to and
  // including the last space before which the text fits (widths are those of the text before the
  // space), else the longest fitting start of the first word, at least one code point.
  static uint32_t FindLineBreak(std::u32string_view text, float maxWidth, float width, const MeasureFunction& measure);

 private:
  class Priv;
  std::unique_ptr<Priv> m_priv;
};

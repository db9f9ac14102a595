#pragma once
// The text layout over HarfBuzz: splits the text into paragraphs at line breaks, shapes each with
// the first font run that reaches into it, breaks it into lines at spaces to fit the box, places
// the lines from the font metrics and the runs' leading, aligns them and truncates with an
// ellipsis.
//
// A text longer than kMaxCodePoints is laid out up to there, with a WARNING: its lines, their
// glyphs and the geometry a text node makes of them grow with the text, and the first screen of an
// application that put a book into one Text would wait for all of it.
//
// Threads: built and read on the main thread; it uses the renderer's FreeType faces.

#include <cstdint>
#include <memory>

#include "text/QxTextLayout.h"

class CQXTextLayoutHarfbuzz : public CQXTextLayout {
 public:
  static constexpr uint32_t kMaxCodePoints = 65536;

  CQXTextLayoutHarfbuzz();
  ~CQXTextLayoutHarfbuzz() override;
  CQXTextLayoutHarfbuzz(const CQXTextLayoutHarfbuzz&) = delete;
  CQXTextLayoutHarfbuzz& operator=(const CQXTextLayoutHarfbuzz&) = delete;

  bool Init(const CQXTextLayoutParams& params, CQXTextRendererFT* renderer) override;
  uint32_t GetLineCount() const override;
  const CQXTextLayoutLine* GetLine(uint32_t index) const override;
  float GetMaxAscender() const override;
  float GetMaxDescender() const override;
  float GetMaxLineHeight() const override;
  float GetFirstLineTopOffset() const override;
  float GetFirstLineAscent() const override;
  void Clear() override;
  int32_t GetCharacterIndexAt(float x, float scaleX, float scaleY) const override;
  CQXTextLayoutRect GetCharacterBounds(uint32_t first, uint32_t last, float scaleX, float scaleY) const override;

 private:
  class Priv;
  std::unique_ptr<Priv> m_priv;
};

#pragma once
// The text renderer over FreeType: opens faces from files and memory, maps characters to glyphs
// through FreeType's character-map cache, loads and rasterises glyphs unhinted to 8-bit coverage,
// remembers glyph metrics per font, size and glyph, and picks fallback fonts.
//
// Threads: the thread that owns the text engine only; FreeType handles are never shared.

#include <cstdint>
#include <memory>

#include "text/QxTextRenderer.h"

struct FT_FaceRec_;

// Which font at which size a glyph load uses. The pixel size is |size| rounded to the nearest
// integer, in both directions.
struct CQXFontScaler {
  int32_t fontId = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t pixel = 1;
  uint32_t xResolution = 0;
  uint32_t yResolution = 0;

  // Negative font IDs become 0.
  static CQXFontScaler Make(int fontId, float pixelSize);
};

// A loaded glyph. coverage (pitch bytes per row, rows rows of width bytes) and pitch are filled
// only by a load that reached FreeType, and stay valid until the next glyph load on the face.
struct CQXGlyphInfo {
  int16_t width = 0;
  int16_t rows = 0;
  int16_t left = 0;
  int16_t top = 0;
  int16_t pitch = 0;
  float advance = 0.0f;
  float advance2 = 0.0f;
  const uint8_t* coverage = nullptr;
};

class CQXTextRendererFT : public CQXTextRenderer {
 public:
  // FreeType's FT_LOAD_NO_HINTING | FT_LOAD_RENDER: every glyph load of the program.
  static constexpr int kGlyphLoadFlags = 6;
  // The bit of the load flags that asks for coverage (FT_LOAD_RENDER).
  static constexpr int kRenderFlag = 4;
  static constexpr int kDefaultMaxCachedFaces = 20;

  CQXTextRendererFT();
  ~CQXTextRendererFT() override;
  CQXTextRendererFT(const CQXTextRendererFT&) = delete;
  CQXTextRendererFT& operator=(const CQXTextRendererFT&) = delete;

  bool Init(int maxCachedFaces) override;
  bool IsInitialised() const override;
  int AddFont(const CQXString& path, CQXString* familyName, CQXString* styleName) override;
  int AddFont(const uint8_t* data, size_t size, CQXString* familyName, CQXString* styleName) override;
  bool IsFontInFile(const CQXString& familyName, const CQXString& styleName, const CQXString& path) override;
  std::vector<CQXString> ReadFontStyles(const CQXString& path) override;
  std::vector<CQXString> ReadFontStyles(const uint8_t* data, size_t size) override;
  int GetFontCount() const override;
  CQXFontMetrics GetFontMetrics(int fontId, float pixelSize) override;
  bool FindFallbackFont(uint32_t codePoint, int fontId, int& fallbackFontId) override;
  int RenderText(CQXBitmap* bitmap, CQXTextLayout* layout, const CQXTextLayoutParams& params, float originX,
                 float originY, const float* reference) override;
  int PrepareGlyph(CQXGlyphKey& key, CQXAbstractTextAtlas* atlas) override;
  bool GetGlyphFontInfo(int fontId, uint32_t glyphIndex, CQXGlyphFontInfo& info, float pixelSize) override;

  // True when the ID names a loaded face; otherwise false, and the ID is logged the first time.
  bool LogInvalidFont(int64_t fontId);
  // The face of the font (FreeType's FT_Face), or null for an invalid ID.
  FT_FaceRec_* GetFace(int fontId);
  // The font's glyph for the code point; 0 when it has none or the font is invalid.
  uint32_t GetGlyphIndex(int fontId, uint32_t codePoint);
  // Loads the glyph at the scaler's font and size. With useCache 1 a cached record answers when
  // it suffices (a rendering load needs a record made by a rendering load); such an answer leaves
  // pitch and coverage unset. 0 on success, -1 for a null scaler or an invalid font, else
  // FreeType's error code.
  int GetGlyphInfo(const CQXFontScaler* scaler, int loadFlags, uint32_t glyphIndex, CQXGlyphInfo& info, int useCache);
  // The face and size limit the cache manager was made with (0 before Init).
  int GetMaxCachedFaces() const;

 private:
  class Priv;
  std::unique_ptr<Priv> m_priv;
};

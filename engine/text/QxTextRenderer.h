#pragma once
// The engine's glyph rasteriser interface and the values it hands out. CQXTextRendererFT
// (QxTextRendererFT.h) is the one implementation; the text engine owns it and the text layout
// reads glyph indices, metrics and faces through it.
//
// Text is measured in pixels (floats). Font IDs are dense from 0 in registration order; -1 means
// no font.
//
// Threads: everything runs on the thread that owns the text engine (the main thread); nothing is
// locked.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/string/QxString.h"

class CQXBitmap;
class CQXTextLayout;
class CQXAbstractTextAtlas;
struct CQXTextLayoutParams;
struct CQXGlyphKey;

// A font's vertical metrics at one pixel size; all four are -1 for an invalid font.
struct CQXFontMetrics {
  float ascender = 0.0f;
  // Positive: the distance below the baseline.
  float descender = 0.0f;
  float lineHeight = 0.0f;
  // Top bearing of the lower-case l, which stands in for the cap height.
  float lHeight = 0.0f;
};

// One glyph's box at one size: coverage size, bearings from the pen position (top is upwards) and
// the unhinted advance.
struct CQXGlyphFontInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t left = 0;
  int32_t top = 0;
  float advance = 0.0f;
  // Always 0; kept so that glyph records keep one shape everywhere.
  float advance2 = 0.0f;
};

class CQXTextRenderer {
 public:
  virtual ~CQXTextRenderer() = default;

  // Starts the rasteriser with a cache of at most maxCachedFaces faces and sizes (20 when 0 or
  // less). False (logged) when it cannot start.
  virtual bool Init(int maxCachedFaces) = 0;
  virtual bool IsInitialised() const = 0;

  // Opens a face of the font file and returns its new font ID, or -1 (logged). A non-empty
  // *styleName picks the face of that style (ignoring case), else the first face is used. The
  // face's family and style names are written to the non-null out-strings.
  virtual int AddFont(const CQXString& path, CQXString* familyName, CQXString* styleName) = 0;
  // Opens the first face of a font in memory; the caller keeps the bytes alive for the renderer's
  // lifetime.
  virtual int AddFont(const uint8_t* data, size_t size, CQXString* familyName, CQXString* styleName) = 0;
  // True when some face of the file has this family and style, both ignoring case.
  virtual bool IsFontInFile(const CQXString& familyName, const CQXString& styleName, const CQXString& path) = 0;
  // The style names of the font's faces, in face order.
  virtual std::vector<CQXString> ReadFontStyles(const CQXString& path) = 0;
  virtual std::vector<CQXString> ReadFontStyles(const uint8_t* data, size_t size) = 0;
  virtual int GetFontCount() const = 0;
  virtual CQXFontMetrics GetFontMetrics(int fontId, float pixelSize) = 0;
  // A font that has a glyph for the code point, preferring the bold and italic flags of fontId's
  // face; false when no registered font has one.
  virtual bool FindFallbackFont(uint32_t codePoint, int fontId, int& fallbackFontId) = 0;
  // Blends a laid-out text into a 32-bit bitmap. origin is where the layout's top-left lands;
  // reference (x then y, may be null) replaces the layout's own top-left. 1 when drawn (or when
  // every colour is transparent), 0 when nothing could be drawn.
  virtual int RenderText(CQXBitmap* bitmap, CQXTextLayout* layout, const CQXTextLayoutParams& params, float originX,
                         float originY, const float* reference) = 0;
  // Rasterises the key's glyph into the atlas: 0 when it is there afterwards, 1 on failure.
  virtual int PrepareGlyph(CQXGlyphKey& key, CQXAbstractTextAtlas* atlas) = 0;
  // The glyph's box at the size, through the metrics cache; false for an invalid font, glyph index
  // 0xFFFF or a glyph that does not load.
  virtual bool GetGlyphFontInfo(int fontId, uint32_t glyphIndex, CQXGlyphFontInfo& info, float pixelSize) = 0;
};

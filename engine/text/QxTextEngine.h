#pragma once
// The process's single entry point to text. It owns the FreeType renderer, the plain and the
// distance-field glyph atlases (once a text node hands them over) and the generic font registry,
// keeps one record per registered font, turns names, families and styles into font IDs and makes
// text layouts.
//
// A font ID is the index under which the renderer opened the face: IDs are dense from 0 in
// registration order and -1 means no font. Fonts are only ever added.
//
// The framework makes the one engine of the process and installs it with
// QxSetFrameworkTextEngine; layers below the framework (the scene's text nodes) reach it through
// QxGetFrameworkTextEngine.
//
// Threads: everything runs on the thread that owns the engine (the main thread); nothing is
// locked. SDFFieldWritten is emitted on that thread too.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "text/QxTextLayout.h"
#include "text/QxTextRenderer.h"

class CQXAbstractTextAtlas;
class CQXBitmap;
class CQXSDFTextAtlas;
class CQXTextAtlas;
class CQXTextRendererFT;
struct CQXGlyphKey;
struct CQXTextLayoutParams;

class CQXTextEngine {
 public:
  struct FontInfo {
    int32_t fontId = -1;
    // For a font loaded from memory, the generated name family + "-" + style.
    CQXString path;
    // What callers look the font up by.
    CQXString name;
    CQXString family;
    CQXString style;
  };

  // Which atlas a text draws from; All stands for both in GetTextAtlasSize.
  enum class TextType : int32_t {
    Atlas = 0,
    SDF = 1,
    All = 2,
  };

  // Style numbers of ResolveFontId.
  enum Style : int32_t {
    Regular = 0,
    Bold = 1,
    BoldItalic = 2,
    Italic = 3,
  };

  CQXTextEngine();
  virtual ~CQXTextEngine();
  CQXTextEngine(const CQXTextEngine&) = delete;
  CQXTextEngine& operator=(const CQXTextEngine&) = delete;

  // Stores the atlas sizes of types Atlas and SDF (All is warned about and ignored, other keys are
  // ignored), makes the renderer with a cache of maxCachedFaces faces and sizes (20 when 0) and,
  // when it starts, the generic font registry. False when FreeType cannot start (logged by the
  // renderer); fonts still register by name then, but take no part in generic lookups.
  bool Init(int maxCachedFaces, const std::map<TextType, uint16_t>& textAtlasSizes);
  // Null before Init.
  CQXTextRendererFT* GetTextRenderer() const;
  // Whether the renderer started FreeType.
  bool IsInitialised() const;

  // The atlases; null until a text node hands one over.
  CQXTextAtlas* GetTextAtlas() const;
  CQXSDFTextAtlas* GetSDFTextAtlas() const;
  // Takes the atlas when none is set yet and returns true. Otherwise (or for null) keeps the one
  // it has, destroys the argument and returns false: the caller then uses GetTextAtlas. There is
  // no way to replace or remove an atlas.
  bool SetTextAtlas(std::unique_ptr<CQXTextAtlas> atlas);
  // As SetTextAtlas; the atlas's FieldWritten is forwarded to SDFFieldWritten.
  bool SetSDFTextAtlas(std::unique_ptr<CQXSDFTextAtlas> atlas);
  // Types Atlas and SDF give their size; All the common size, or 0 when they differ; else 0.
  uint16_t GetTextAtlasSize(int textType) const;

  // Emitted after the SDF atlas wrote a late distance field: the owner of the scene has it drawn
  // again.
  CQXSignal<> SDFFieldWritten;

  // Each AddFont returns the new font ID, or -1 when the renderer cannot open the font (it logs
  // why); nothing is registered then.
  // Opens the file's face whose style name is style (the first face when none matches) and
  // registers it under name with the face's family and style.
  int32_t AddFont(const CQXString& path, const CQXString& name, const CQXString& style);
  int32_t AddFont(const CQXString& path, const CQXString& name);
  // Opens the file's first face and registers it under the given name, family and style.
  int32_t AddFont(const CQXString& path, const CQXString& name, const CQXString& family, const CQXString& style);
  // Opens the file's first face and registers it under the name family + "-" + style.
  int32_t AddFont(const CQXString& path);
  // Opens face 0 of a font in memory; family + "-" + style is both its path and name. The engine
  // keeps its own copy of the bytes, so the caller may release them.
  int32_t AddFont(const uint8_t* data, size_t size);

  int GetFontCount() const;
  // The first font of exactly that name, or -1.
  int32_t GetFontIdByName(const CQXString& name) const;
  // The first font whose name and style (family and style) equal the arguments, or -1.
  int32_t GetFontId(const CQXString& name, const CQXString& style, bool caseInsensitive) const;
  int32_t GetFontIdByFamily(const CQXString& family, const CQXString& style, bool caseInsensitive) const;
  // The font's record, or the unknown-font record (ID -1, empty path and name, family and style
  // "invalid").
  const FontInfo& GetFontInfo(int32_t fontId) const;
  // Style names of the fonts of exactly that family (of the font's family), in registration order.
  std::vector<CQXString> GetFamilyStyles(const CQXString& family) const;
  std::vector<CQXString> GetFamilyStyles(int32_t fontId) const;
  // The font of the family (or of its generic kind) in a Style; failing that font 0 when any font
  // is registered, else -1. Answers are cached until the next font is registered.
  int32_t ResolveFontId(const CQXString& family, int32_t style);
  std::vector<CQXString> ReadFontStyles(const CQXString& path) const;
  std::vector<CQXString> ReadFontStyles(const uint8_t* data, size_t size) const;
  bool IsFontInFile(const CQXString& family, const CQXString& style, const CQXString& path) const;

  // All -1 before Init or for an invalid font.
  CQXFontMetrics GetFontMetrics(int32_t fontId, float pixelSize) const;
  // A new layout of the request, or null when it cannot be laid out (or before Init).
  std::unique_ptr<CQXTextLayout> CreateTextLayout(const CQXTextLayoutParams& params) const;
  // Draws the layout into the bitmap (see CQXTextRenderer::RenderText); 0 before Init.
  int RenderText(CQXTextLayout* layout, CQXBitmap* bitmap, const CQXTextLayoutParams& params, float originX,
                 float originY, const float* reference) const;
  // Rasterises the key's glyph into the atlas: 0 when it is there afterwards, 1 on failure.
  int PrepareGlyph(CQXGlyphKey& key, CQXAbstractTextAtlas* atlas) const;
  // The layout's hit test and bounds query; 0 and an all-zero rectangle for a null layout.
  int32_t GetCharacterIndexAt(const CQXTextLayout* layout, float x, float scaleX, float scaleY) const;
  CQXTextLayoutRect GetCharacterBounds(const CQXTextLayout* layout, uint32_t first, uint32_t last, float scaleX,
                                       float scaleY) const;

 private:
  class Priv;
  std::unique_ptr<Priv> m_priv;
};

// The framework's text engine, or null while there is none. The framework installs its engine when
// it makes it and removes it (with null) before it destroys it.
CQXTextEngine* QxGetFrameworkTextEngine();
void QxSetFrameworkTextEngine(CQXTextEngine* engine);

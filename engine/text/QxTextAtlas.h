#pragma once
// Glyph atlases: texture atlases (QxTextureAtlas.h) whose entries are glyphs, found again by font,
// size and glyph index. CQXAbstractTextAtlas packs each glyph with padding pixels and adds it with
// AddGlyph; CQXTextAtlas stores the glyph's coverage as it is, in the channel of the page the
// glyph landed on, with the padding right of and below the glyph. The signed-distance-field kind
// is in QxSDFTextAtlas.h.
//
// Threads: the thread that made the atlas (the main thread) only.

#include <cstdint>

#include "text/QxTextureAtlas.h"

// What a text atlas knows of a glyph. entryIndex caches the glyph's atlas entry once it is known
// (-1 before), so that a key kept by its user finds the entry without a search.
struct CQXGlyphKey {
  int32_t fontID = -1;
  float pixelSize = 0.0f;
  int32_t glyphIndex = 0;
  int32_t entryIndex = -1;
};

class CQXAbstractTextAtlas : public CQXTextureAtlas {
 public:
  CQXAbstractTextAtlas() = default;

  // Text atlases take a CQXGlyphKey as data: the entry its index names when that entry still holds
  // the same glyph, else the first entry whose glyph matches by MatchGlyph, whose index is then
  // stored into the key. The integer key is not consulted. Null when data is null or no entry
  // matches.
  CQXTextureAtlasEntry* FindRegion(int32_t key, void* data) override;

  // Sizes the atlas (four pages) and sets its sampling.
  virtual bool Init(int32_t width, int32_t height) = 0;
  // Whether two keys name the same glyph for this atlas.
  virtual bool MatchGlyph(const CQXGlyphKey& a, const CQXGlyphKey& b) const = 0;

  // Packs a rectangle 2 x padding larger than the glyph, stores the glyph (the coverage rows,
  // pitch bytes apart) and marks its pixels for upload. The entry's index goes into key. False
  // when no page has room (logged at debug severity) or the size is negative.
  bool AddGlyph(int32_t width, int32_t height, CQXGlyphKey& key, const uint8_t* coverage, int32_t pitch);

  int32_t GetPadding() const { return m_padding; }
  void SetPadding(int32_t padding) { m_padding = padding; }

 protected:
  // The glyph key an entry stores, or null.
  static CQXGlyphKey* GetStoredKey(const CQXTextureAtlasEntry& entry);

 private:
  int32_t m_padding = 0;
};

class CQXTextAtlas : public CQXAbstractTextAtlas {
 public:
  // filter: both texture filters (0 linear, 1 nearest).
  explicit CQXTextAtlas(int32_t filter);

  // The base checks; writes the coverage into the page's channel only, replacing what is there,
  // and stores the new entry's index into data's glyph key.
  void SetRegion(int32_t key, std::shared_ptr<void> data, const QX_REGION& region, const uint8_t* source,
                 int32_t pitch) override;
  bool Init(int32_t width, int32_t height) override;
  // Same font, pixel size and glyph index.
  bool MatchGlyph(const CQXGlyphKey& a, const CQXGlyphKey& b) const override;

  int32_t GetFilter() const { return m_filter; }

 private:
  int32_t m_filter;
};

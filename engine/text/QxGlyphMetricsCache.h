#pragma once
// Glyph metrics by font, pixel size and glyph, so that layout and measuring do not reload glyphs.
// Unbounded: records are only added or updated, never evicted, and live as long as the cache.
//
// Threads: the text renderer's thread only.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct CQXGlyphMetrics {
  int32_t glyphIndex = 0;
  int32_t fontId = 0;
  int32_t pixelSize = 0;
  int32_t width = 0;
  int32_t rows = 0;
  int32_t left = 0;
  int32_t top = 0;
  float advance = 0.0f;
  float advance2 = 0.0f;
  // Whether the record came from a load that rendered the coverage.
  uint8_t rendered = 0;
};

class CQXGlyphMetricsCache {
 public:
  CQXGlyphMetricsCache();
  ~CQXGlyphMetricsCache();
  CQXGlyphMetricsCache(const CQXGlyphMetricsCache&) = delete;
  CQXGlyphMetricsCache& operator=(const CQXGlyphMetricsCache&) = delete;

  // The record of the glyph, or null.
  const CQXGlyphMetrics* Find(int32_t glyphIndex, int32_t fontId, int32_t pixelSize) const;
  // Adds the record unless the glyph already has one at that font and size.
  void Add(const CQXGlyphMetrics& metrics);
  // Overwrites the glyph's record; a missing one is logged and added.
  void Update(const CQXGlyphMetrics& metrics);
  // The number of glyph records.
  size_t GetCount() const;

 private:
  struct SizeEntry {
    int32_t pixelSize = 0;
    std::unordered_map<int32_t, CQXGlyphMetrics> glyphs;
  };
  struct FontEntry {
    int32_t fontId = 0;
    std::vector<SizeEntry> sizes;
  };
  CQXGlyphMetrics* FindMutable(int32_t glyphIndex, int32_t fontId, int32_t pixelSize);

  std::vector<FontEntry> m_fonts;
};

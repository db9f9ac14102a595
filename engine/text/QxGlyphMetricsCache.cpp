/*
 * Stores glyph measurements in three levels: a list of fonts, a list of pixel sizes in each, and a
 * hash map of glyphs in each size. Reading and updating share one search, while adding creates
 * whichever levels are missing on its way down. The key of a record is taken from its own fields,
 * so these must be filled in before it is handed over.
 */
#include "text/QxGlyphMetricsCache.h"

#include <algorithm>

#include "foundation/diagnostics/QxLog.h"

CQXGlyphMetricsCache::CQXGlyphMetricsCache() = default;
CQXGlyphMetricsCache::~CQXGlyphMetricsCache() = default;

// Fonts and sizes are scanned in turn and only the glyph is hashed, so the cost grows with the
// number of fonts and of sizes per font. A miss at any level gives null and creates nothing.
CQXGlyphMetrics* CQXGlyphMetricsCache::FindMutable(int32_t glyphIndex, int32_t fontId, int32_t pixelSize) {
  auto font =
      std::find_if(m_fonts.begin(), m_fonts.end(), [&](const FontEntry& entry) { return entry.fontId == fontId; });
  if (font == m_fonts.end()) {
    return nullptr;
  }
  auto size = std::find_if(font->sizes.begin(), font->sizes.end(),
                           [&](const SizeEntry& entry) { return entry.pixelSize == pixelSize; });
  if (size == font->sizes.end()) {
    return nullptr;
  }
  auto glyph = size->glyphs.find(glyphIndex);
  return glyph == size->glyphs.end() ? nullptr : &glyph->second;
}

const CQXGlyphMetrics* CQXGlyphMetricsCache::Find(int32_t glyphIndex, int32_t fontId, int32_t pixelSize) const {
  // The search modifies nothing, and the result becomes const again on return.
  return const_cast<CQXGlyphMetricsCache*>(this)->FindMutable(glyphIndex, fontId, pixelSize);
}

void CQXGlyphMetricsCache::Add(const CQXGlyphMetrics& metrics) {
  auto font = std::find_if(m_fonts.begin(), m_fonts.end(),
                           [&](const FontEntry& entry) { return entry.fontId == metrics.fontId; });
  if (font == m_fonts.end()) {
    // The iterator must be taken from insert, since growing the vector invalidates the old one.
    font = m_fonts.insert(m_fonts.end(), FontEntry{metrics.fontId, {}});
  }
  auto size = std::find_if(font->sizes.begin(), font->sizes.end(),
                           [&](const SizeEntry& entry) { return entry.pixelSize == metrics.pixelSize; });
  if (size == font->sizes.end()) {
    size = font->sizes.insert(font->sizes.end(), SizeEntry{metrics.pixelSize, {}});
  }
  // An existing record wins, as emplace does not overwrite.
  size->glyphs.emplace(metrics.glyphIndex, metrics);
}

void CQXGlyphMetricsCache::Update(const CQXGlyphMetrics& metrics) {
  CQXGlyphMetrics* existing = FindMutable(metrics.glyphIndex, metrics.fontId, metrics.pixelSize);
  if (existing == nullptr) {
    QX_LOG("CQXGlyphMetricsCache", CQXLogSeverity::Error,
           "Attempted to update glyph metrics for non-existent glyph metrics object");
    Add(metrics);
    return;
  }
  *existing = metrics;
}

size_t CQXGlyphMetricsCache::GetCount() const {
  size_t count = 0;
  // A glyph cached at two sizes counts twice.
  for (const auto& font : m_fonts) {
    for (const auto& size : font.sizes) {
      count += size.glyphs.size();
    }
  }
  return count;
}

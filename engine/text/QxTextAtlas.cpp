/*
 * Looks glyphs up in the atlas and adds missing ones, leaving to the subclass what counts as the
 * same glyph (MatchGlyph) and how its pixels are placed (SetRegion). AddGlyph reserves a padded
 * cell, hands a copy of the key to SetRegion and passes the entry index back to the caller's key,
 * where FindRegion tries it first. CQXTextAtlas is the plain variant, storing coverage as it
 * comes.
 */
#include "text/QxTextAtlas.h"

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxHardwareAssetData.h"

CQXGlyphKey* CQXAbstractTextAtlas::GetStoredKey(const CQXTextureAtlasEntry& entry) {
  return static_cast<CQXGlyphKey*>(entry.data.get());
}

CQXTextureAtlasEntry* CQXAbstractTextAtlas::FindRegion(int32_t, void* data) {
  auto* key = static_cast<CQXGlyphKey*>(data);
  if (key == nullptr) return nullptr;
  // Entries are only appended or all dropped, so an index taken before a Clear may now name
  // another glyph's entry or none: it is trusted only when that entry still holds the glyph.
  std::vector<CQXTextureAtlasEntry>& entries = GetMutableEntries();
  if (key->entryIndex >= 0 && static_cast<size_t>(key->entryIndex) < entries.size()) {
    CQXTextureAtlasEntry& entry = entries[static_cast<size_t>(key->entryIndex)];
    const CQXGlyphKey* stored = GetStoredKey(entry);
    if (stored != nullptr && MatchGlyph(*stored, *key)) {
      ++entry.useCount;
      return &entry;
    }
  }
  for (size_t index = 0; index < entries.size(); ++index) {
    CQXTextureAtlasEntry& entry = entries[index];
    const CQXGlyphKey* stored = GetStoredKey(entry);
    if (stored != nullptr && MatchGlyph(*stored, *key)) {
      // Remembered in the caller's key, so that its next lookup skips this scan.
      key->entryIndex = static_cast<int32_t>(index);
      ++entry.useCount;
      return &entry;
    }
  }
  return nullptr;
}

bool CQXAbstractTextAtlas::AddGlyph(int32_t width, int32_t height, CQXGlyphKey& key, const uint8_t* coverage,
                                    int32_t pitch) {
  if (width < 0 || height < 0) {
    QX_LOG("CQXAbstractTextAtlas::AddGlyph", CQXLogSeverity::Error, "Glyph size %d x %d is negative.", width, height);
    return false;
  }
  // Padding is reserved on both sides: a glyph 10 wide with padding 2 takes 14.
  QX_REGION region = AllocateRegion(width + 2 * m_padding, height + 2 * m_padding);
  if (!region.valid) {
    QX_LOG("CQXAbstractTextAtlas::AddGlyph", CQXLogSeverity::Debug, "Cannot fit glyph into atlas.");
    return false;
  }
  // SetRegion expects the glyph's own size with the cell's corner; an atlas that draws into the
  // padding adds it again itself.
  region.width = width;
  region.height = height;

  auto stored = std::make_shared<CQXGlyphKey>(key);
  // SetRegion sets the index when it appends the entry. If it turns the region down, -1 remains
  // and no area is marked dirty below.
  stored->entryIndex = -1;
  SetRegion(key.glyphIndex, stored, region, coverage, pitch);
  key.entryIndex = stored->entryIndex;

  UpdateTexture();
  // The stored entry covers every pixel the glyph wrote, the padding of a distance-field cell too.
  if (key.entryIndex >= 0) {
    const CQXTextureAtlasEntry& entry = GetEntries()[static_cast<size_t>(key.entryIndex)];
    AddDirtyRegion(entry.x, entry.y, entry.width, entry.height);
  }
  return true;
}

CQXTextAtlas::CQXTextAtlas(int32_t filter) : m_filter(filter) {
  SetName(CQXString("TEXT_ATLAS"));
  SetPadding(2);
}

void CQXTextAtlas::SetRegion(int32_t key, std::shared_ptr<void> data, const QX_REGION& region, const uint8_t* source,
                             int32_t pitch) {
  if (!IsRegionInside(region, 0)) return;
  WriteChannel(region.page, region.x, region.y, region.width, region.height, source, pitch);
  auto* glyph = static_cast<CQXGlyphKey*>(data.get());
  // Taken before AppendEntry, while the count still equals the new entry's index.
  if (glyph != nullptr) glyph->entryIndex = static_cast<int32_t>(GetEntries().size());
  AppendEntry(key, std::move(data), region);
}

bool CQXTextAtlas::Init(int32_t width, int32_t height) {
  if (!InitAtlas(width, height, kMaxPages)) return false;
  CQXTextureParameters parameters = GetTextureParameters();
  parameters.minFilter = m_filter;
  parameters.magFilter = m_filter;
  SetTextureParameters(parameters);
  return true;
}

// Coverage is drawn for one pixel size, so each size of a glyph gets its own entry.
bool CQXTextAtlas::MatchGlyph(const CQXGlyphKey& a, const CQXGlyphKey& b) const {
  return a.fontID == b.fontID && a.pixelSize == b.pixelSize && a.glyphIndex == b.glyphIndex;
}

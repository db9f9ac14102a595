/*
 * Packs rectangles into the channels of one bitmap and keeps a texture asset in step with it.
 * After InitAtlas has sized everything, a caller reserves space with AllocateRegion, which changes
 * only the skylines; SetRegion, or a subclass through WriteChannel and AppendEntry, then fills the
 * pixels and records the entry. UpdateTexture comes last: it creates or attaches the texture and
 * adds new entries to the pixel count. Bitmap, skylines, entries and counters describe one layout,
 * so InitAtlas and Clear reset them together.
 */
#include "text/QxTextureAtlas.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapUtilities.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxHardwareAssetData.h"

struct CQXTextureAtlas::Priv {
  CQXString name;
  std::shared_ptr<CQXBitmap> bitmap;
  // Per page, nodes run left to right without gaps or overlap and together span columns 1 to width
  // - 2. Each y is the first free row, and neighbours differ in height once Pack is done.
  std::array<std::vector<CQXSkylineNode>, kMaxPages> skylines;
  std::shared_ptr<CQXAssetTexture> texture;
  std::vector<CQXTextureAtlasEntry> entries;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pageCount = 0;
  CQXTextureParameters parameters;
  uint32_t usedPixels = 0;
  // Index of the first entry not yet added to usedPixels. It must return to 0 whenever the entries
  // are cleared, or new entries would go uncounted.
  size_t countedEntries = 0;

  // Reads width and pageCount, so both must be set first. All kMaxPages skylines are cleared, so a
  // smaller page count leaves no nodes behind. A 256-wide page starts as {1, 1, 254}, which keeps
  // column 0, column 255 and row 0 free.
  void ResetSkylines() {
    for (int32_t page = 0; page < kMaxPages; ++page) {
      skylines[page].clear();
      if (page < pageCount) skylines[page].push_back({1, 1, width - 2, 0});
    }
  }

  // SetRegion ORs into the pixels, so anything left here would show through in later glyphs.
  void ZeroBitmap() {
    if (bitmap != nullptr && bitmap->GetData() != nullptr) {
      std::memset(bitmap->GetData(), 0, static_cast<size_t>(bitmap->GetDataSize()));
    }
  }

  // The top of a width x height rectangle set on node index of the skyline; -1 when it does not
  // fit there.
  int32_t Fit(const std::vector<CQXSkylineNode>& skyline, size_t index, int32_t w, int32_t h) const {
    const CQXSkylineNode& node = skyline[index];
    // The >= keeps the last column free: at x = 1 in a 256-wide page, 254 fits and 255 does not.
    if (static_cast<int64_t>(node.x) + w >= width) return -1;
    int32_t y = node.y;
    int32_t widthLeft = w;
    // The rectangle rests on the highest node beneath it. With nodes {1, 9, 10} and {11, 1, 52} as
    // x, y, width, a width of 20 at index 0 covers both and rests at 9.
    for (size_t i = index; widthLeft > 0; ++i) {
      if (i >= skyline.size()) return -1;
      // Raised before the test so that the rectangle ends inside the page wherever it rests.
      y = std::max(y, skyline[i].y);
      if (static_cast<int64_t>(y) + h >= height) return -1;
      widthLeft -= skyline[i].width;
    }
    return y;
  }

  // Tries the rectangle at the left edge of every node and takes the lowest resulting bottom, then
  // the narrower node, then the leftmost. A successful call reserves the space at once; a failed
  // one leaves the skyline untouched and returns a region with valid false.
  QX_REGION Pack(int32_t page, int32_t w, int32_t h) {
    std::vector<CQXSkylineNode>& skyline = skylines[page];
    int64_t bestBottom = std::numeric_limits<int64_t>::max();
    int32_t bestWidth = std::numeric_limits<int32_t>::max();
    size_t bestIndex = skyline.size();
    int32_t bestY = 0;
    for (size_t i = 0; i < skyline.size(); ++i) {
      const int32_t y = Fit(skyline, i, w, h);
      if (y < 0) continue;
      const int64_t bottom = static_cast<int64_t>(y) + h;
      if (bottom < bestBottom || (bottom == bestBottom && skyline[i].width < bestWidth)) {
        bestBottom = bottom;
        bestWidth = skyline[i].width;
        bestIndex = i;
        bestY = y;
      }
    }
    if (bestIndex == skyline.size()) return {};

    const int32_t x = skyline[bestIndex].x;
    // The raised node starts at the rectangle's bottom. Free rows beneath it, above lower nodes it
    // bridges, are lost until the skylines are reset.
    skyline.insert(skyline.begin() + static_cast<std::ptrdiff_t>(bestIndex), CQXSkylineNode{x, bestY + h, w, page});
    // The new node covers the left part of the nodes after it: cut them back.
    for (size_t i = bestIndex + 1; i < skyline.size();) {
      const CQXSkylineNode& previous = skyline[i - 1];
      CQXSkylineNode& node = skyline[i];
      const int32_t overlap = previous.x + previous.width - node.x;
      if (overlap <= 0) break;
      node.x += overlap;
      node.width -= overlap;
      if (node.width > 0) break;
      skyline.erase(skyline.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Joins equal heights, which keeps the list short. After the step above, a 20 x 8 rectangle
    // lands at x = 11 with its bottom at 9, and {1, 9, 10} and {11, 9, 20} become {1, 9, 30}.
    for (size_t i = 0; i + 1 < skyline.size();) {
      if (skyline[i].y == skyline[i + 1].y) {
        skyline[i].width += skyline[i + 1].width;
        skyline.erase(skyline.begin() + static_cast<std::ptrdiff_t>(i + 1));
      } else {
        ++i;
      }
    }
    return {x, bestY, w, h, page, true};
  }
};

CQXTextureAtlas::CQXTextureAtlas() : m_priv(std::make_unique<Priv>()) {}

// Defined here because unique_ptr needs the complete Priv to delete it.
CQXTextureAtlas::~CQXTextureAtlas() = default;

bool CQXTextureAtlas::InitAtlas(int32_t width, int32_t height, int32_t pages) {
  Priv& p = *m_priv;
  if (p.bitmap == nullptr) p.bitmap = std::make_shared<CQXBitmap>();
  if (!p.bitmap->Create(width, height)) {
    QX_LOG("CQXTextureAtlas::Init", CQXLogSeverity::Error, "Cannot allocate a %d x %d atlas bitmap.", width, height);
    return false;
  }
  // Taken over only after Create succeeded, and before ResetSkylines, which depends on them.
  p.width = width;
  p.height = height;
  p.pageCount = std::clamp(pages, 0, kMaxPages);
  p.ZeroBitmap();
  p.ResetSkylines();
  // A second initialisation starts over: entries of the old layout would point at foreign pixels.
  p.entries.clear();
  p.usedPixels = 0;
  p.countedEntries = 0;
  OnEntriesDropped();
  // The bitmap object is reused, so the pointer comparison in UpdateTexture would not notice its
  // new contents.
  if (p.texture != nullptr) p.texture->SetBitmap(p.bitmap);
  return true;
}

// Sizes of zero or less never enter the loop and get the invalid region.
QX_REGION CQXTextureAtlas::AllocateRegion(int32_t width, int32_t height) {
  Priv& p = *m_priv;
  for (int32_t page = 0; width > 0 && height > 0 && page < p.pageCount; ++page) {
    const QX_REGION region = p.Pack(page, width, height);
    if (region.valid) return region;
  }
  return {-1, -1, 0, 0, p.pageCount - 1, false};
}

bool CQXTextureAtlas::IsRegionInside(const QX_REGION& region, int32_t extra) const {
  const Priv& p = *m_priv;
  if (!region.valid || region.x <= 0 || region.y <= 0 || region.width < 0 || region.height < 0) return false;
  if (region.page < 0 || region.page >= p.pageCount) return false;
  // Every region from Pack passes with an extra of 1, thanks to the free last row and column; an
  // extra of 2 can fail for one that touches that border.
  return static_cast<int64_t>(region.x) + region.width + extra <= p.width &&
         static_cast<int64_t>(region.y) + region.height + extra <= p.height;
}

void CQXTextureAtlas::SetRegion(int32_t key, std::shared_ptr<void> data, const QX_REGION& region, const uint8_t* source,
                                int32_t pitch) {
  if (!IsRegionInside(region, 0)) return;
  // The check above also protects this dereference: pageCount stays 0 until InitAtlas has created
  // a bitmap.
  CQXBitmap& bitmap = *m_priv->bitmap;
  if (source != nullptr && bitmap.GetData() != nullptr) {
    for (int32_t row = 0; row < region.height; ++row) {
      const uint8_t* from = source + static_cast<std::ptrdiff_t>(row) * pitch;
      uint8_t* to = bitmap.GetData() + static_cast<std::ptrdiff_t>(region.y + row) * bitmap.GetStride() +
                    static_cast<std::ptrdiff_t>(region.x) * 4;
      for (int32_t column = 0; column < region.width; ++column, to += 4) {
        for (int32_t channel = 0; channel < 4; ++channel) to[channel] |= from[column];
      }
    }
  }
  // Reached with a null source too, which records the entry without drawing.
  AppendEntry(key, std::move(data), region);
}

// Checks no bounds, so the rectangle and page must have passed IsRegionInside. Only the bitmap
// changes; the upload is requested separately through AddDirtyRegion.
void CQXTextureAtlas::WriteChannel(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height,
                                   const uint8_t* source, int32_t pitch) {
  CQXBitmap& bitmap = *m_priv->bitmap;
  if (source == nullptr || bitmap.GetData() == nullptr) return;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* from = source + static_cast<std::ptrdiff_t>(row) * pitch;
    // The page is the byte offset inside the pixel: x = 3 on page 2 starts at byte 14 of the row,
    // and steps of 4 leave the other channels alone.
    uint8_t* to = bitmap.GetData() + static_cast<std::ptrdiff_t>(y + row) * bitmap.GetStride() +
                  static_cast<std::ptrdiff_t>(x) * 4 + page;
    for (int32_t column = 0; column < width; ++column, to += 4) *to = from[column];
  }
}

int32_t CQXTextureAtlas::AppendEntry(int32_t key, std::shared_ptr<void> data, const QX_REGION& region) {
  Priv& p = *m_priv;
  const float width = static_cast<float>(p.width);
  const float height = static_cast<float>(p.height);
  CQXTextureAtlasEntry entry;
  entry.key = key;
  entry.data = std::move(data);
  entry.page = region.page;
  entry.x = region.x;
  entry.y = region.y;
  entry.width = region.width;
  entry.height = region.height;
  entry.left = static_cast<float>(region.x) / width;
  entry.top = static_cast<float>(region.y) / height;
  entry.right = static_cast<float>(region.x + region.width) / width;
  entry.bottom = static_cast<float>(region.y + region.height) / height;
  p.entries.push_back(std::move(entry));
  return static_cast<int32_t>(p.entries.size() - 1);
}

// A linear scan. The result points into the entries vector, so a later append or clear can
// invalidate it.
CQXTextureAtlasEntry* CQXTextureAtlas::FindRegion(int32_t key, void* data) {
  for (CQXTextureAtlasEntry& entry : m_priv->entries) {
    if (entry.key == key && entry.data.get() == data) {
      ++entry.useCount;
      return &entry;
    }
  }
  return nullptr;
}

std::shared_ptr<CQXAssetTexture> CQXTextureAtlas::GetTexture() const { return m_priv->texture; }

void CQXTextureAtlas::UpdateTexture() {
  Priv& p = *m_priv;
  if (p.texture == nullptr) {
    auto texture = std::make_shared<CQXAssetTexture>(CQXAssetTexture::kUsageDynamic);
    texture->SetName(p.name);
    texture->SetTextureParameters(p.parameters);
    IQXAssetServices* services = IQXAssetServices::GetInstance();
    CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr;
    // The texture is stored only once accepted. Until then each call returns here, retries next
    // time and leaves the new entries uncounted.
    if (manager == nullptr || !manager->AddAsset(texture)) return;
    p.texture = std::move(texture);
  }
  if (p.texture->PeekBitmap() != p.bitmap) {
    p.texture->SetBitmap(p.bitmap);
    p.texture->SetLoaded(true);
  }
  for (; p.countedEntries < p.entries.size(); ++p.countedEntries) {
    const CQXTextureAtlasEntry& entry = p.entries[p.countedEntries];
    p.usedPixels += static_cast<uint32_t>(entry.width) * static_cast<uint32_t>(entry.height);
  }
}

void CQXTextureAtlas::AddDirtyRegion(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (m_priv->texture != nullptr) m_priv->texture->AddDirtyRegion(CQXTextureRegion{x, y, width, height});
}

bool CQXTextureAtlas::SaveToPNG(const CQXString& path) const {
  if (m_priv->bitmap == nullptr) return false;
  return CQXBitmapUtilities::SavePNG(*m_priv->bitmap, path);
}

void CQXTextureAtlas::Clear() {
  Priv& p = *m_priv;
  p.ZeroBitmap();
  p.ResetSkylines();
  p.entries.clear();
  p.usedPixels = 0;
  p.countedEntries = 0;
  OnEntriesDropped();
  // Runs after the counters are reset, so it counts nothing, but it may create the texture if
  // there was none.
  UpdateTexture();
  // The texture already shows this bitmap, so only an explicit full upload takes the old glyphs
  // off the GPU.
  if (p.texture != nullptr) p.texture->InvalidateAll();
}

const std::shared_ptr<CQXBitmap>& CQXTextureAtlas::GetBitmap() const { return m_priv->bitmap; }
const CQXString& CQXTextureAtlas::GetName() const { return m_priv->name; }
void CQXTextureAtlas::SetName(const CQXString& name) { m_priv->name = name; }
int32_t CQXTextureAtlas::GetWidth() const { return m_priv->width; }
int32_t CQXTextureAtlas::GetHeight() const { return m_priv->height; }
int32_t CQXTextureAtlas::GetPageCount() const { return m_priv->pageCount; }
const std::vector<CQXTextureAtlasEntry>& CQXTextureAtlas::GetEntries() const { return m_priv->entries; }
// Subclasses must not shrink the list through this, since countedEntries indexes into it.
std::vector<CQXTextureAtlasEntry>& CQXTextureAtlas::GetMutableEntries() { return m_priv->entries; }
uint32_t CQXTextureAtlas::GetUsedPixels() const { return m_priv->usedPixels; }

float CQXTextureAtlas::GetFillRatio() const {
  // Computed in double because the product can exceed int32_t: 32768 x 32768 x 4 is 2^32.
  const double total = static_cast<double>(GetWidth()) * GetHeight() * GetPageCount();
  return total > 0.0 ? static_cast<float>(GetUsedPixels() / total) : 0.0f;
}

const std::vector<CQXSkylineNode>& CQXTextureAtlas::GetSkyline(int32_t page) const {
  static const std::vector<CQXSkylineNode> none;
  // Pages from pageCount up to kMaxPages have empty skylines, and other numbers get the shared
  // empty list, so the reference is valid for any argument.
  return page >= 0 && page < kMaxPages ? m_priv->skylines[page] : none;
}

// Read only when UpdateTexture makes the texture; later changes do not reach an existing one.
void CQXTextureAtlas::SetTextureParameters(const CQXTextureParameters& parameters) { m_priv->parameters = parameters; }

const CQXTextureParameters& CQXTextureAtlas::GetTextureParameters() const { return m_priv->parameters; }

#pragma once
// A texture atlas: one 32-bit RGBA bitmap, mirrored in a dynamic texture asset, into which
// rectangles are packed. Each colour channel is a page of its own (0 red, 1 green, 2 blue,
// 3 alpha), so one texture holds up to four independent 8-bit atlases. Every page packs with a
// skyline (bottom-left) packer that keeps a one-pixel border free on every side; placed rectangles
// are kept as entries in placement order. Nothing is evicted: a full atlas stays full until Clear.
//
// The texture asset is made on the first UpdateTexture and registered with the program's asset
// manager (asset/core/QxAssetServices.h); without one that accepts it the atlas has no texture.
//
// Threads: the thread that made the atlas (the main thread) only; nothing is locked.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"

class CQXAssetTexture;
class CQXBitmap;
struct CQXTextureParameters;

// A rectangle in one page.
struct QX_REGION {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t page = 0;
  bool valid = false;

  bool operator==(const QX_REGION&) const = default;
};

// One placed rectangle. Texture coordinates are the region's edges divided by the atlas size.
struct CQXTextureAtlasEntry {
  int32_t key = 0;
  // Matched by identity in the plain atlas; the text atlases keep their own copy of the glyph key.
  std::shared_ptr<void> data;
  int32_t page = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  // Raised by every lookup that finds the entry.
  int32_t useCount = 0;
};

// A segment of a page's skyline: the free space above y over [x, x + width).
struct CQXSkylineNode {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t page = 0;

  bool operator==(const CQXSkylineNode&) const = default;
};

class CQXTextureAtlas {
 public:
  static constexpr int32_t kMaxPages = 4;

  CQXTextureAtlas();
  virtual ~CQXTextureAtlas();
  CQXTextureAtlas(const CQXTextureAtlas&) = delete;
  CQXTextureAtlas& operator=(const CQXTextureAtlas&) = delete;

  // Ignored unless the region is valid, lies inside the border (x > 0, y > 0) and inside the
  // bitmap on its page. ORs every source byte into all four channels of its pixel and appends the
  // entry. pitch is the byte step from one source row to the next (negative for bottom-up rows).
  virtual void SetRegion(int32_t key, std::shared_ptr<void> data, const QX_REGION& region, const uint8_t* source,
                         int32_t pitch);
  // The first entry whose key and data pointer both match; null when none does.
  virtual CQXTextureAtlasEntry* FindRegion(int32_t key, void* data);
  // Null until the first UpdateTexture that the asset manager accepted.
  virtual std::shared_ptr<CQXAssetTexture> GetTexture() const;

  // Allocates a width x height bitmap (false, logged, when that fails), clears it and gives each
  // of the pages (at most four) an empty skyline. Entries placed before are dropped.
  bool InitAtlas(int32_t width, int32_t height, int32_t pages);
  // Packs a width x height rectangle into the first page that has room; an invalid region
  // {-1, -1, 0, 0, last page tried} when none has.
  QX_REGION AllocateRegion(int32_t width, int32_t height);

  // Makes and registers the texture asset when there is none, attaches the bitmap when the
  // texture does not show it yet, and counts the entries placed since the last call into the used
  // pixels.
  void UpdateTexture();
  // Writes the bitmap, all pages as one RGBA image, to a PNG file.
  bool SaveToPNG(const CQXString& path) const;
  // Transparent black, empty skylines, no entries, no used pixels; the whole texture is uploaded
  // again.
  void Clear();

  const std::shared_ptr<CQXBitmap>& GetBitmap() const;
  const CQXString& GetName() const;
  void SetName(const CQXString& name);
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  int32_t GetPageCount() const;
  const std::vector<CQXTextureAtlasEntry>& GetEntries() const;
  const std::vector<CQXSkylineNode>& GetSkyline(int32_t page) const;
  // Pixels of the entries counted by UpdateTexture.
  uint32_t GetUsedPixels() const;
  // Used pixels / (width x height x pages); 0 for an atlas without pixels.
  float GetFillRatio() const;
  // Handed to the texture asset when it is made.
  void SetTextureParameters(const CQXTextureParameters& parameters);
  const CQXTextureParameters& GetTextureParameters() const;

 protected:
  // A valid region whose page exists and that lies inside the border with extra pixels added to
  // its width and height.
  bool IsRegionInside(const QX_REGION& region, int32_t extra) const;
  // Writes the source rows into one channel (the page) at (x, y), replacing what is there.
  void WriteChannel(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* source,
                    int32_t pitch);
  std::vector<CQXTextureAtlasEntry>& GetMutableEntries();
  // Appends the entry for the region with its texture coordinates; answers its index.
  int32_t AppendEntry(int32_t key, std::shared_ptr<void> data, const QX_REGION& region);
  // Marks the rectangle for upload when there is a texture.
  void AddDirtyRegion(int32_t x, int32_t y, int32_t width, int32_t height);
  // Run by Clear and InitAtlas after the entries went, so that work for them is forgotten.
  virtual void OnEntriesDropped() {}

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

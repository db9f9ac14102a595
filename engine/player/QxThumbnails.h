#pragma once
// Trick-play thumbnails: small pictures of the frames around the scrub position. A thumbnail
// source sits behind IQXThumbnails. CQXBifThumbnails reads them from a BIF thumbnail index and
// decodes the image of the current index on demand into one texture, which its image view shows;
// each new index replaces that texture's bitmap, so the view keeps its material.
// CQXImageMapThumbnails takes them from one 1920 x 1080 image holding a 10 x 10 grid of cells,
// one per 8 seconds, and selects a cell through the texture matrix of its material.
//
//   CQXBifThumbnails thumbnails(imageView);
//   thumbnails.Load("/media/movie.bif");       // image 0 is shown
//   thumbnails.Update(scrubTimeMs);            // the image of that time is shown
//
// A missing index, an image without bytes or an undecodable image leaves the last picture shown.
//
// Threads: the main thread only; decoding is synchronous.

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"

class CQXAssetBif;
class CQXAssetTexture;
class CQXImageView;
class CQXMaterial;
class IQXThumbnailIndex;

class IQXThumbnails {
 public:
  virtual ~IQXThumbnails() = default;
  virtual void Load(const CQXString& path) = 0;
  // The playback time in ms whose picture is wanted.
  virtual void Update(uint64_t timeMs) = 0;
};

class CQXBifThumbnails : public IQXThumbnails {
 public:
  // The view is not owned and must outlive this object.
  explicit CQXBifThumbnails(CQXImageView* imageView);
  // Resets the source and releases the texture.
  ~CQXBifThumbnails() override;
  CQXBifThumbnails(const CQXBifThumbnails&) = delete;
  CQXBifThumbnails& operator=(const CQXBifThumbnails&) = delete;

  // Reads the BIF file at path and shows its first image.
  void Load(const CQXString& path) override;
  // Shows the image of the index entry for timeMs when it differs from the one shown.
  void Update(uint64_t timeMs) override;
  // Takes the index from a thumbnail-index asset (loaded on first request) and shows its first
  // image; an empty pointer only resets.
  void SetBifAsset(const std::shared_ptr<CQXAssetBif>& asset);
  // Drops the source and returns the image view to its initial picture.
  void Reset();

  // The texture the view shows; empty before a first image was decoded.
  const std::shared_ptr<CQXAssetTexture>& GetTexture() const { return m_texture; }
  uint32_t GetCurrentIndex() const { return m_currentIndex; }
  uint32_t GetThumbnailWidth() const { return m_width; }
  uint32_t GetThumbnailHeight() const { return m_height; }

 private:
  void LoadFirstImage();
  void CreateTexture();

  CQXString m_path;
  CQXImageView* m_imageView;
  std::shared_ptr<CQXAssetBif> m_asset;
  std::shared_ptr<IQXThumbnailIndex> m_bif;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  std::shared_ptr<CQXAssetTexture> m_texture;
  uint32_t m_currentIndex = 0;
};

class CQXImageMapThumbnails : public IQXThumbnails {
 public:
  // The value is kept for the caller and not used.
  explicit CQXImageMapThumbnails(int32_t value);
  ~CQXImageMapThumbnails() override;
  CQXImageMapThumbnails(const CQXImageMapThumbnails&) = delete;
  CQXImageMapThumbnails& operator=(const CQXImageMapThumbnails&) = delete;

  // Loads the image at path into a new material's texture slot 0.
  void Load(const CQXString& path) override;
  // Selects the cell of timeMs (one per 8 s, row by row) through the slot's texture matrix.
  void Update(uint64_t timeMs) override;

  // The material that shows the selected cell; null before Load.
  const std::shared_ptr<CQXMaterial>& GetMaterial() const { return m_material; }

 private:
  CQXString m_path;
  int32_t m_value;
  std::shared_ptr<CQXAssetTexture> m_texture;
  std::shared_ptr<CQXMaterial> m_material;
};

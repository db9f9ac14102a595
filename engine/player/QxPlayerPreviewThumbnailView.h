#pragma once
// A time popup that also shows the trick-play thumbnail of its time: its template adds the image
// view "Preview_Thumbnail_Image", which the thumbnails (from a BIF file or a thumbnail-index asset)
// draw into. Without that image view Init fails and the view stays hidden and inert.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>

#include "player/QxPlayerTimePopupView.h"

class CQXAssetBif;
class CQXBifThumbnails;
class CQXImageView;

class CQXPlayerPreviewThumbnailView : public CQXPlayerTimePopupView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXPlayerPreviewThumbnailView, QX_RTTI_INSTANTIABLE, CQXPlayerTimePopupView)

 public:
  CQXPlayerPreviewThumbnailView();
  // The thumbnails go before the popup's parts (members before the base).
  ~CQXPlayerPreviewThumbnailView() override;

  // The popup's Init, then the image view; false, logged, when either is missing.
  bool Init() override;

  // The time as the popup shows it, and the thumbnail of that time.
  void SetTime(uint64_t timeMs) override;
  void SetTime(uint64_t timeMs, const CQXString& pattern) override;

  // The BIF file at path becomes the source.
  void LoadThumbnails(const CQXString& path);
  // The asset becomes the source (empty: none).
  void SetThumbnailsAsset(const std::shared_ptr<CQXAssetBif>& asset);
  void ClearThumbnails();

  CQXImageView* GetImageView() const { return m_imageView; }
  // Null until Init succeeds.
  CQXBifThumbnails* GetThumbnails() const { return m_thumbnails.get(); }

 private:
  CQXImageView* m_imageView = nullptr;
  std::unique_ptr<CQXBifThumbnails> m_thumbnails;
};

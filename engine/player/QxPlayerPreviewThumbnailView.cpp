/*
 * Adds a picture to the time popup: each SetTime updates the text through the base class, then
 * passes the same milliseconds to the thumbnails object, which Init bound to the image view. That
 * object exists only once Init has succeeded, and the later methods test for it. A source given
 * earlier is dropped, not remembered, so load thumbnails after Init.
 */
#include "player/QxPlayerPreviewThumbnailView.h"

#include "asset/core/QxAssetBif.h"
#include "foundation/diagnostics/QxLog.h"
#include "player/QxThumbnails.h"
#include "view/image/QxImageView.h"

QX_RTTI_REGISTER(CQXPlayerPreviewThumbnailView);

namespace {

constexpr const char* kPreviewTag = "CQXPlayerPreviewThumbnailView";

}  // namespace

CQXPlayerPreviewThumbnailView::CQXPlayerPreviewThumbnailView() = default;

CQXPlayerPreviewThumbnailView::~CQXPlayerPreviewThumbnailView() = default;

bool CQXPlayerPreviewThumbnailView::Init() {
  if (!CQXPlayerTimePopupView::Init()) return false;
  // Logs a node of that name that is no image view and answers null for it.
  m_imageView = FindNode<CQXImageView>(CQXString("Preview_Thumbnail_Image"));
  if (m_imageView == nullptr) {
    QX_LOG(kPreviewTag, CQXLogSeverity::Error, "Init: Missing placeholders.");
    // The base is already initialised here, so the time text still updates while the thumbnail
    // calls do nothing.
    return false;
  }
  m_thumbnails = std::make_unique<CQXBifThumbnails>(m_imageView);
  return true;
}

void CQXPlayerPreviewThumbnailView::SetTime(uint64_t timeMs) {
  CQXPlayerTimePopupView::SetTime(timeMs);
  if (m_thumbnails != nullptr) m_thumbnails->Update(timeMs);
}

void CQXPlayerPreviewThumbnailView::SetTime(uint64_t timeMs, const CQXString& pattern) {
  CQXPlayerTimePopupView::SetTime(timeMs, pattern);
  if (m_thumbnails != nullptr) m_thumbnails->Update(timeMs);
}

void CQXPlayerPreviewThumbnailView::LoadThumbnails(const CQXString& path) {
  if (m_thumbnails != nullptr) m_thumbnails->Load(path);
}

void CQXPlayerPreviewThumbnailView::SetThumbnailsAsset(const std::shared_ptr<CQXAssetBif>& asset) {
  if (m_thumbnails != nullptr) m_thumbnails->SetBifAsset(asset);
}

void CQXPlayerPreviewThumbnailView::ClearThumbnails() {
  // Only the asset is dropped; the thumbnails object stays, ready for another source.
  if (m_thumbnails != nullptr) m_thumbnails->SetBifAsset(nullptr);
}

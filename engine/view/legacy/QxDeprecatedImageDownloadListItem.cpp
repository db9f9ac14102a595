/*
 * Brings together two things that may come in either order, the downloaded picture and the item's
 * view. PreloadIn starts the download; if the picture arrives while there is a view, it is
 * assigned at once, otherwise it waits in m_asset until StreamIn. PreloadOut drops it again.
 */
#include "view/legacy/QxDeprecatedImageDownloadListItem.h"

#include "asset/core/QxAsset.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "view/QxSceneView.h"
#include "view/image/QxImageView.h"

namespace qx::deprecated {

CQXImageDownloadListItem::CQXImageDownloadListItem() {
  m_helper.AssetDownloaded.Connect(*this, &CQXImageDownloadListItem::OnDownloadSucceeded);
  m_helper.DownloadFailed.Connect(*this, &CQXImageDownloadListItem::OnDownloadFailed);
}

CQXImageDownloadListItem::~CQXImageDownloadListItem() { m_asset.reset(); }

void CQXImageDownloadListItem::PreloadIn() {
  OnPreloadedIn();
  StartDownload();
}

void CQXImageDownloadListItem::PreloadOut() {
  m_asset.reset();
  if (m_helper.IsDownloading()) m_helper.Cancel();
  OnPreloadedOut();
}

void CQXImageDownloadListItem::StreamIn() {
  // The base builds the view, so it has to run before the picture can be assigned.
  CQXListItem::StreamIn();
  if (m_asset != nullptr) AssignImage();
}

void CQXImageDownloadListItem::StartDownload() {
  const CQXUrl url = GetImageUrl();
  m_helper.Start(url);
  if (CQXSceneView* view = GetView()) {
    // Without a view yet, the URL is stored later by AssignImage.
    if (CQXImageView* image = GetImageView(view)) image->StoreImageUrl(url);
  }
}

void CQXImageDownloadListItem::AssignImage() {
  CQXSceneView* view = GetView();
  // No view is no failure: the picture stays in m_asset for StreamIn.
  if (view == nullptr) return;
  CQXImageView* image = GetImageView(view);
  if (image == nullptr) return;
  image->StoreImageUrl(GetImageUrl());
  image->SetImageAsset(QxAssetCast<CQXAssetTextureBase>(m_asset), false);
  OnImageAssigned();
}

void CQXImageDownloadListItem::OnDownloadSucceeded(const std::shared_ptr<CQXAsset>& asset, const CQXUrl& url) {
  // A download can succeed with another kind of asset; that is reported as a failure and m_asset
  // stays untouched.
  if (QxAssetCast<CQXAssetTextureBase>(asset) == nullptr) {
    OnImageDownloadFailed(CQXString("Asset download succeeded for url : ") + url.ToString() +
                          CQXString(" but it is not a texture."));
    return;
  }
  m_asset = asset;
  AssignImage();
}

void CQXImageDownloadListItem::OnDownloadFailed(CQXAssetDownloadHelper::FailureType type, const CQXUrl& url) {
  OnImageDownloadFailed(CQXString("Image download failed on image url: ") + url.ToString() +
                        CQXString(" Failure Type:") + CQXString::FromValue(static_cast<uint32_t>(type)));
}

}  // namespace qx::deprecated

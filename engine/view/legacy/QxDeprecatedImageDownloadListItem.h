#pragma once
// A list item of the older list view whose view shows a downloaded picture. The download starts
// when the item enters the list's preload region (twice as far out as the streaming region), so
// that the picture is usually there by the time the item's view is streamed in; the picture goes
// into an image view of the item's view. Leaving the preload region drops the picture and cancels
// a running download.
//
// Abstract: the application gives the URL and finds the image view.
//
// Threads: the main thread, which needs an event loop: the download's signals arrive there.

#include <memory>

#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "network/http/QxDownloadHelper.h"
#include "view/legacy/QxDeprecatedListItem.h"

class CQXAsset;
class CQXImageView;
class CQXSceneView;

namespace qx::deprecated {

class CQXImageDownloadListItem : public CQXListItem {
 public:
  CQXImageDownloadListItem();
  ~CQXImageDownloadListItem() override;

  virtual CQXUrl GetImageUrl() = 0;
  // The image view inside the item's view, or null.
  virtual CQXImageView* GetImageView(CQXSceneView* view) = 0;

  // The picture downloaded for the item, kept while the item is preloaded; empty otherwise.
  const std::shared_ptr<CQXAsset>& GetDownloadedAsset() const { return m_asset; }

  void StreamIn() override;
  void PreloadIn() override;
  void PreloadOut() override;

 protected:
  // After the picture went into the image view.
  virtual void OnImageAssigned() {}
  virtual void OnImageDownloadFailed(const CQXString& /*message*/) {}

 private:
  void StartDownload();
  void AssignImage();
  void OnDownloadSucceeded(const std::shared_ptr<CQXAsset>& asset, const CQXUrl& url);
  void OnDownloadFailed(CQXAssetDownloadHelper::FailureType type, const CQXUrl& url);

  std::shared_ptr<CQXAsset> m_asset;
  CQXAssetDownloadHelper m_helper;
};

}  // namespace qx::deprecated

/*
 * Runs one download helper per request and keeps it in m_downloads until its outcome arrives.
 * LoadAsset connects the three outcomes and then starts the helper; each outcome calls the
 * request's callback and then RemoveDownload, which hands the helper over for later deletion.
 */
#include "utility/AssetLoader.h"

#include <algorithm>
#include <utility>

#include "asset/core/QxAsset.h"
#include "foundation/diagnostics/QxLog.h"
#include "network/http/QxDownloadHelper.h"
#include "signal/event/QxDeferredDeletion.h"

namespace qx::react {

namespace {

constexpr const char* kAssetLoaderTag = "AssetLoader";

}  // namespace

AssetLoader::AssetLoader() = default;

AssetLoader::~AssetLoader() {
  // Destroying a running helper cancels it; its outcome must not reach the callbacks or this loader.
  for (const std::unique_ptr<CQXAssetDownloadHelper>& download : m_downloads) {
    download->AssetDownloaded.DisconnectAll();
    download->DownloadFailed.DisconnectAll();
    download->DownloadCancelled.DisconnectAll();
  }
  m_downloads.clear();
}

void AssetLoader::LoadAsset(const CQXUrl& url, SucceededCallback succeeded, FailedCallback failed,
                            CancelledCallback cancelled) {
  if (!succeeded) {
    QX_LOG(kAssetLoaderTag, CQXLogSeverity::Error,
           "succeededCallback is invalid; cannot load an asset without a callback to hand it off to");
    return;
  }
  m_downloads.push_back(std::make_unique<CQXAssetDownloadHelper>());
  // The raw pointer stays valid when the vector grows, because only the owning unique_ptr moves.
  // The handlers use it to identify their own entry.
  CQXAssetDownloadHelper* download = m_downloads.back().get();

  download->AssetDownloaded.Connect(
      [this, download, succeeded = std::move(succeeded)](const std::shared_ptr<CQXAsset>& asset, const CQXUrl&) {
        // The callback runs before the removal, so GetPendingCount still includes this download
        // while it runs.
        succeeded(asset);
        RemoveDownload(download);
      });
  const char* const function = __func__;
  download->DownloadFailed.Connect([this, download, failed = std::move(failed), function](
                                       CQXAbstractDownloadHelper::FailureType, const CQXUrl& failedUrl) {
    QX_LOG_FROM(function, kAssetLoaderTag, CQXLogSeverity::Error, "Failed to load asset '%s'",
                failedUrl.ToString().GetCString());
    if (failed) failed();
    RemoveDownload(download);
  });
  download->DownloadCancelled.Connect(
      [this, download, cancelled = std::move(cancelled), function](const CQXUrl& cancelledUrl) {
        QX_LOG_FROM(function, kAssetLoaderTag, CQXLogSeverity::Warning, "Cancelled loading asset '%s'",
                    cancelledUrl.ToString().GetCString());
        if (cancelled) cancelled();
        RemoveDownload(download);
      });
  // Started last: the helper is already stored and its signals connected, so an outcome arriving
  // early still finds both.
  download->Start(url);
}

void AssetLoader::RemoveDownload(CQXAssetDownloadHelper* download) {
  const auto found = std::find_if(m_downloads.begin(), m_downloads.end(),
                                  [download](const auto& entry) { return entry.get() == download; });
  if (found == m_downloads.end()) return;
  // Ownership leaves the vector before the erase, which then destroys an empty pointer and not a
  // helper that is still emitting its signal. The remaining entries keep their start order.
  std::unique_ptr<CQXAssetDownloadHelper> owned = std::move(*found);
  m_downloads.erase(found);
  QxDeleteLater(std::move(owned));
}

}  // namespace qx::react

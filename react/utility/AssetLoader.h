#pragma once
// Turns a URL into a loaded engine asset for the React image components: one asset download helper
// per request, kept while it runs; its outcome goes to the request's callbacks and the helper is
// deleted on the next pass of the event loop (never inside its own signal).
//
//   loader.LoadAsset(url, [](const std::shared_ptr<CQXAsset>& asset) { ... }, onFailure, onCancelled);
//
// Threads: the thread that owns the loader, which needs an event loop (the main thread for the image
// controllers); the helpers' outcomes arrive there however the download ends. Nothing is locked.

#include <functional>
#include <memory>
#include <vector>

#include "foundation/string/QxUrl.h"

class CQXAsset;
class CQXAssetDownloadHelper;

namespace qx::react {

class AssetLoader {
 public:
  using SucceededCallback = std::function<void(const std::shared_ptr<CQXAsset>&)>;
  using FailedCallback = std::function<void()>;
  using CancelledCallback = std::function<void()>;

  AssetLoader();
  // Downloads still in flight are destroyed; their callbacks are never called.
  virtual ~AssetLoader();
  AssetLoader(const AssetLoader&) = delete;
  AssetLoader& operator=(const AssetLoader&) = delete;

  // Only succeeded is required: without it nothing starts (error line). Exactly one callback runs
  // per request, a missing failed or cancelled one being skipped.
  void LoadAsset(const CQXUrl& url, SucceededCallback succeeded, FailedCallback failed = nullptr,
                 CancelledCallback cancelled = nullptr);
  size_t GetPendingCount() const { return m_downloads.size(); }
  // The downloads in flight, in start order.
  const std::vector<std::unique_ptr<CQXAssetDownloadHelper>>& GetDownloads() const { return m_downloads; }

 private:
  void RemoveDownload(CQXAssetDownloadHelper* download);

  std::vector<std::unique_ptr<CQXAssetDownloadHelper>> m_downloads;
};

}  // namespace qx::react

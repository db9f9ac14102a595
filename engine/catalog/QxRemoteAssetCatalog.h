#pragma once
// A remote asset catalogue makes the files of an HTTP server usable as if they were in the local
// asset folder. It downloads the server's JSON manifest (QxAssetManifest.h), has the default asset
// locator merge the manifest's tree so that asset names resolve to catalogue paths, downloads the
// assets on its download list into memory (in name order), pulls in the sources and the companion
// timeline of each downloaded composition layout, and decodes an asset from its bytes when the
// asset loader is asked for a catalogue path.
//
// Items are fetched beside the manifest: an asset at "assets/drawable/default/logo.png" of the
// manifest "http://host/dir/manifest.json" comes from "http://host/dir/assets/drawable/default/logo.png".
//
// Threads: the catalogue lives on the main thread, which runs an event loop; the HTTP service's
// and the download helpers' signals arrive there, and every public method belongs to it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "asset/core/QxRemoteAssetCatalogBase.h"
#include "catalog/QxAssetManifest.h"
#include "foundation/string/QxUrl.h"
#include "network/http/QxDownloadHelper.h"
#include "network/http/QxHTTPService.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXHTTPRequest;
class CQXHTTPResponse;

class CQXRemoteAssetCatalog : public CQXAbstractRemoteAssetCatalog, public CQXSignalHandler {
  QX_RTTI_SCRIPTABLE_CLASS(CQXRemoteAssetCatalog, QX_RTTI_NON_INSTANTIABLE, CQXAbstractRemoteAssetCatalog)

 public:
  // What went wrong, by the signal that reports it.
  enum FailureType : int32_t {
    // ManifestDownloadFailed: the URL is empty. DownloadFailed: an item failed for another reason
    // than a failed transfer.
    EmptyURL = 0,
    ItemFailed = 0,
    // The manifest request could not be queued or failed; an item's transfer failed.
    RequestFailed = 1,
    // The manifest is no JSON, has no "asset_catalog", is larger than the limit or nests too deep.
    InvalidManifest = 2,
    // The manifest's "asset_catalog" lists no assets (DownloadFailed with an empty item URL).
    NoAssets = 3,
  };

  // A catalogue named name with the next catalogue ID, entered into the program's asset manager
  // when there is one.
  static std::shared_ptr<CQXRemoteAssetCatalog> Create(const CQXString& name);
  // Cancels what runs (DownloadCancelled).
  ~CQXRemoteAssetCatalog() override;

  // Manifest bodies larger than this many bytes are refused (16 MiB by default).
  static void SetMaxManifestSize(size_t bytes);
  static size_t GetMaxManifestSize();

  CQXUrl GetURL() const override { return m_url; }
  const CQXAssetManifest& GetManifest() const { return m_manifest; }
  const CQXAssetManifestItem& GetManifestRoot() const override { return m_manifest.GetRootItem(); }
  bool IsManifestDownloaded() const override { return m_manifestDownloaded; }

  // Cancels what runs, then requests the manifest; ManifestDownloaded then starts the downloads.
  void DownloadManifest(const CQXUrl& url);
  // Puts the asset on the download list; false (logged) for an empty name or one already listed.
  // Cancels a manifest request in flight.
  bool AddAsset(const CQXString& name, const CQXRuntimeTypeInfo& assetType);
  bool IsInDownloadList(const CQXString& name) const;
  std::vector<CQXString> GetDownloadList() const override;
  const std::vector<uint8_t>& GetAssetData(const CQXString& name) const override;
  CQXString GetAssetPath(const CQXString& name) const override;
  std::shared_ptr<CQXAsset> LoadAsset(const CQXString& path, const CQXAssetLoadParams* params) override;
  // The listed asset through the program's asset loader (a ".9.png" texture as a nine-patch).
  std::shared_ptr<CQXAsset> LoadAssetByName(const CQXString& name);
  // Stops every download and the manifest request; always emits DownloadCancelled.
  void Cancel();
  // An empty manifest and download list (the helpers are let go, not cancelled).
  void ClearManifest();

  CQXAssetSizeInfo GetApproximateSize() override;

  // Starts the download of every listed asset that is neither downloading nor downloaded; the
  // argument (the manifest URL of ManifestDownloaded) is not used.
  void StartDownloads(const CQXUrl& manifestURL);

  CQXSignal<const CQXUrl&> DownloadCompleted;
  // Manifest URL, failure type, URL of the failed item (empty for NoAssets).
  CQXSignal<const CQXUrl&, const FailureType, const CQXUrl&> DownloadFailed;
  CQXSignal<const CQXUrl&, const FailureType> ManifestDownloadFailed;
  CQXSignal<const CQXUrl&> DownloadCancelled;
  CQXSignal<const CQXUrl&> ManifestDownloaded;

 private:
  struct Entry {
    std::shared_ptr<CQXRemoteAssetDownloadHelper> helper;
    const CQXRuntimeTypeInfo* type = nullptr;
    std::vector<uint8_t> data;
    // A layout's companion timeline that the manifest does not list: fetched beside its layout
    // (itemPath), and its failure cancels nothing.
    bool companion = false;
    CQXString itemPath;
  };

  CQXRemoteAssetCatalog();

  void OnManifestResponse(const std::shared_ptr<CQXHTTPRequest>& request,
                          const std::shared_ptr<CQXHTTPResponse>& response, bool fromCache);
  void OnManifestError(const std::shared_ptr<CQXHTTPRequest>& request, const CQXHTTPService::HTTPStatusCode code,
                       const CQXString& message);
  void OnItemDownloaded(const CQXUrl& itemURL);
  void OnItemFailed(CQXAbstractDownloadHelper::FailureType type, const CQXUrl& itemURL);
  void FailManifest(FailureType type);
  // Emits DownloadCompleted when no entry is downloading.
  void CompleteWhenIdle();
  // The names of the running downloads of itemURL, which stop counting as running.
  std::vector<CQXString> TakeRunning(const CQXUrl& itemURL);
  bool AddLayoutDependencies(const CQXString& layoutName);
  // The path of the entry's file below the manifest's folder, without a leading "/".
  CQXString GetItemPath(const CQXString& name, const Entry& entry) const;
  CQXUrl GetItemURL(const CQXString& name, const Entry& entry) const;
  void ReleaseManifestRequest();

  CQXUrl m_url;
  CQXAssetManifest m_manifest;
  std::shared_ptr<CQXHTTPRequest> m_manifestRequest;
  std::map<CQXString, Entry> m_downloads;
  // The started downloads by the URL their helper reports, so that a report costs a lookup rather
  // than resolving every entry's URL again.
  std::multimap<CQXUrl, CQXString> m_running;
  bool m_manifestDownloaded = false;
};

#pragma once
// Download helpers fetch one resource for an owner (an image view, a list item, an asset catalogue)
// and report through signals. CQXAbstractDownloadHelper holds the request, the state and the common
// signals; CQXRemoteAssetDownloadHelper downloads bytes over the HTTP service and keeps them;
// CQXAssetDownloadHelper turns a URL into a decoded engine asset: a "file" URL is loaded by the
// asset loader, any other is downloaded and decoded from memory, and the asset is entered into the
// asset manager.
//
// Each started download ends in exactly one of: completion, failure, cancellation.
//
// Threads: a helper lives on its owner's thread, which needs an event loop: the HTTP request's
// signals and the asset loader's listener calls arrive there. Every public method belongs to that
// thread. State, request and response sit behind the helper's mutex; signals are emitted, and the
// request's signals connected and disconnected, with the mutex released.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "asset/core/QxAssetLoader.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxUrl.h"
#include "network/http/QxHTTPService.h"
#include "signal/signal/QxSignal.h"

class CQXAsset;
class CQXHTTPRequest;
class CQXHTTPResponse;

class CQXAbstractDownloadHelper : public CQXSignalHandler, public CQXScriptableObject {
 public:
  enum FailureType : int32_t {
    // The URL is empty, or the completed response carried no body.
    NoContent = 0,
    // The request could not be queued or the transfer failed.
    RequestFailed = 1,
    // The asset could not be loaded or decoded.
    DecodeFailed = 2,
  };
  enum State : int32_t { Idle = 0, Downloading = 1 };

  CQXAbstractDownloadHelper();
  // Cancels a running download (subclasses cancel first, while their own part still exists).
  ~CQXAbstractDownloadHelper() override;
  CQXAbstractDownloadHelper(const CQXAbstractDownloadHelper&) = delete;
  CQXAbstractDownloadHelper& operator=(const CQXAbstractDownloadHelper&) = delete;

  // Downloads the URL with a new GET request.
  void Start(const CQXUrl& url);
  // A request for another URL than the running one cancels that first; the same URL while it is
  // downloading keeps the running request.
  void Start(const std::shared_ptr<CQXHTTPRequest>& request);
  // Only while downloading: stops it and emits DownloadCancelled with the URL.
  void Cancel();

  State GetState() const;
  bool IsDownloading() const { return GetState() == Downloading; }
  // The current request's URL, or the empty URL.
  CQXUrl GetURL() const;
  // Whether the URL's scheme is exactly "file".
  bool IsLocalFile() const;
  // For a "file" URL the absolute file path ("/" and the percent-decoded path); else empty.
  CQXString GetLocalPath() const;
  // The downloaded bytes (the remote helper's); empty here.
  virtual std::vector<uint8_t> GetData() const { return {}; }

  CQXSignal<FailureType, const CQXUrl&> DownloadFailed;
  CQXSignal<const CQXUrl&> DownloadCancelled;
  CQXSignal<const CQXUrl&> DownloadCompleted;

 protected:
  // The request's completion; fromCache tells that the response came from a cache.
  virtual void OnRequestCompleted(const std::shared_ptr<CQXHTTPRequest>& request,
                                  const std::shared_ptr<CQXHTTPResponse>& response, bool fromCache) = 0;
  // Sets the state to idle and emits the failure with RequestFailed and the request's URL.
  virtual void OnRequestFailed(const std::shared_ptr<CQXHTTPRequest>& request);
  // Called under the mutex when a download is cancelled.
  virtual void OnCancel() {}
  virtual void StartDownload() = 0;

  // Queues the current request on the HTTP service (only when idle).
  void StartRemote();
  // Ends the download when request is the current one: state idle and, with dropResponse, the
  // response forgotten. False when request is not the current download (late or foreign).
  bool Finish(const std::shared_ptr<CQXHTTPRequest>& request, bool dropResponse);
  std::shared_ptr<CQXHTTPRequest> GetRequest() const;
  void SetResponse(const std::shared_ptr<CQXHTTPResponse>& response);
  std::shared_ptr<CQXHTTPResponse> GetResponse() const;
  void SetState(State state);
  // Disconnects the request's signals from this helper (never under the mutex).
  void Disconnect(const std::shared_ptr<CQXHTTPRequest>& request);

  mutable std::recursive_mutex m_mutex;

 private:
  void OnRequestReceived(const std::shared_ptr<CQXHTTPRequest>& request,
                         const std::shared_ptr<CQXHTTPResponse>& response, bool fromCache);
  void OnRequestError(const std::shared_ptr<CQXHTTPRequest>& request, CQXHTTPService::HTTPStatusCode code,
                      const CQXString& message);

  State m_state = Idle;
  std::shared_ptr<CQXHTTPRequest> m_request;
  std::shared_ptr<CQXHTTPResponse> m_response;
};

// Downloads the bytes of a URL over the HTTP service.
class CQXRemoteAssetDownloadHelper : public CQXAbstractDownloadHelper {
 public:
  CQXRemoteAssetDownloadHelper() = default;
  ~CQXRemoteAssetDownloadHelper() override;

  std::vector<uint8_t> GetData() const override;
  void ClearData();

 protected:
  // A non-empty body becomes the data and completes the download; an empty one fails with
  // NoContent.
  void OnRequestCompleted(const std::shared_ptr<CQXHTTPRequest>& request,
                          const std::shared_ptr<CQXHTTPResponse>& response, bool fromCache) override;
  void StartDownload() override { StartRemote(); }

 private:
  std::vector<uint8_t> m_data;
};

// Turns a URL into a decoded asset through the program's asset loader (IQXAssetServices) and
// enters it into the program's asset manager. A file the manager already holds (by its path) is
// not decoded again: its asset is announced from the helper's event loop. Only files below the
// application's asset and data folders are loaded (links and ".." resolved first); any other
// "file" URL fails with DecodeFailed and a warning.
class CQXAssetDownloadHelper : public CQXAbstractDownloadHelper, public CQXAssetLoader::DecodeListener {
 public:
  using FailureType = CQXAbstractDownloadHelper::FailureType;

  CQXAssetDownloadHelper();
  ~CQXAssetDownloadHelper() override;

  // Re-emitted from the base's signals of the same names.
  CQXSignal<const std::shared_ptr<CQXAsset>&, const CQXUrl&> AssetDownloaded;
  CQXSignal<FailureType, const CQXUrl&> DownloadFailed;
  CQXSignal<const CQXUrl&> DownloadCancelled;

  void OnDecodeComplete(int32_t jobID, std::shared_ptr<CQXAsset> asset, uint32_t userValue) override;

 protected:
  // A response from a cache whose asset the manager already holds completes at once; otherwise
  // the body is decoded. An empty body fails with DecodeFailed.
  void OnRequestCompleted(const std::shared_ptr<CQXHTTPRequest>& request,
                          const std::shared_ptr<CQXHTTPResponse>& response, bool fromCache) override;
  // Cancels the pending decode.
  void OnCancel() override;
  // A "file" URL is loaded from its path, any other is downloaded.
  void StartDownload() override;

 private:
  void StartLocalAssetFetch();
  // Announces the held asset of a file, unless the download ended or changed meanwhile.
  void OnHeldAssetFound();
  void OnBaseFailure(FailureType type, const CQXUrl& url);
  // Announces the asset: AssetDownloaded, then DownloadCompleted.
  void Announce(const std::shared_ptr<CQXAsset>& asset, const CQXUrl& url);

  int32_t m_jobID = -1;
  // The manager's asset of the file being fetched, until its announcement runs.
  std::shared_ptr<CQXAsset> m_heldAsset;
  // Emitted to this helper's own event loop (queued) when the file's asset is held already.
  CQXSignal<> HeldAssetFound;
};

#pragma once
// The "ImageViewManager" module: JavaScript asks for the pixel size of an image before it shows
// it. "getSize"(url) loads the image with an asset download helper (a "file" URL from the disk,
// any other over HTTP, decoded by the asset loader) and resolves with {"width", "height"} of the
// decoded texture, or rejects with no value: on a failed or cancelled download (logged, with the
// URL printed without user and password) and on an asset that is not a texture (not logged).
//
// Requests run side by side; each keeps its helper in a record of its own until one of the
// helper's three outcomes has answered it, and the helper is then deleted on a later pass of the
// event loop, never inside its own signal. Destroying the module destroys the helpers of requests
// still pending and answers none of them, also when an outcome is already queued to the main
// thread: the outcome handlers hold a liveness token of the module and do nothing once it is gone.
//
// Threads: main thread, which needs an event loop; outcomes that a helper reports on another
// thread are delivered there.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/string/QxUrl.h"
#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalBase.h"
#include "signal/signal/QxSignalHandler.h"

class CQXAssetDownloadHelper;

namespace qx::react {

class ImageViewManagerModule : public NativeModule<ImageViewManagerModule>, public CQXSignalHandler {
 public:
  ImageViewManagerModule();
  // Abandons the pending requests: their helpers stop and neither callback runs.
  ~ImageViewManagerModule() override;

  static const std::string& GetStaticName();

  virtual void getSize(Callback resolve, Callback reject, const CQXUrl& url);

  size_t GetPendingCount() const { return m_requests.size(); }
  // The helpers of the pending requests, in order of arrival.
  std::vector<CQXAssetDownloadHelper*> GetPendingHelpers() const;

 private:
  struct SizeRequest {
    std::unique_ptr<CQXAssetDownloadHelper> helper;
    CQXSignalConnectionId assetReadyConnection = 0;
    CQXSignalConnectionId failedConnection = 0;
    CQXSignalConnectionId cancelledConnection = 0;
  };
  // Shared with the outcome handlers; it dies with the module.
  struct LivenessToken {
    ImageViewManagerModule* module;
  };

  // Ends the request of helper (ignored when none has it); the helper is deleted later.
  void RemoveRequest(CQXAssetDownloadHelper* helper);

  std::vector<SizeRequest> m_requests;
  std::shared_ptr<LivenessToken> m_token;
};

}  // namespace qx::react

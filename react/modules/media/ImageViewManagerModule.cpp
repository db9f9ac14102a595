/*
 * Finds the pixel size of an image by downloading and decoding it and reading the size of the
 * resulting texture. getSize makes a record with a helper of its own, connects one handler for
 * each outcome and starts the helper last; the handler that runs answers the promise and then
 * calls RemoveRequest. Handlers know the request by the helper's address and the module by a weak
 * token, so they keep neither of them alive.
 */
#include "modules/media/ImageViewManagerModule.h"

#include <algorithm>
#include <utility>

#include "asset/core/QxAsset.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "foundation/diagnostics/QxLog.h"
#include "network/http/QxDownloadHelper.h"
#include "signal/event/QxDeferredDeletion.h"

namespace qx::react {

namespace {

constexpr const char* kImageViewManagerTag = "ImageViewManagerModule";

// A URL for the log: user and password stay out of it.
CQXString ImageViewManagerLoggedUrl(const CQXUrl& url) {
  return url.ToString(CQXUrl::All & ~(CQXUrl::User | CQXUrl::Password));
}

}  // namespace

// m_token is the only lasting owner of the token; handlers take a strong reference just while they
// run. Resetting it in the destructor is therefore enough to make their lock() fail from then on.
ImageViewManagerModule::ImageViewManagerModule() : m_token(std::make_shared<LivenessToken>(LivenessToken{this})) {}

ImageViewManagerModule::~ImageViewManagerModule() {
  // No JavaScript call may arrive while the module comes apart.
  DisconnectAll();
  // Outcomes already queued to this thread hold the token's weak side: they find it gone.
  m_token.reset();
  // The connections are cut before the helpers are destroyed, so nothing a helper signals while it
  // stops can reach a handler.
  for (SizeRequest& request : m_requests) {
    request.helper->AssetDownloaded.DisconnectConnection(request.assetReadyConnection);
    request.helper->DownloadFailed.DisconnectConnection(request.failedConnection);
    request.helper->DownloadCancelled.DisconnectConnection(request.cancelledConnection);
  }
  // A helper's destructor stops its transfer or decode job.
  m_requests.clear();
}

const std::string& ImageViewManagerModule::GetStaticName() {
  static const std::string NAME = "ImageViewManager";
  return NAME;
}

void ImageViewManagerModule::getSize(Callback resolve, Callback reject, const CQXUrl& url) {
  m_requests.emplace_back();
  m_requests.back().helper = std::make_unique<CQXAssetDownloadHelper>();
  // This address stays good when m_requests grows, because reallocation moves the unique_ptr and
  // not the helper. A reference to the record would not survive that.
  CQXAssetDownloadHelper* helper = m_requests.back().helper.get();
  const std::weak_ptr<LivenessToken> token = m_token;

  // resolve is needed by this handler alone and is moved into it; reject is copied into all three,
  // since each outcome can end in a rejection.
  const CQXSignalConnectionId assetReady = helper->AssetDownloaded.Connect(
      [token, helper, resolve = std::move(resolve), reject](const std::shared_ptr<CQXAsset>& asset, const CQXUrl&) {
        const std::shared_ptr<LivenessToken> alive = token.lock();
        if (alive == nullptr) return;
        // A null asset and an asset of another type both leave texture null and so share the
        // rejection below. A texture of 640 by 480 resolves with {"width": 640, "height": 480}.
        const auto* texture = asset != nullptr ? QxRuntimeCast<CQXAssetTextureBase>(asset.get()) : nullptr;
        if (texture != nullptr) {
          resolve({qx::dyn::Value::makeObject({{"width", static_cast<int64_t>(texture->GetWidth())},
                                               {"height", static_cast<int64_t>(texture->GetHeight())}})});
        } else {
          reject({});
        }
        alive->module->RemoveRequest(helper);
      });
  // Inside a lambda __func__ would name the lambda's own call operator, so getSize's name is taken
  // here for the log lines. The array behind it has static storage, which lets the handlers keep
  // the plain pointer.
  const char* const function = __func__;
  const CQXSignalConnectionId failed = helper->DownloadFailed.Connect(
      [token, helper, reject, function](CQXAssetDownloadHelper::FailureType, const CQXUrl& failedUrl) {
        const std::shared_ptr<LivenessToken> alive = token.lock();
        if (alive == nullptr) return;
        QX_LOG_FROM(function, kImageViewManagerTag, CQXLogSeverity::Error, "Failed to load asset '%s'.",
                    ImageViewManagerLoggedUrl(failedUrl).GetCString());
        reject({});
        alive->module->RemoveRequest(helper);
      });
  const CQXSignalConnectionId cancelled =
      helper->DownloadCancelled.Connect([token, helper, reject, function](const CQXUrl& cancelledUrl) {
        const std::shared_ptr<LivenessToken> alive = token.lock();
        if (alive == nullptr) return;
        QX_LOG_FROM(function, kImageViewManagerTag, CQXLogSeverity::Error, "Cancelled loading asset '%s'.",
                    ImageViewManagerLoggedUrl(cancelledUrl).GetCString());
        reject({});
        alive->module->RemoveRequest(helper);
      });
  // The ids are stored before Start, because an outcome reported during Start would already erase
  // this record.
  SizeRequest& request = m_requests.back();
  request.assetReadyConnection = assetReady;
  request.failedConnection = failed;
  request.cancelledConnection = cancelled;
  helper->Start(url);
}

std::vector<CQXAssetDownloadHelper*> ImageViewManagerModule::GetPendingHelpers() const {
  std::vector<CQXAssetDownloadHelper*> helpers;
  helpers.reserve(m_requests.size());
  for (const SizeRequest& request : m_requests) helpers.push_back(request.helper.get());
  return helpers;
}

// Looks the request up by its helper's address, since positions in m_requests shift whenever an
// earlier request ends.
void ImageViewManagerModule::RemoveRequest(CQXAssetDownloadHelper* helper) {
  const auto found = std::find_if(m_requests.begin(), m_requests.end(),
                                  [helper](const SizeRequest& request) { return request.helper.get() == helper; });
  if (found == m_requests.end()) return;
  // The helper is taken out of the record before the erase; otherwise erase would destroy it at
  // once, while its own signal is still calling the handler that led here.
  std::unique_ptr<CQXAssetDownloadHelper> owned = std::move(found->helper);
  m_requests.erase(found);
  QxDeleteLater(std::move(owned));
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(ImageViewManagerModule, getSize);

}  // namespace qx::react

#include "drm/ReactIStreamPlanetFairPlayDrmConfiguration.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxHTTPService.h"

namespace qx::react {

namespace {

constexpr const char* kIStreamPlanetTag = "ReactIStreamPlanetFairPlayDrmConfiguration";
constexpr const char* kCertificateUrlTemplate = "https://%1/api/AppCert/%2";
constexpr const char* kLicenseUrlTemplate = "https://%1/api/license/%2";
constexpr const char* kInvalidUrlMessage =
    "DRM Url provided by the player for the media is not a valid IStreamPlanetUrl. Url: %s";
constexpr const char* kUnparsedUrlMessage = "DRM Url was not successfully parsed. Url: %s";
constexpr const char* kCertificateFailedMessage =
    "Failed to request DRM certificate from the server. Url: %s Message: %s";
constexpr const char* kLicenseFailedMessage =
    "Failed to request license (CKC Message) from the server. Url: %s Message: %s";

constexpr size_t kSchemeLength = 6;       // "skd://"
constexpr size_t kAssetBlockLength = 37;  // 36 characters and "/"
constexpr size_t kContentIdLength = 40;

bool IStreamPlanetIsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

CQXUrl IStreamPlanetServiceUrl(const char* urlTemplate, const CQXString& host, const CQXString& assetId) {
  return CQXUrl(CQXString(urlTemplate).Format(host).Format(assetId));
}

// What one request has heard so far; its outcome is decided when it completes.
struct IStreamPlanetRequestState {
  CQXString errorMessage;
};

}  // namespace

// The key-request pattern as a regular expression reads
//   ^(skd:\/\/)+(.*\/{1})+([a-zA-Z0-9\-]{36}\/{1})+([a-zA-Z0-9]{40})$
// The middle group takes any text without "\n" or "\r" that ends in "/", so it also takes every
// "skd://" after the first and every 37-character run but the last: a text matches exactly when it
// starts with "skd://", ends with one run and the 40 characters, and what lies between is a non-empty
// text of that kind.
bool IsValidIStreamPlanetUrl(std::string_view text) {
  if (text.size() < kSchemeLength + 1 + kAssetBlockLength + kContentIdLength) return false;
  if (text.substr(0, kSchemeLength) != "skd://") return false;
  const size_t contentStart = text.size() - kContentIdLength;
  for (size_t i = contentStart; i < text.size(); ++i) {
    if (!IStreamPlanetIsAlnum(text[i])) return false;
  }
  const size_t blockStart = contentStart - kAssetBlockLength;
  for (size_t i = blockStart; i < contentStart - 1; ++i) {
    if (!IStreamPlanetIsAlnum(text[i]) && text[i] != '-') return false;
  }
  if (text[contentStart - 1] != '/') return false;
  const std::string_view middle = text.substr(kSchemeLength, blockStart - kSchemeLength);
  if (middle.empty() || middle.back() != '/') return false;
  // Two single-character searches run at memory speed, where a search for either character does not.
  return middle.find('\n') == std::string_view::npos && middle.find('\r') == std::string_view::npos;
}

bool ParseIStreamPlanetUrl(const CQXString& text, CQXString& host, CQXString& assetId, CQXString& contentId) {
  const std::vector<CQXString> pieces = text.Split(CQXString("/"), true, CQXString::All);
  if (pieces.size() < 4) return false;
  host = pieces[1];
  assetId = pieces[2];
  contentId = pieces[3];
  return !host.IsEmpty() && !assetId.IsEmpty() && !contentId.IsEmpty();
}

ReactIStreamPlanetFairPlayDrmConfiguration::ReactIStreamPlanetFairPlayDrmConfiguration() {
  DRMRequestUrlReady.Connect(*this, &ReactIStreamPlanetFairPlayDrmConfiguration::OnDRMRequestUrlReady);
  SPCMessageReady.Connect(*this, &ReactIStreamPlanetFairPlayDrmConfiguration::OnSPCMessageReady);
}

ReactIStreamPlanetFairPlayDrmConfiguration::~ReactIStreamPlanetFairPlayDrmConfiguration() = default;

void ReactIStreamPlanetFairPlayDrmConfiguration::Fail(const char* format, const CQXString& url,
                                                      const CQXString& message) {
  QX_LOG(kIStreamPlanetTag, CQXLogSeverity::Error, format, url.GetCString(), message.GetCString());
  RequestFailed.Emit();
}

namespace {

// Sends a request whose successful body goes to onBody; every other outcome fails with failFormat.
void SendIStreamPlanetRequest(ReactIStreamPlanetFairPlayDrmConfiguration& configuration,
                              const std::shared_ptr<CQXHTTPRequest>& request,
                              std::function<void(const CQXString&)> onBody,
                              std::function<void(const CQXString&, const CQXString&)> onFailure) {
  auto state = std::make_shared<IStreamPlanetRequestState>();
  request->ErrorOccurred.Connect(configuration, [state](const std::shared_ptr<CQXHTTPRequest>&,
                                                        CQXHTTPService::HTTPStatusCode, const CQXString& message) {
    state->errorMessage = message.IsEmpty() ? CQXString("Request failed") : message;
  });
  request->RequestCompleted.Connect(
      configuration, [state, onBody = std::move(onBody), onFailure = std::move(onFailure)](
                         const std::shared_ptr<CQXHTTPRequest>& finished,
                         const std::shared_ptr<CQXHTTPResponse>& response, CQXHTTPService::HTTPStatusCode code) {
        const CQXString url = finished->GetURL().ToString(CQXUrl::All, false);
        if (!state->errorMessage.IsEmpty()) {
          onFailure(url, state->errorMessage);
        } else if (response == nullptr) {
          onFailure(url, CQXString("No response"));
        } else if ((code < 200 || code > 299) && code != 304) {
          // 304 is the service's answer from its cache (fresh, or confirmed by the server): the
          // response is the cached one.
          onFailure(url, CQXString(("HTTP status " + std::to_string(code)).c_str()));
        } else {
          onBody(response->GetBodyAsString());
        }
      });
  CQXHTTPService::GetInstance()->EnqueueRequest(request);
}

}  // namespace

void ReactIStreamPlanetFairPlayDrmConfiguration::OnDRMRequestUrlReady(const CQXUrl& url) {
  const CQXString text = url.ToString(CQXUrl::All, false);
  if (!IsValidIStreamPlanetUrl(text.GetStdString())) {
    Fail(kInvalidUrlMessage, text);
    return;
  }
  CQXString contentId;
  if (!ParseIStreamPlanetUrl(text, m_host, m_assetId, contentId)) {
    Fail(kUnparsedUrlMessage, text);
    return;
  }
  auto request = std::make_shared<CQXHTTPRequest>(IStreamPlanetServiceUrl(kCertificateUrlTemplate, m_host, m_assetId),
                                                  CQXHTTPRequest::GET);
  SendIStreamPlanetRequest(
      *this, request,
      [this, contentId](const CQXString& certificate) { SPCMessageRequested.Emit(certificate, contentId); },
      [this](const CQXString& failedUrl, const CQXString& message) {
        Fail(kCertificateFailedMessage, failedUrl, message);
      });
}

void ReactIStreamPlanetFairPlayDrmConfiguration::OnSPCMessageReady(const CQXString& spcMessage) {
  const CQXUrl licenseUrl = IStreamPlanetServiceUrl(kLicenseUrlTemplate, m_host, m_assetId);
  // No accepted key-request URL yet: there is no service to ask.
  if (m_host.IsEmpty() || m_assetId.IsEmpty()) {
    Fail(kLicenseFailedMessage, licenseUrl.ToString(CQXUrl::All, false),
         CQXString("No licence host and asset id: no key-request URL was accepted"));
    return;
  }
  auto request = std::make_shared<CQXHTTPRequest>(licenseUrl, CQXHTTPRequest::POST);
  request->SetPostData(spcMessage);
  SendIStreamPlanetRequest(
      *this, request, [this](const CQXString& ckcMessage) { CKCMessageProvided.Emit(ckcMessage); },
      [this](const CQXString& failedUrl, const CQXString& message) {
        Fail(kLicenseFailedMessage, failedUrl, message);
      });
}

}  // namespace qx::react

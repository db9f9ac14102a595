#include "network/http/QxDownloadHelper.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppPaths.h"
#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "foundation/diagnostics/QxLog.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxHTTPServicePriv.h"

namespace {

constexpr const char* kDownloadHelperTag = "CQXAssetDownloadHelper";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX to its byte and nothing else: in a path '+' is a plus sign, not a blank.
CQXString PercentDecode(const CQXString& text) {
  const std::string& bytes = text.GetStdString();
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size()) {
      const int high = HexValue(bytes[i + 1]);
      const int low = HexValue(bytes[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>((high << 4) | low);
        i += 2;
        continue;
      }
    }
    out += bytes[i];
  }
  return CQXString(std::move(out));
}

// How a file is loaded, chosen by its name: a ".9.png" as a nine-patch image, another ".png" as a
// texture, anything else as whatever the loader's decoders make of it.
struct LoadChoice {
  const CQXRuntimeTypeInfo* type;
  std::unique_ptr<CQXImageAssetLoadParams> params;
};

LoadChoice ChooseLoad(const CQXString& path) {
  if (path.EndsWith(".9.png")) {
    auto params = std::make_unique<CQXImageAssetLoadParams>();
    params->SetNinePatch(true);
    return {&CQXAsset::GetClassTypeInfo(), std::move(params)};
  }
  if (path.EndsWith(".png")) {
    return {&CQXAssetTextureBase::GetClassTypeInfo(), nullptr};
  }
  return {&CQXAsset::GetClassTypeInfo(), nullptr};
}

CQXAssetLoader* Loader() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetLoader() : nullptr;
}

// Whether the file lies below the application's asset or data folder, with links and ".." taken
// for where they lead: a "file" URL from outside (an image source of the JavaScript application)
// names any path, and the rest of the box is none of its business. A file that does not exist is
// judged by the folders that do; the load then fails as it would anyway.
bool IsInApplicationFolders(const CQXString& path) {
  const CQXAppPaths* paths = CQXAppContext::GetInstance()->GetAppPaths();
  if (paths == nullptr) {
    return false;
  }
  std::error_code error;
  const std::filesystem::path file = std::filesystem::weakly_canonical(path.GetStdString(), error);
  if (error) {
    return false;
  }
  for (const CQXString* folder : {&paths->GetAssetsPath(), &paths->GetDataPath()}) {
    if (folder->IsEmpty()) {
      continue;
    }
    const std::filesystem::path root = std::filesystem::weakly_canonical(folder->GetStdString(), error);
    if (error || root.empty()) {
      continue;
    }
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    // A trailing "/" leaves an empty last element in the folder's path.
    if ((rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty())) && fileAt != file.end()) {
      return true;
    }
  }
  return false;
}

CQXAssetManager* Manager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

}  // namespace

CQXAbstractDownloadHelper::CQXAbstractDownloadHelper() = default;

CQXAbstractDownloadHelper::~CQXAbstractDownloadHelper() {
  DisconnectAll();
  Cancel();
}

void CQXAbstractDownloadHelper::Start(const CQXUrl& url) {
  Start(std::make_shared<CQXHTTPRequest>(url, CQXHTTPRequest::GET));
}

void CQXAbstractDownloadHelper::Start(const std::shared_ptr<CQXHTTPRequest>& request) {
  const CQXUrl url = request ? request->CopyURL() : CQXUrl();
  bool differs = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const CQXUrl current = m_request ? m_request->CopyURL() : CQXUrl();
    // Replacing the running request by one for the same URL would leave the running one's outcome
    // unheard and the helper downloading for ever.
    if (m_state == Downloading && current == url) {
      return;
    }
    differs = current != url;
  }
  if (differs) {
    Cancel();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_request = request;
    m_response.reset();
  }
  StartDownload();
}

void CQXAbstractDownloadHelper::Cancel() {
  std::shared_ptr<CQXHTTPRequest> request;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state != Downloading) {
      return;
    }
    OnCancel();
    request = std::move(m_request);
    m_request.reset();
    m_response.reset();
    m_state = Idle;
  }
  const CQXUrl url = request ? request->CopyURL() : CQXUrl();
  if (request) {
    Disconnect(request);
    // A file is loaded without the HTTP service: there is no request of it to cancel there.
    if (url.GetScheme() != "file") {
      CQXHTTPService::GetInstance()->CancelRequest(request);
    }
  }
  DownloadCancelled.Emit(url);
}

CQXAbstractDownloadHelper::State CQXAbstractDownloadHelper::GetState() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_state;
}

CQXUrl CQXAbstractDownloadHelper::GetURL() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_request ? m_request->CopyURL() : CQXUrl::GetEmpty();
}

bool CQXAbstractDownloadHelper::IsLocalFile() const { return GetURL().GetScheme() == "file"; }

CQXString CQXAbstractDownloadHelper::GetLocalPath() const {
  const CQXUrl url = GetURL();
  if (url.GetScheme() != "file") {
    return CQXString();
  }
  // Printed alone, a "file" path loses the "/" it starts with (as after an authority), and a
  // path set without one never had it.
  CQXString path("/");
  path.Append(PercentDecode(url.ToString(CQXUrl::Path, false)));
  return path;
}

void CQXAbstractDownloadHelper::OnRequestFailed(const std::shared_ptr<CQXHTTPRequest>& request) {
  if (!Finish(request, true)) {
    return;
  }
  DownloadFailed.Emit(RequestFailed, request->CopyURL());
}

void CQXAbstractDownloadHelper::StartRemote() {
  std::shared_ptr<CQXHTTPRequest> request;
  CQXUrl url;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state != Idle) {
      return;
    }
    request = m_request;
    url = request ? request->CopyURL() : CQXUrl();
    if (request && !url.IsEmpty()) {
      // Before queueing: a service may answer before EnqueueRequest returns.
      m_state = Downloading;
    }
  }
  if (!request || url.IsEmpty()) {
    DownloadFailed.Emit(NoContent, url);
    return;
  }
  request->ResponseReceived.Connect(*this, &CQXAbstractDownloadHelper::OnRequestReceived);
  request->ErrorOccurred.Connect(*this, &CQXAbstractDownloadHelper::OnRequestError);
  if (CQXHTTPService::GetInstance()->EnqueueRequest(request)) {
    return;
  }
  Disconnect(request);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_request == request) {
      m_request.reset();
      m_state = Idle;
    }
  }
  DownloadFailed.Emit(RequestFailed, url);
}

bool CQXAbstractDownloadHelper::Finish(const std::shared_ptr<CQXHTTPRequest>& request, bool dropResponse) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_state != Downloading || m_request != request) {
    return false;
  }
  m_state = Idle;
  if (dropResponse) {
    m_response.reset();
  }
  return true;
}

std::shared_ptr<CQXHTTPRequest> CQXAbstractDownloadHelper::GetRequest() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_request;
}

void CQXAbstractDownloadHelper::SetResponse(const std::shared_ptr<CQXHTTPResponse>& response) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_response = response;
}

std::shared_ptr<CQXHTTPResponse> CQXAbstractDownloadHelper::GetResponse() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_response;
}

void CQXAbstractDownloadHelper::SetState(State state) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_state = state;
}

void CQXAbstractDownloadHelper::Disconnect(const std::shared_ptr<CQXHTTPRequest>& request) {
  request->ResponseReceived.Disconnect(*this, &CQXAbstractDownloadHelper::OnRequestReceived);
  request->ErrorOccurred.Disconnect(*this, &CQXAbstractDownloadHelper::OnRequestError);
}

void CQXAbstractDownloadHelper::OnRequestReceived(const std::shared_ptr<CQXHTTPRequest>& request,
                                                  const std::shared_ptr<CQXHTTPResponse>& response, bool fromCache) {
  OnRequestCompleted(request, response, fromCache);
}

void CQXAbstractDownloadHelper::OnRequestError(const std::shared_ptr<CQXHTTPRequest>& request,
                                               CQXHTTPService::HTTPStatusCode, const CQXString&) {
  const std::shared_ptr<CQXHTTPRequest> current = GetRequest();
  if (!request || !current || request->GetId() != current->GetId()) {
    return;
  }
  OnRequestFailed(request);
}

CQXRemoteAssetDownloadHelper::~CQXRemoteAssetDownloadHelper() = default;

std::vector<uint8_t> CQXRemoteAssetDownloadHelper::GetData() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_data;
}

void CQXRemoteAssetDownloadHelper::ClearData() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<uint8_t>().swap(m_data);
}

void CQXRemoteAssetDownloadHelper::OnRequestCompleted(const std::shared_ptr<CQXHTTPRequest>& request,
                                                      const std::shared_ptr<CQXHTTPResponse>& response, bool) {
  const bool hasBody = response && !response->GetBodyBuffer().empty();
  if (!Finish(request, !hasBody)) {
    return;
  }
  const CQXUrl url = request->CopyURL();
  if (!hasBody) {
    DownloadFailed.Emit(NoContent, url);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_data = response->GetBodyBuffer();
  }
  SetResponse(response);
  DownloadCompleted.Emit(url);
}

CQXAssetDownloadHelper::CQXAssetDownloadHelper() {
  HeldAssetFound.Connect(*this, &CQXAssetDownloadHelper::OnHeldAssetFound, CQXSignalBase::Queued);
  CQXAbstractDownloadHelper::DownloadCancelled.Connect(DownloadCancelled);
  CQXAbstractDownloadHelper::DownloadFailed.Connect(*this, &CQXAssetDownloadHelper::OnBaseFailure);
}

CQXAssetDownloadHelper::~CQXAssetDownloadHelper() {
  DisconnectAll();
  // While this part still exists, so that the pending decode is cancelled too.
  Cancel();
}

void CQXAssetDownloadHelper::OnBaseFailure(FailureType type, const CQXUrl& url) { DownloadFailed.Emit(type, url); }

void CQXAssetDownloadHelper::StartDownload() {
  if (IsLocalFile()) {
    StartLocalAssetFetch();
  } else {
    StartRemote();
  }
}

void CQXAssetDownloadHelper::StartLocalAssetFetch() {
  if (GetState() != Idle) {
    return;
  }
  const CQXUrl url = GetURL();
  const CQXString path = GetLocalPath();
  if (!IsInApplicationFolders(path)) {
    QX_LOG(kDownloadHelperTag, CQXLogSeverity::Warning,
           "Not loading [%s]: only files below the application's asset and data folders are loaded.",
           path.GetCString());
    CQXAbstractDownloadHelper::DownloadFailed.Emit(DecodeFailed, url);
    return;
  }
  // A file loaded before is the asset the manager keeps under its path: decoding it again would
  // only make a copy the manager refuses. It is announced from the event loop, as a decode would be.
  CQXAssetManager* manager = Manager();
  if (std::shared_ptr<CQXAsset> held = manager != nullptr ? manager->GetAssetByPath(path) : nullptr;
      held != nullptr && held->IsLoaded()) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      m_heldAsset = std::move(held);
      SetState(Downloading);
    }
    HeldAssetFound.Emit();
    return;
  }
  const LoadChoice choice = ChooseLoad(path);
  CQXAssetLoader* loader = Loader();
  const int32_t job =
      loader != nullptr ? loader->LoadFromPathAsync(*choice.type, path, choice.params.get(), this, 0) : -1;
  if (job == -1) {
    CQXAbstractDownloadHelper::DownloadFailed.Emit(DecodeFailed, url);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_jobID = job;
  SetState(Downloading);
}

void CQXAssetDownloadHelper::OnRequestCompleted(const std::shared_ptr<CQXHTTPRequest>& request,
                                                const std::shared_ptr<CQXHTTPResponse>& response, bool fromCache) {
  if (GetRequest() != request || GetState() != Downloading) {
    return;
  }
  const CQXUrl url = request->CopyURL();
  if (fromCache) {
    CQXAssetManager* manager = Manager();
    const std::shared_ptr<CQXAsset> asset = manager != nullptr ? manager->GetAsset(url.ToString()) : nullptr;
    if (asset) {
      if (Finish(request, true)) {
        Announce(asset, url);
      }
      return;
    }
  }
  if (response && !response->GetBodyBuffer().empty()) {
    const LoadChoice choice = ChooseLoad(url.GetPath(true));
    const std::vector<uint8_t>& body = response->GetBodyBuffer();
    CQXAssetLoader* loader = Loader();
    const int32_t job = loader != nullptr ? loader->LoadFromMemoryAsync(*choice.type, body.data(), body.size(),
                                                                        choice.params.get(), this, 0)
                                          : -1;
    if (job != -1) {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      m_jobID = job;
      SetResponse(response);
      return;
    }
  }
  if (Finish(request, true)) {
    CQXAbstractDownloadHelper::DownloadFailed.Emit(DecodeFailed, url);
  }
}

void CQXAssetDownloadHelper::OnDecodeComplete(int32_t jobID, std::shared_ptr<CQXAsset> asset, uint32_t) {
  std::shared_ptr<CQXHTTPRequest> request;
  std::shared_ptr<CQXHTTPResponse> response;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (GetState() != Downloading || jobID != m_jobID) {
      return;
    }
    m_jobID = -1;
    request = GetRequest();
    response = GetResponse();
    SetResponse(nullptr);
    SetState(Idle);
  }
  const CQXUrl url = request ? request->CopyURL() : CQXUrl();
  CQXAssetManager* manager = Manager();

  if (url.GetScheme() == "file") {
    const CQXString path = GetLocalPath();
    if (asset && asset->IsLoaded() && manager != nullptr) {
      // Another load of the file may have finished first: the manager keeps one asset per path,
      // and that one is it.
      if (const std::shared_ptr<CQXAsset> existing = manager->GetAssetByPath(path)) {
        Announce(existing, url);
        return;
      }
      asset->SetPath(path, 0);
      if (manager->AddAsset(asset)) {
        Announce(asset, url);
        return;
      }
    }
    CQXAbstractDownloadHelper::DownloadFailed.Emit(DecodeFailed, url);
    return;
  }

  if (!asset) {
    CQXAbstractDownloadHelper::DownloadFailed.Emit(DecodeFailed, url);
    return;
  }
  const bool heuristics = CQXHTTPService::GetPrivate()->GetNetworkConfiguration().IsHeuristicExpiryEnabled();
  // Kept under its URL only as long as the HTTP cache would keep the answer; announced either way.
  if (manager != nullptr && request && response && QxHTTPIsCacheable(*request, *response, heuristics)) {
    const CQXString name = url.ToString();
    if (const std::shared_ptr<CQXAsset> previous = manager->GetAsset(name)) {
      manager->RemoveAsset(previous);
    }
    asset->SetName(name);
    manager->AddAsset(asset);
  }
  Announce(asset, url);
}

void CQXAssetDownloadHelper::OnHeldAssetFound() {
  std::shared_ptr<CQXAsset> asset;
  CQXUrl url;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Cancelled, or started again for something else, since.
    if (GetState() != Downloading || m_heldAsset == nullptr) return;
    asset = std::move(m_heldAsset);
    url = GetURL();
    SetState(Idle);
  }
  Announce(asset, url);
}

void CQXAssetDownloadHelper::OnCancel() {
  m_heldAsset.reset();
  if (m_jobID != -1) {
    if (CQXAssetLoader* loader = Loader()) {
      loader->CancelLoad(m_jobID, false);
    }
    m_jobID = -1;
  }
}

void CQXAssetDownloadHelper::Announce(const std::shared_ptr<CQXAsset>& asset, const CQXUrl& url) {
  AssetDownloaded.Emit(asset, url);
  DownloadCompleted.Emit(url);
}

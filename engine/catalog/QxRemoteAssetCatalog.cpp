/*
 * Fetches a JSON manifest over HTTP, then the files on the download list, and decodes assets from
 * the bytes it keeps in memory. DownloadManifest queues the request; an accepted answer replaces
 * m_manifest, refreshes the default locator and emits ManifestDownloaded, which runs
 * StartDownloads. Item reports come back by URL and are matched to names through m_running. A
 * finished layout may add further names, and then StartDownloads runs again before completion is
 * announced. m_downloads holds the helper and bytes of each listed name, m_running what is still
 * awaited. LoadAsset works from bytes that have already arrived.
 */
#include "catalog/QxRemoteAssetCatalog.h"

#include <rapidjson/document.h>

#include <atomic>
#include <string>
#include <utility>

#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/decoders/QxAEFilterUtilities.h"
#include "asset/decoders/QxAssetDecoder.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "composition/QxAELayerUtilities.h"
#include "composition/QxAEViewTemplate.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"

QX_RTTI_REGISTER(CQXRemoteAssetCatalog);

namespace {

constexpr const char* kCatalogTag = "CQXRemoteAssetCatalog";
constexpr size_t kDefaultMaxManifestSize = 16u << 20;

// One limit shared by all catalogues of the process. As a function-local static it is initialised
// on first use, so other static initialisers may call it.
std::atomic<size_t>& MaxManifestSize() {
  static std::atomic<size_t> size{kDefaultMaxManifestSize};
  return size;
}

// GetAssetData returns a reference even when it has nothing to give, so it needs an empty vector
// that outlives the call.
const std::vector<uint8_t>& EmptyData() {
  static const std::vector<uint8_t> empty;
  return empty;
}

CQXAssetManager* ProgramAssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

bool EndsWith(const CQXString& text, const char* suffix) {
  // With "logo.9.png" and ".9.png" the sizes are 10 and 6, so the comparison starts at byte 4. The
  // size check comes first because the subtraction would wrap around for a text shorter than the
  // suffix.
  const std::string& bytes = text.GetStdString();
  const std::string tail(suffix);
  return bytes.size() >= tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsTextureType(const CQXRuntimeTypeInfo& type) { return type.IsA(&CQXAssetTextureBase::GetClassTypeInfo()); }

}  // namespace

std::shared_ptr<CQXRemoteAssetCatalog> CQXRemoteAssetCatalog::Create(const CQXString& name) {
  // The constructor is private, which std::make_shared could not reach. The name is set before the
  // manager receives the catalogue, so it is entered already named.
  std::shared_ptr<CQXRemoteAssetCatalog> catalog(new CQXRemoteAssetCatalog());
  catalog->SetName(name);
  if (CQXAssetManager* manager = ProgramAssetManager()) manager->AddAsset(catalog);
  return catalog;
}

CQXRemoteAssetCatalog::CQXRemoteAssetCatalog() = default;

// Cancel emits DownloadCancelled while the members still exist, so its listeners run during
// destruction and can no longer obtain a shared_ptr to this catalogue. DisconnectAll then takes
// off the slots bound to this object before its memory goes.
CQXRemoteAssetCatalog::~CQXRemoteAssetCatalog() {
  Cancel();
  DisconnectAll();
}

void CQXRemoteAssetCatalog::SetMaxManifestSize(size_t bytes) { MaxManifestSize() = bytes; }
size_t CQXRemoteAssetCatalog::GetMaxManifestSize() { return MaxManifestSize(); }

void CQXRemoteAssetCatalog::DownloadManifest(const CQXUrl& url) {
  // Comes before m_url changes, so DownloadCancelled still carries the former URL. It is emitted
  // here even when nothing was running.
  Cancel();
  m_url = url;
  m_manifestDownloaded = false;
  if (m_url.IsEmpty()) {
    ManifestDownloaded.Disconnect(*this, &CQXRemoteAssetCatalog::StartDownloads);
    ManifestDownloadFailed.Emit(m_url, EmptyURL);
  } else {
    m_manifestRequest = std::make_shared<CQXHTTPRequest>(m_url, CQXHTTPRequest::GET);
    // The transfer itself stops at the limit: an endless manifest never fills the memory.
    m_manifestRequest->SetMaximumBodySize(GetMaxManifestSize());
    m_manifestRequest->ResponseReceived.Connect(*this, &CQXRemoteAssetCatalog::OnManifestResponse);
    m_manifestRequest->ErrorOccurred.Connect(*this, &CQXRemoteAssetCatalog::OnManifestError);
    if (!CQXHTTPService::GetInstance()->EnqueueRequest(m_manifestRequest)) {
      ManifestDownloaded.Disconnect(*this, &CQXRemoteAssetCatalog::StartDownloads);
      ManifestDownloadFailed.Emit(m_url, RequestFailed);
    }
  }
  // Connecting the same slot again keeps the one connection.
  ManifestDownloaded.Connect(*this, &CQXRemoteAssetCatalog::StartDownloads);
}

// The slot is taken off before the signal goes out: a listener may answer the failure by calling
// DownloadManifest again, and a disconnect after the emit would remove the connection made for
// that new attempt.
void CQXRemoteAssetCatalog::FailManifest(FailureType type) {
  ManifestDownloaded.Disconnect(*this, &CQXRemoteAssetCatalog::StartDownloads);
  ManifestDownloadFailed.Emit(m_url, type);
}

void CQXRemoteAssetCatalog::OnManifestError(const std::shared_ptr<CQXHTTPRequest>& request,
                                            const CQXHTTPService::HTTPStatusCode, const CQXString&) {
  // A report of a request that has since been replaced or released does not match the member and
  // is dropped, so it cannot fail the manifest now awaited.
  if (request != m_manifestRequest) return;
  // A body over the limit arrives as a request error, but the server did answer, so it is reported
  // as InvalidManifest rather than RequestFailed.
  if (request->IsBodyTooLarge()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error,
           "The manifest of the catalog named [%s] has more than the %zu bytes allowed.", GetName().GetCString(),
           GetMaxManifestSize());
    FailManifest(InvalidManifest);
    return;
  }
  FailManifest(RequestFailed);
}

void CQXRemoteAssetCatalog::ReleaseManifestRequest() {
  // Cancel and OnManifestResponse both come through here, and a second call does nothing. The
  // slots are disconnected before the reset because the request is needed to reach its signals.
  if (m_manifestRequest == nullptr) return;
  m_manifestRequest->ResponseReceived.Disconnect(*this, &CQXRemoteAssetCatalog::OnManifestResponse);
  m_manifestRequest->ErrorOccurred.Disconnect(*this, &CQXRemoteAssetCatalog::OnManifestError);
  m_manifestRequest.reset();
}

void CQXRemoteAssetCatalog::OnManifestResponse(const std::shared_ptr<CQXHTTPRequest>& request,
                                               const std::shared_ptr<CQXHTTPResponse>& response, bool) {
  if (request != m_manifestRequest) return;
  // Released before the answer is judged: the listeners of the signals emitted below then find no
  // request in flight, and an AddAsset from one of them does not trigger Cancel.
  ReleaseManifestRequest();
  // An error page is no manifest, even one written in JSON: the earlier manifest stays.
  if (response != nullptr && CQXHTTPIsErrorStatus(response->GetStatusCode())) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error, "The manifest of the catalog named [%s] was answered with %d.",
           GetName().GetCString(), response->GetStatusCode());
    FailManifest(RequestFailed);
    return;
  }
  // The request took over the limit at the time it was made. The body that arrived is measured
  // against the limit of now, which may have been lowered since.
  const size_t size = response != nullptr ? response->GetBodyBuffer().size() : 0;
  if (size > GetMaxManifestSize()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error,
           "The manifest of the catalog named [%s] has %zu bytes, more than the %zu bytes allowed.",
           GetName().GetCString(), size, GetMaxManifestSize());
    FailManifest(InvalidManifest);
    return;
  }
  CQXParsingError error;
  const std::unique_ptr<rapidjson::Document> document = CQXRapidJSONUtility::CreateJsonDocumentFromJsonString(
      response != nullptr ? response->GetBodyAsString() : CQXString(), error);
  if (error.HasError() || document == nullptr) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error, "The manifest of the catalog named [%s] is not valid JSON.",
           GetName().GetCString());
    FailManifest(InvalidManifest);
    return;
  }
  bool valid = true;
  CQXAssetManifest manifest = CQXAssetManifestParser::Parse(*document, &valid);
  // A document without its catalogue array (the parser logs it) is no manifest: taking it would
  // empty the locator's names and drop every downloaded asset, so the earlier manifest stays.
  const bool listed = document->IsObject() && document->HasMember("asset_catalog");
  if (!valid || !listed) {
    FailManifest(InvalidManifest);
    return;
  }
  // The refusals above return before this point, so a bad answer leaves the manifest, the
  // downloaded bytes and the locator untouched.
  m_manifest = manifest;
  // Bytes of the former manifest are dropped so that StartDownloads fetches the items again, since
  // it skips entries that hold data. Assigning a fresh vector instead of calling clear() also
  // gives up the capacity, which GetApproximateSize counts.
  for (auto& [name, entry] : m_downloads) {
    entry.helper->ClearData();
    entry.data = std::vector<uint8_t>();
  }
  // The refresh works on a copy that then becomes the default. It has to follow the assignment of
  // m_manifest, whose tree it merges, and precede ManifestDownloaded, because StartDownloads
  // resolves item URLs through the default locator.
  CQXAssetLocator locator(CQXAssetLocator::GetDefault());
  locator.Refresh();
  CQXAssetLocator::SetDefault(locator);
  m_manifestDownloaded = true;
  ManifestDownloaded.Emit(m_url);
}

// Serves one manifest per connection: the slot takes itself off here and DownloadManifest connects
// it again. OnItemDownloaded also calls it directly after a layout has added names, and the
// entries already running or filled are then passed over.
void CQXRemoteAssetCatalog::StartDownloads(const CQXUrl&) {
  ManifestDownloaded.Disconnect(*this, &CQXRemoteAssetCatalog::StartDownloads);
  if (m_manifest.IsEmpty()) {
    DownloadFailed.Emit(m_url, NoAssets, CQXUrl());
    return;
  }
  size_t started = 0;
  // Starting a helper may report at once; walk a copy of the names so the list may grow.
  for (const CQXString& name : GetDownloadList()) {
    auto found = m_downloads.find(name);
    if (found == m_downloads.end()) continue;
    Entry& entry = found->second;
    if (entry.helper->IsDownloading() || !entry.data.empty()) continue;
    entry.helper->DownloadCompleted.Connect(*this, &CQXRemoteAssetCatalog::OnItemDownloaded);
    entry.helper->DownloadFailed.Connect(*this, &CQXRemoteAssetCatalog::OnItemFailed);
    // A slot run inside Start may call ClearManifest, which destroys the entry. This copy keeps
    // the helper alive until Start returns; for the same reason entry must not be touched after
    // that call.
    const std::shared_ptr<CQXRemoteAssetDownloadHelper> helper = entry.helper;
    const CQXUrl itemURL = GetItemURL(name, entry);
    // Entered first: the helper may report before Start returns.
    m_running.emplace(itemURL, name);
    helper->Start(itemURL);
    ++started;
  }
  // Nothing had to be started, so the ordinary end of a download is taken, which leads to
  // CompleteWhenIdle. A list whose items are all present thus still yields DownloadCompleted,
  // while items already running hold it back.
  if (started == 0) OnItemDownloaded(m_url);
}

// A companion timeline has its path stored, because the locator does not know it. Other entries
// are resolved by name and type through the default locator, so the result depends on the manifest
// merged last. A path such as "/assets/a.png" comes back as "assets/a.png", and one made of
// slashes alone as an empty string.
CQXString CQXRemoteAssetCatalog::GetItemPath(const CQXString& name, const Entry& entry) const {
  std::string path = entry.companion
                         ? entry.itemPath.GetStdString()
                         : CQXUrl(CQXAssetLocator::GetDefault().ResolvePath(GetRelativePath(name), *entry.type))
                               .GetPath(true)
                               .GetStdString();
  // The manifest's folder ends where the item path begins: a leading "/" would make "dir//assets".
  const size_t first = path.find_first_not_of('/');
  return CQXString(first == std::string::npos ? std::string() : path.substr(first));
}

// The result is also the key under which StartDownloads enters the item in m_running, so it must
// equal the URL the helper reports back.
CQXUrl CQXRemoteAssetCatalog::GetItemURL(const CQXString& name, const Entry& entry) const {
  return m_url.ResolveSibling(GetItemPath(name, entry));
}

// Several names may resolve to one URL, hence the range. The names are copied out before the
// erase, so the caller can start new downloads or cancel while it walks them.
std::vector<CQXString> CQXRemoteAssetCatalog::TakeRunning(const CQXUrl& itemURL) {
  std::vector<CQXString> names;
  const auto [first, last] = m_running.equal_range(itemURL);
  for (auto it = first; it != last; ++it) names.push_back(it->second);
  m_running.erase(first, last);
  return names;
}

void CQXRemoteAssetCatalog::OnItemDownloaded(const CQXUrl& itemURL) {
  bool added = false;
  for (const CQXString& name : TakeRunning(itemURL)) {
    auto found = m_downloads.find(name);
    if (found == m_downloads.end()) continue;
    Entry& entry = found->second;
    // The bytes are copied from the helper into the entry, and the helper's own are then cleared,
    // so that they are not held twice.
    if (entry.data.empty()) {
      entry.data = entry.helper->GetData();
      entry.helper->ClearData();
    }
    // The call stands left of the || on purpose: the other way round, a layout after one that
    // added something would not be examined.
    if (EndsWith(name, ".layout")) added = AddLayoutDependencies(name) || added;
  }
  if (added) {
    // Completion is left to the new round. StartDownloads skips what is present and fetches the
    // added sources and timelines, whose own reports end up here again.
    StartDownloads(m_url);
    return;
  }
  CompleteWhenIdle();
}

// Idle is judged by m_running and not by asking the helpers, so a finished item must be taken off
// it before this is called.
void CQXRemoteAssetCatalog::CompleteWhenIdle() {
  if (m_running.empty()) DownloadCompleted.Emit(m_url);
}

// Two outcomes: a companion timeline that is missing is logged and the rest goes on, whereas the
// failure of a listed item stops the whole round. For example, a server without "main.timeline"
// still lets "main.layout" complete.
void CQXRemoteAssetCatalog::OnItemFailed(CQXAbstractDownloadHelper::FailureType type, const CQXUrl& itemURL) {
  for (const CQXString& name : TakeRunning(itemURL)) {
    const auto found = m_downloads.find(name);
    if (found == m_downloads.end() || !found->second.companion) continue;
    QX_LOG(
        kCatalogTag, CQXLogSeverity::Warning,
        "The timeline [%s], which the catalog named [%s] does not list, could not be downloaded from [%s]; its " "layout goes without it.",
        name.GetCString(), GetName().GetCString(), itemURL.ToString().GetCString());
    CompleteWhenIdle();
    return;
  }
  // Listeners therefore see DownloadCancelled first and DownloadFailed second. In this order a new
  // download started from a DownloadFailed listener is not cancelled afterwards.
  Cancel();
  DownloadFailed.Emit(m_url, type == CQXAbstractDownloadHelper::RequestFailed ? RequestFailed : ItemFailed, itemURL);
}

// Decodes the layout from its downloaded bytes and lists what it refers to, returning true when
// the list grew. Added sources named ".layout" are examined the same way once they arrive. Layouts
// that refer to each other come to an end because AddAsset refuses a name already listed.
bool CQXRemoteAssetCatalog::AddLayoutDependencies(const CQXString& layoutName) {
  const auto found = m_downloads.find(layoutName);
  if (found == m_downloads.end()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error,
           "The asset name [%s] is not in the download list for the catalog named [%s].", layoutName.GetCString(),
           GetName().GetCString());
    return false;
  }
  // This refers to bytes inside a map node. The AddAsset calls below insert into the same
  // std::map, which leaves references to existing entries valid.
  const std::vector<uint8_t>& data = found->second.data;
  if (data.empty()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error,
           "The asset with name [%s] has either not been downloaded or has no data.", layoutName.GetCString());
    return false;
  }
  CQXAEFilterUtilities::MemoryIStream stream(reinterpret_cast<const char*>(data.data()), data.size());
  std::unique_ptr<CQXAEViewTemplate> layout = CQXAEViewTemplate::CreateFromStream(stream);
  if (layout == nullptr) {
    QX_LOG(
        kCatalogTag, CQXLogSeverity::Error,
        "The asset with name [%s] is not a valid layout file, has not been downloaded, has no data, or cannot be " "loaded.",
        layoutName.GetCString());
    return false;
  }
  const CQXString layoutItemPath = GetItemPath(layoutName, found->second);
  const CQXAssetLocator& locator = CQXAssetLocator::GetDefault();
  bool added = false;
  for (const CQXViewTemplate::SourceEntry& source : layout->GetSources()) {
    const CQXRuntimeTypeInfo& type = CQXAEFilterUtilities::GetAssetTypeForSource(source.type);
    const CQXString resolved = locator.ResolvePath(GetRelativePath(source.name), type);
    // Sources that do not resolve to an absolute catalogue path are left out of the list. AddAsset
    // is again the left operand, so it runs for each fitting source even after one was added.
    if (IsCatalogPath(resolved) && GetPathKind(resolved) == Absolute) added = AddAsset(source.name, type) || added;
  }
  layout.reset();

  // "main.layout" is cut at its last dot and becomes "main.timeline"; a name without a dot merely
  // gets the ending.
  std::string timeline = layoutName.GetStdString();
  const size_t dot = timeline.rfind('.');
  if (dot != std::string::npos) timeline.erase(dot);
  timeline += ".timeline";
  const CQXString timelineName(timeline);
  const CQXRuntimeTypeInfo& timelineType = CQXAssetTimelineSource::GetClassTypeInfo();
  // False means that the timeline was already on the list. It then stays an ordinary item, whose
  // failure ends the round.
  if (AddAsset(timelineName, timelineType)) {
    added = true;
    const CQXString resolved = locator.ResolvePath(GetRelativePath(timelineName), timelineType);
    if (!IsCatalogPath(resolved) || GetPathKind(resolved) != Absolute) {
      // Not listed: tried where its layout lies, as the layout's decode will look for it.
      Entry& entry = m_downloads[timelineName];
      // The mark has two effects: GetItemPath uses itemPath instead of the locator, and
      // OnItemFailed tolerates the failure. The entry was just made by AddAsset, so its helper and
      // type are set.
      entry.companion = true;
      const std::string& folder = layoutItemPath.GetStdString();
      const size_t slash = folder.rfind('/');
      // With the layout at "assets/layout/main.layout" the part up to and including the last slash
      // is kept, which gives "assets/layout/main.timeline". A layout path without a slash gives
      // the bare timeline name.
      entry.itemPath = CQXString((slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) + timeline);
    }
  }
  return added;
}

bool CQXRemoteAssetCatalog::AddAsset(const CQXString& name, const CQXRuntimeTypeInfo& assetType) {
  if (name.IsEmpty()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Warning,
           "The asset could not be added to the catalog named [%s] since the assetName is empty.",
           GetName().GetCString());
    return false;
  }
  if (m_downloads.count(name) != 0) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Warning,
           "The asset named [%s] has already been added to the download list for the catalog named [%s].",
           name.GetCString(), GetName().GetCString());
    return false;
  }
  // This is the full Cancel: item downloads in progress stop as well and DownloadCancelled is
  // emitted.
  if (m_manifestRequest != nullptr) Cancel();
  Entry entry;
  entry.helper = std::make_shared<CQXRemoteAssetDownloadHelper>();
  // The type is kept by address, so the type information passed in must outlive the entry. Nothing
  // is fetched yet; that is left to StartDownloads.
  entry.type = &assetType;
  m_downloads.emplace(name, std::move(entry));
  return true;
}

bool CQXRemoteAssetCatalog::IsInDownloadList(const CQXString& name) const { return m_downloads.count(name) != 0; }

// The names come in the map's sorted order, which is also the order in which StartDownloads starts
// them.
std::vector<CQXString> CQXRemoteAssetCatalog::GetDownloadList() const {
  std::vector<CQXString> names;
  names.reserve(m_downloads.size());
  for (const auto& [name, entry] : m_downloads) names.push_back(name);
  return names;
}

// The reference points into the entry, so it must not be kept across a new manifest or
// ClearManifest. Failures give an empty vector and a log line, so callers test for emptiness.
const std::vector<uint8_t>& CQXRemoteAssetCatalog::GetAssetData(const CQXString& name) const {
  const auto found = m_downloads.find(name);
  if (found == m_downloads.end()) {
    QX_LOG(
        kCatalogTag, CQXLogSeverity::Error,
        "Cannot get the data for the asset named [%s] because it is not in the download list for the catalog named " "[%s].",
        name.GetCString(), GetName().GetCString());
    return EmptyData();
  }
  if (found->second.helper->IsDownloading()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error,
           "Cannot get the data for the asset named [%s] because it has not finished downloading.", name.GetCString());
    return EmptyData();
  }
  if (found->second.data.empty()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Warning,
           "Cannot get the data for the asset named [%s] because it has either not been downloaded or has no data.",
           name.GetCString());
  }
  return found->second.data;
}

CQXString CQXRemoteAssetCatalog::GetAssetPath(const CQXString& name) const {
  const auto found = m_downloads.find(name);
  if (found == m_downloads.end()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error,
           "The asset name [%s] is not in the download list for the catalog named [%s].", name.GetCString(),
           GetName().GetCString());
    return {};
  }
  return CQXAssetLocator::GetDefault().ResolvePath(GetRelativePath(name), *found->second.type);
}

std::shared_ptr<CQXAsset> CQXRemoteAssetCatalog::LoadAsset(const CQXString& path, const CQXAssetLoadParams* params) {
  if (!IsCatalogPath(path)) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error, "The path [%s] is not a valid catalog path.", path.GetCString());
    return nullptr;
  }
  uint64_t id = 0;
  if (!GetCatalogID(path, &id) || id != GetCatalogID()) {
    // When no ID can be read from the path, the log shows the host part as it was written instead
    // of a number.
    const std::string pathID = GetCatalogID(path, &id) ? std::to_string(id) : CQXUrl(path).GetHost(true).GetStdString();
    QX_LOG(kCatalogTag, CQXLogSeverity::Error,
           "The path [%s] with ID [%s] does not match this catalog named [%s] with ID [%s].", path.GetCString(),
           pathID.c_str(), GetName().GetCString(), std::to_string(GetCatalogID()).c_str());
    return nullptr;
  }
  const CQXString name = GetAssetNameFromPath(path);
  const auto found = m_downloads.find(name);
  if (found == m_downloads.end()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error,
           "The asset name [%s] is not in the download list for the catalog named [%s].", name.GetCString(),
           GetName().GetCString());
    return nullptr;
  }
  const Entry& entry = found->second;
  if (entry.helper->IsDownloading()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error, "The asset with name [%s] has not finished downloading.",
           name.GetCString());
    return nullptr;
  }
  if (entry.data.empty()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error,
           "The asset with name [%s] has either not been downloaded or has no data.", name.GetCString());
    return nullptr;
  }

  // Both parameter objects are declared outside the branches because used may point at either of
  // them until decoding is done.
  CQXImageAssetLoadParams ninePatch;
  const CQXAssetLoadParams* used = params;
  std::unique_ptr<CQXImageAssetLoadParams> marked;
  if (IsTextureType(*entry.type) && EndsWith(name, ".9.png")) {
    if (params == nullptr) {
      ninePatch.SetNinePatch(true);
      used = &ninePatch;
    } else if (const auto* image = dynamic_cast<const CQXImageAssetLoadParams*>(params)) {
      // The caller's parameters are const, so the nine-patch mark goes onto a copy that keeps the
      // other settings. Parameters of another kind cannot carry it: that is logged and the load
      // goes on with them unchanged.
      marked = std::make_unique<CQXImageAssetLoadParams>(*image);
      marked->SetNinePatch(true);
      used = marked.get();
    } else {
      QX_LOG(
          kCatalogTag, CQXLogSeverity::Error,
          "Could not apply 'is npatch' flag to asset load request with path [%s] due to incompatible incoming " "CQXAssetLoadParams.",
          path.GetCString());
    }
  }

  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetLoader* loader = services != nullptr ? services->GetAssetLoader() : nullptr;
  std::shared_ptr<CQXAsset> asset;
  if (loader != nullptr) {
    if (entry.type->IsA(&CQXAssetViewTemplate::GetClassTypeInfo())) {
      // A layout reads its companion timeline by its own path: decoded without one it would look
      // for ".timeline" in the working directory instead of the catalogue's entry.
      CQXAssetDecoder* decoder = loader->GetDecoder(*entry.type, entry.data.data(), entry.data.size(), used);
      // The template gets its path before decoding, since the decode derives the timeline's path
      // from it. This way goes past LoadFromMemory, so the loaded flag is set by hand.
      auto layout = std::make_shared<CQXAssetViewTemplate>(path, 0);
      if (decoder != nullptr && decoder->ReloadFromMemory(layout, entry.data.data(), entry.data.size(), nullptr)) {
        layout->SetLoaded(true);
        asset = layout;
      }
    } else {
      asset = loader->LoadFromMemory(*entry.type, entry.data.data(), entry.data.size(), used);
    }
  }
  // Reached for a failed decode and also when there is no asset loader, since asset stays null in
  // both cases.
  if (asset == nullptr) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error, "The asset with name [%s] could not be decoded.", name.GetCString());
    return nullptr;
  }
  // Entered under its path too, so that the asset of a catalogue path is found by it.
  asset->SetPath(path, 0);
  asset->SetName(path);
  if (CQXAssetManager* manager = ProgramAssetManager()) manager->AddAsset(asset);
  return asset;
}

// Goes by the relative path through the loader rather than to the bytes held here. Whether the
// item has been downloaded is not checked at this point.
std::shared_ptr<CQXAsset> CQXRemoteAssetCatalog::LoadAssetByName(const CQXString& name) {
  const auto found = m_downloads.find(name);
  if (found == m_downloads.end()) {
    QX_LOG(kCatalogTag, CQXLogSeverity::Error,
           "The asset name [%s] is not in the download list for the catalog named [%s].", name.GetCString(),
           GetName().GetCString());
    return nullptr;
  }
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetLoader* loader = services != nullptr ? services->GetAssetLoader() : nullptr;
  if (loader == nullptr) return nullptr;
  const CQXRuntimeTypeInfo& type = *found->second.type;
  if (IsTextureType(type) && EndsWith(name, ".9.png")) {
    CQXImageAssetLoadParams params;
    params.SetNinePatch(true);
    return loader->Load(type, GetRelativePath(name), &params);
  }
  return loader->Load(type, GetRelativePath(name), nullptr);
}

void CQXRemoteAssetCatalog::Cancel() {
  for (auto& [name, entry] : m_downloads) entry.helper->Cancel();
  m_running.clear();
  if (m_manifestRequest != nullptr) {
    // ReleaseManifestRequest resets the member, so a copy is kept to hand to the service. The
    // slots come off before the request is cancelled, so whatever it reports on the way out does
    // not come back as a failed manifest.
    const std::shared_ptr<CQXHTTPRequest> request = m_manifestRequest;
    ReleaseManifestRequest();
    CQXHTTPService::GetInstance()->CancelRequest(request);
  }
  DownloadCancelled.Emit(m_url);
}

// Leaves m_url, a manifest request in flight and the default locator as they are. References from
// GetAssetData end here.
void CQXRemoteAssetCatalog::ClearManifest() {
  m_manifest = CQXAssetManifest();
  m_downloads.clear();
  m_running.clear();
  m_manifestDownloaded = false;
}

CQXAssetSizeInfo CQXRemoteAssetCatalog::GetApproximateSize() {
  size_t size = sizeof(*this) + m_manifest.GetApproximateSize();
  for (const auto& [name, entry] : m_downloads) {
    // Capacity rather than size, because that is what the vector occupies. Bytes still held by a
    // running helper are not counted.
    size += name.GetByteLength() + entry.data.capacity() + sizeof(Entry);
  }
  CQXAssetSizeInfo info;
  info.mainMemory = static_cast<uint32_t>(size);
  return info;
}

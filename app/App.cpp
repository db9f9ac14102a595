/*
 * Takes the program's start along one of two paths, which UserInit picks by whether the bundle
 * file exists. With the bundle, the React start is held back until the end of the first frame or
 * the lookup's completion calls FinishReactStart, which runs the base class's UserInit and
 * UserStart that the overrides here leave out. Without it, UserStart stages the built-in scene and
 * then a composition, at once from the asset folder or later from the catalogue. The flags
 * m_runsReact, m_reactStartDue and m_lookupPending carry that choice from one call to the next.
 */
#include "App.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <exception>
#include <mutex>
#include <utility>

#include "BuiltInScene.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "appmodules/ApplicationModules.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "automation/QxWebDriver.h"
#include "bridge/JsBundleDefaults.h"
#include "bridge/JsBundleLoaderLocalAsset.h"
#include "bridge/ReactBridge.h"
#include "catalog/QxRemoteAssetCatalog.h"
#include "devtools/QxDevTools.h"
#include "dynamic/QxDynJson.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxUrl.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxNetworkConfiguration.h"
#include "network/socket/QxSSLRootCertificateProvider.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "utility/AssetLocatorConfiguration.h"
#include "utility/NetworkDefaults.h"

namespace {

// The text of member name of object, or null when it is missing or no text; error says which.
const qx::dyn::Value* LookupText(const qx::dyn::Value& object, const char* name, std::string& error) {
  const qx::dyn::Value* member = object.find(name);
  if (member == nullptr) {
    // Messages of successive calls with the same error add up, joined by "; ": with both members
    // absent the text ends as "IP" is missing; "Port" is missing.
    error += std::string(error.empty() ? "" : "; ") + "\"" + name + "\" is missing";
    return nullptr;
  }
  if (!member->isString()) {
    error += std::string(error.empty() ? "" : "; ") + "\"" + name + "\" is a " + member->typeName() + ", not a string";
    return nullptr;
  }
  return member;
}

}  // namespace

App::App(const AutomationSettings& automation, std::string lookupUrl, std::string catalogUrl)
    : m_automation(automation), m_lookupUrl(std::move(lookupUrl)), m_catalogUrl(std::move(catalogUrl)) {
  SetTools(std::make_unique<CQXDevTools>());
}

// Defined here, where BuiltInScene is a complete type: the header only declares it, and the
// unique_ptr member needs the whole type to delete it.
App::~App() = default;

bool App::UserInit() {
  if (m_automation.port == 0) {
    QX_LOG("App", CQXLogSeverity::Info, "The automation server is off.");
  } else if (CQXWebDriver* server = CQXWebDriver::GetInstance(m_automation.port, CQXString(m_automation.address))) {
    // A port that cannot be had leaves the program running without automation.
    if (server->Start()) {
      QX_LOG("App", CQXLogSeverity::Info, "The automation server listens on %s:%d.", m_automation.address.c_str(),
             static_cast<int>(m_automation.port));
    }
  }
  QX_LOG("App", CQXLogSeverity::Info, "Remote bundles come from the development server %s.",
         qx::react::GetDefaultDevServerAddress().c_str());
  // Hidden until a developer opens it (F3, three quick taps in a corner, or a key sequence).
  InitializeDevPanel();
  // The React core's own messages go to the console, never to log files.
  static std::once_flag glogFlags;
  // The flag is a static of the function, so the setting is made once per process, however many
  // App objects are initialised.
  std::call_once(glogFlags, [] { FLAGS_logtostderr = true; });

  auto loader = std::make_unique<qx::react::JsBundleLoaderLocalAsset>(CQXString(kBundleName));
  const CQXString bundlePath = loader->GetBundleUrl().GetPath(true);
  struct stat bundleStat;
  // A directory of that name does not count as a bundle, while a symbolic link to a regular file
  // does, since stat follows links.
  if (stat(bundlePath.GetCString(), &bundleStat) != 0 || !S_ISREG(bundleStat.st_mode)) {
    QX_LOG("App", CQXLogSeverity::Warning, "No JavaScript bundle at %s: showing the built-in scene.",
           bundlePath.GetCString());
    // Succeeds without calling the base class's UserInit. As m_runsReact is still false, UserStart
    // goes on to stage the built-in scene.
    return true;
  }
  QX_LOG("App", CQXLogSeverity::Info, "Running the JavaScript bundle %s.", bundlePath.GetCString());
  // Set as soon as the bundle is found, before anything of React has started, so that UserStart
  // leaves the built-in scene out while the start is still waiting.
  m_runsReact = true;
  SetBundleLoader(std::move(loader));
  if (!m_lookupUrl.empty()) {
    StartLookup();
    // When the request could not be queued, StartLookup leaves m_lookupPending false and no
    // completion will follow; the start then waits for the first frame, as it does without a
    // lookup URL.
    if (m_lookupPending) return true;
  }
  m_reactStartDue = true;
  return true;
}

void App::StartHTTPService() {
  // The platform application's initialisation would start the service with these settings; the
  // lookup and the catalogue may need it before that, or without it.
  CQXSSLRootCertificateProvider::GetInstance()->SetRootCertificateBundleFilePath(
      qx::react::GetDefaultCertificateBundlePath());
  CQXHTTPService* http = CQXHTTPService::GetInstance();
  // A service that already runs keeps the configuration it was started with; the cache size below
  // is applied only when this call starts it.
  if (!http->IsStarted()) {
    CQXNetworkConfiguration configuration = qx::react::MakeDefaultNetworkConfiguration();
    configuration.SetResponseCacheSize(kResponseCacheSize);
    http->Start(configuration);
  }
}

void App::StartLookup() {
  StartHTTPService();
  CQXHTTPService* http = CQXHTTPService::GetInstance();
  m_lookupRequest = std::make_shared<CQXHTTPRequest>(CQXUrl(CQXString(m_lookupUrl)), CQXHTTPRequest::GET);
  // The error signal only stores its text. OnLookupCompleted logs it and goes on with the start,
  // so the React start hangs on the completion signal alone.
  m_lookupRequest->ErrorOccurred.Connect(static_cast<CQXSignalHandler&>(*this),
                                         [this](const std::shared_ptr<CQXHTTPRequest>&, CQXHTTPService::HTTPStatusCode,
                                                const CQXString& message) { m_lookupError = message; });
  m_lookupRequest->RequestCompleted.Connect(*this, &App::OnLookupCompleted);
  QX_LOG("App", CQXLogSeverity::Info, "Looking the development server up at %s before the start.",
         QxUrlForLog(CQXString(m_lookupUrl)).GetCString());
  // Queued only after both handlers are connected, so that no outcome can arrive unheard.
  m_lookupPending = http->EnqueueRequest(m_lookupRequest);
  if (!m_lookupPending) {
    OnAirtableFetchError(CQXString("the request could not be queued"));
    m_lookupRequest.reset();
  }
}

void App::OnLookupCompleted(const std::shared_ptr<CQXHTTPRequest>& /*request*/,
                            const std::shared_ptr<CQXHTTPResponse>& response, int32_t code) {
  // FinishReactStart clears the flag, so a further completion of the same lookup ends here and
  // cannot start React a second time.
  if (!m_lookupPending) return;
  // An answer needs all three: a response object, a code that is no HTTP error status, and a code
  // below NetworkTimeout, from which value on the codes count as failures too.
  const bool answered = response != nullptr && !CQXHTTPIsErrorStatus(code) && code < CQXHTTPService::NetworkTimeout;
  if (answered) {
    OnAirtableFetchResponse(response);
  } else {
    // The status stands in when no error text was stored: a code of 404 is logged as "HTTP status
    // 404".
    OnAirtableFetchError(m_lookupError.IsEmpty() ? CQXString("HTTP status " + std::to_string(code)) : m_lookupError);
  }
  m_lookupRequest.reset();
  FinishReactStart();
}

void App::OnAirtableFetchResponse(const std::shared_ptr<CQXHTTPResponse>& response) {
  const CQXString body = response->GetBodyAsString();
  // What the answer holds is the lookup service's, and no business of the log: only its size shows.
  QX_LOG("App", CQXLogSeverity::Debug, "OnAirtableFetchResponse: an answer of %zu bytes",
         static_cast<size_t>(body.GetByteLength()));
  qx::dyn::Value answer;
  try {
    answer = qx::dyn::parseJson(body.GetStdString());
  } catch (const std::exception& error) {
    QX_LOG("App", CQXLogSeverity::Error, "OnAirtableFetchResponse: the answer is no JSON: %s", error.what());
    return;
  }
  const qx::dyn::Value* records = answer.isObject() ? answer.find("records") : nullptr;
  if (records == nullptr || !records->isArray()) return;
  for (const qx::dyn::Value& record : *records) {
    const qx::dyn::Value* fields = record.isObject() ? record.find("fields") : nullptr;
    // A record without a "fields" object is passed over and the search goes on with the next one.
    if (fields == nullptr || !fields->isObject()) continue;
    const qx::dyn::Value* name = fields->find("Name");
    if (name == nullptr || !name->isString() || name->getString() != kLookupRecordName) continue;
    QX_LOG("App", CQXLogSeverity::Debug, "Found selected AirTable field name: %s", kLookupRecordName);
    std::string error;
    // Both members are looked up before either result is tested, so that one log line can name
    // everything that is wrong with the record.
    const qx::dyn::Value* ip = LookupText(*fields, "IP", error);
    const qx::dyn::Value* port = LookupText(*fields, "Port", error);
    if (ip != nullptr && port != nullptr) {
      QX_LOG("App", CQXLogSeverity::Debug, "Selected Dynamic IP: %zu bytes", ip->getString().size());
      QX_LOG("App", CQXLogSeverity::Debug, "Selected Dynamic Port: %zu bytes", port->getString().size());
    } else {
      QX_LOG("App", CQXLogSeverity::Error, "Failed to retrieve JSON String field for either 'IP' or 'Port'. Error: %s",
             error.c_str());
    }
    // The first record of the wanted name ends the search, even when its address or port could not
    // be read; later records of the same name are not looked at.
    return;
  }
}

void App::OnAirtableFetchError(const CQXString& error) {
  QX_LOG("App", CQXLogSeverity::Error, "OnAirtableFetchError: %s", error.GetCString());
}

// The order matters: the bridge is fetched only after the base class's UserInit has succeeded, and
// the application's modules must be on it before the base class's UserStart starts it. A failed
// step is logged and ends the start there.
void App::FinishReactStart() {
  m_lookupPending = false;
  if (!qx::react::PlatformApp::UserInit()) {
    QX_LOG("App", CQXLogSeverity::Error, "PlatformApp_CustomTessaly::UserInit failed.");
    return;
  }
  AddApplicationModules(*GetBridge());
  if (!qx::react::PlatformApp::UserStart()) {
    QX_LOG("App", CQXLogSeverity::Error, "PlatformApp_CustomTessaly::UserStart failed.");
  }
}

void App::SetUpFormFactor() {
  CQXString formFactor("TV");
  if (CQXDeviceTypeBridge* bridge = CQXPlatformBridgeLocator::GetDeviceTypeBridge()) {
    if (bridge->GetDeviceType() == CQXDeviceTypeBridge::Handset) formFactor = CQXString("Handset");
  }
  AssetLocatorConfiguration::GetInstance().SetFormFactor(formFactor);
}

bool App::UserStart() {
  // The end of the first frame or the lookup's answer starts the React application.
  if (m_runsReact) return true;
  if (GetSceneManager() == nullptr) return false;
  // Without its font the scene still shows, only without its line of text.
  int32_t font = -1;
  // The result needs no test: font starts at -1, and a negative index makes Stage leave the text
  // out.
  LoadFont(CQXString(BuiltInScene::kFontPath), font, false);
  m_builtInScene = std::make_unique<BuiltInScene>();
  if (!m_builtInScene->Stage(*GetSceneManager(), font)) return false;
  if (m_catalogUrl.empty()) {
    StageComposition(CQXString(kCompositionName));
  } else {
    // Returns before the composition is there; until OnCatalogDownloaded stages it, the built-in
    // scene shows alone.
    StartCatalog();
  }
  return true;
}

void App::FinishFrame() {
  // The base class comes first because it swaps the buffers: the first frame is handed over before
  // the long React start holds up the main thread.
  qx::react::PlatformApp::FinishFrame();
  if (!m_reactStartDue) return;
  // Cleared before the start, so that neither a later frame nor one finished during the start
  // begins it again.
  m_reactStartDue = false;
  FinishReactStart();
}

void App::StartCatalog() {
  StartHTTPService();
  m_catalog = CQXRemoteAssetCatalog::Create(CQXString(kCatalogName));
  // The three signals are connected before DownloadManifest is called at the end, so that even an
  // early outcome finds its handler.
  m_catalog->DownloadCompleted.Connect(*this, &App::OnCatalogDownloaded);
  // Inside a lambda __func__ would name the lambda's own call operator, so the outer name is
  // captured. The pointer may outlive this call because the array behind __func__ has static
  // storage.
  const char* const function = __func__;
  m_catalog->ManifestDownloadFailed.Connect(
      static_cast<CQXSignalHandler&>(*this),
      [function](const CQXUrl& url, const CQXRemoteAssetCatalog::FailureType type) {
        QX_LOG_FROM(function, "App", CQXLogSeverity::Error, "The catalogue's manifest %s failed (%d): no composition.",
                    url.ToString().GetCString(), static_cast<int>(type));
      });
  m_catalog->DownloadFailed.Connect(
      static_cast<CQXSignalHandler&>(*this),
      [function](const CQXUrl& url, const CQXRemoteAssetCatalog::FailureType type, const CQXUrl& item) {
        QX_LOG_FROM(function, "App", CQXLogSeverity::Error, "The catalogue %s failed (%d) at %s: no composition.",
                    url.ToString().GetCString(), static_cast<int>(type), item.ToString().GetCString());
      });
  // The composition has to be on the download list before the manifest is requested below.
  m_catalog->AddAsset(CQXString(kCompositionName), CQXAssetViewTemplate::GetClassTypeInfo());
  QX_LOG("App", CQXLogSeverity::Info, "The composition comes from the catalogue %s.", m_catalogUrl.c_str());
  m_catalog->DownloadManifest(CQXUrl(CQXString(m_catalogUrl)));
}

void App::OnCatalogDownloaded(const CQXUrl& /*manifest*/) {
  for (const CQXString& name : m_catalog->GetDownloadList()) {
    QX_LOG("App", CQXLogSeverity::Info, "Catalogue asset %s: %s", name.GetCString(),
           m_catalog->GetAssetPath(name).GetCString());
  }
  StageComposition(m_catalog->GetRelativePath(CQXString(kCompositionName)));
}

void App::StageComposition(const CQXString& path) {
  // Dereferenced without a test: UserStart has already returned false when there is no scene
  // manager, before either way that leads here. The order 1 given to AddScene below places the
  // composition over the built-in scene's 0, and only a scene that was added is staged.
  CQXSceneManager& manager = *GetSceneManager();
  std::unique_ptr<CQXSceneNode> scene =
      manager.LoadScene(path, CQXSceneManager::Stretch, CQXSceneManager::Center, CQXSceneManager::Center,
                        CQXSceneManager::SubstituteSceneView);
  // Without its composition the program still shows the built-in scene.
  if (scene == nullptr) return;
  // Drawn after the built-in scene, over it, without clearing it.
  if (manager.AddScene(CQXString("Composition"), scene, 1, true, nullptr)) manager.StageScene(CQXString("Composition"));
}

CQXApp* CreateApp(const AutomationSettings& automation, const std::string& lookupUrl, const std::string& catalogUrl) {
  return new App(automation, lookupUrl, catalogUrl);
}

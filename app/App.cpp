#include "App.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <mutex>

#include "BuiltInScene.h"
#include "automation/QxWebDriver.h"
#include "bridge/JsBundleDefaults.h"
#include "bridge/JsBundleLoaderLocalAsset.h"
#include "devtools/QxDevTools.h"
#include "foundation/diagnostics/QxLog.h"
#include "framework/QxDeviceBridges.h"
#include "framework/QxPlatformBridgeLocator.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "utility/AssetLocatorConfiguration.h"

App::App(const AutomationSettings& automation) : m_automation(automation) {
  SetTools(std::make_unique<CQXDevTools>());
}

App::~App() = default;

bool App::UserInit() {
  if (m_automation.port == 0) {
    QxLog(__FILE__, __func__, __LINE__, "App", CQXLogSeverity::Info, "The automation server is off.");
  } else if (CQXWebDriver* server = CQXWebDriver::GetInstance(m_automation.port, CQXString(m_automation.address))) {
    // A port that cannot be had leaves the program running without automation.
    if (server->Start()) {
      QxLog(__FILE__, __func__, __LINE__, "App", CQXLogSeverity::Info, "The automation server listens on %s:%d.",
            m_automation.address.c_str(), static_cast<int>(m_automation.port));
    }
  }
  QxLog(__FILE__, __func__, __LINE__, "App", CQXLogSeverity::Info, "Remote bundles come from the development server %s.",
        qx::react::GetDefaultDevServerAddress().c_str());
  // Hidden until a developer opens it (F3, three quick taps in a corner, or a key sequence).
  InitializeDevPanel();
  // The React core's own messages go to the console, never to log files.
  static std::once_flag glogFlags;
  std::call_once(glogFlags, [] { FLAGS_logtostderr = true; });

  auto loader = std::make_unique<qx::react::JsBundleLoaderLocalAsset>(CQXString(kBundleName));
  const CQXString bundlePath = loader->GetBundleUrl().GetPath(true);
  struct stat bundleStat;
  if (stat(bundlePath.GetCString(), &bundleStat) != 0 || !S_ISREG(bundleStat.st_mode)) {
    QxLog(__FILE__, __func__, __LINE__, "App", CQXLogSeverity::Warning,
          "No JavaScript bundle at %s: showing the built-in scene.", bundlePath.GetCString());
    return true;
  }
  QxLog(__FILE__, __func__, __LINE__, "App", CQXLogSeverity::Info, "Running the JavaScript bundle %s.",
        bundlePath.GetCString());
  m_runsReact = true;
  SetBundleLoader(std::move(loader));
  return qx::react::PlatformApp::UserInit();
}

void App::SetUpFormFactor() {
  CQXString formFactor("TV");
  if (CQXDeviceTypeBridge* bridge = CQXPlatformBridgeLocator::GetDeviceTypeBridge()) {
    if (bridge->GetDeviceType() == CQXDeviceTypeBridge::Handset) formFactor = CQXString("Handset");
  }
  AssetLocatorConfiguration::GetInstance().SetFormFactor(formFactor);
}

bool App::UserStart() {
  if (m_runsReact) return qx::react::PlatformApp::UserStart();
  if (GetSceneManager() == nullptr) return false;
  // Without its font the scene still shows, only without its line of text.
  int32_t font = -1;
  LoadFont(CQXString(BuiltInScene::kFontPath), font, false);
  m_builtInScene = std::make_unique<BuiltInScene>();
  if (!m_builtInScene->Stage(*GetSceneManager(), font)) return false;
  StageComposition();
  return true;
}

void App::StageComposition() {
  CQXSceneManager& manager = *GetSceneManager();
  std::unique_ptr<CQXSceneNode> scene =
      manager.LoadScene(CQXString(kCompositionName), CQXSceneManager::Stretch, CQXSceneManager::Center,
                        CQXSceneManager::Center, CQXSceneManager::SubstituteSceneView);
  // Without its composition the program still shows the built-in scene.
  if (scene == nullptr) return;
  // Drawn after the built-in scene, over it, without clearing it.
  if (manager.AddScene(CQXString("Composition"), scene, 1, true, nullptr)) manager.StageScene(CQXString("Composition"));
}

CQXApp* CreateApp(const AutomationSettings& automation) { return new App(automation); }

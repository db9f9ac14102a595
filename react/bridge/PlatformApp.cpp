/*
 * Sets up and starts a React application inside the engine's application callbacks. UserInit
 * prepares the network, the screen and the React controller, then adds the registered modules to
 * the bridge; UserStart shows the screen and starts React. Later changes to the engine clock reach
 * the bridge through OnClockSettingsChanged.
 */
#include "bridge/PlatformApp.h"

#include <utility>

#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "bridge/JsBundleLoader.h"
#include "bridge/NativeModuleRegistry.h"
#include "bridge/ReactBridge.h"
#include "bridge/ScreenViewController.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxNetworkConfiguration.h"
#include "network/socket/QxSSLRootCertificateProvider.h"
#include "signal/time/QxTime.h"
#include "utility/AssetLocatorConfiguration.h"
#include "utility/NetworkDefaults.h"
#include "viewcontroller/QxScreenTransition.h"

namespace qx::react {

PlatformApp::PlatformApp() = default;

PlatformApp::~PlatformApp() { DisconnectAll(); }

// Without a bridge there is nothing to wait for, so the answer is false.
bool PlatformApp::IsAnswerToInputPending() const {
  const ReactBridge* bridge = GetBridge();
  return bridge != nullptr && bridge->IsAnswerToInputPending();
}

// Takes effect only before UserInit, which moves the loader into the React controller.
void PlatformApp::SetBundleLoader(std::unique_ptr<JsBundleLoader> loader) { m_bundleLoader = std::move(loader); }

bool PlatformApp::UserInit() {
  QxGetFrameworkTime().TimeSettingsChanged.Connect(*this, &PlatformApp::OnClockSettingsChanged);

  CQXSSLRootCertificateProvider::GetInstance()->SetRootCertificateBundleFilePath(GetDefaultCertificateBundlePath());
  CQXNetworkConfiguration configuration = MakeDefaultNetworkConfiguration();
  configuration.SetResponseCacheSize(kResponseCacheSize);
  // The service configures its caches as it starts; a started one takes the new caches only.
  CQXHTTPService* http = CQXHTTPService::GetInstance();
  if (http->IsStarted()) {
    http->SetNetworkConfiguration(configuration);
  } else {
    http->Start(configuration);
  }

  m_screenViewController = std::make_unique<ScreenViewController>(GetSceneManager(), this);
  m_screenViewController->Init();
  // The transition manager is given plain pointers; this object keeps ownership of the controller
  // and the transition.
  m_screenTransitionManager.ConnectToController(m_screenViewController.get());
  m_screenTransition = std::make_unique<CQXScreenTransition>(nullptr, 0);
  m_screenTransitionManager.SetTransition(m_screenTransition.get());

  m_reactNativeViewController.Init(m_screenViewController->GetReactNativeView(), std::move(m_bundleLoader));
  SetUpFormFactor();
  // The bridge is dereferenced here, so it must exist by now.
  NativeModuleRegistry::Get().RegisterModules(*GetBridge());
  return true;
}

bool PlatformApp::UserStart() {
  m_screenTransitionManager.PushScreen(m_screenViewController.get());
  m_reactNativeViewController.Start();
  return true;
}

void PlatformApp::SetUpFormFactor() { SetFormFactor(CQXString("TV")); }

// The name given is only a fallback: it stands when there is no device bridge or the device is a
// desktop. With "TV" passed in, a tablet gives "Tablet" and a desktop stays "TV", while a type not
// listed gives "TV" whatever was passed.
void PlatformApp::SetFormFactor(const CQXString& name) {
  CQXString formFactor = name;
  if (CQXDeviceTypeBridge* bridge = CQXPlatformBridgeLocator::GetDeviceTypeBridge()) {
    switch (bridge->GetDeviceType()) {
      case CQXDeviceTypeBridge::Handset:
        formFactor = CQXString("Handset");
        break;
      case CQXDeviceTypeBridge::Tablet:
        formFactor = CQXString("Tablet");
        break;
      case CQXDeviceTypeBridge::Desktop:
        break;
      default:
        formFactor = CQXString("TV");
        break;
    }
  }
  AssetLocatorConfiguration::GetInstance().SetFormFactor(formFactor);
}

void PlatformApp::OnClockSettingsChanged() {
  const CQXTime& clock = QxGetFrameworkTime();
  if (ReactBridge* bridge = GetBridge()) {
    // Real time is used only with no fixed step and a dilation of exactly 1; a dilation of 0.5
    // moves Date.now to the engine clock, so script slows down with the engine.
    bridge->SetJSDateNowToEngineTime(clock.HasFixedTimeStep() || clock.GetTimeDilation() != 1.0f);
  }
}

}  // namespace qx::react

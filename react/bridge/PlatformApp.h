#pragma once
// The engine application of a React application: it sets up HTTPS and the network caches, builds
// one screen whose root is the React Native view, makes that view's controller and bridge with
// the application's bundle loader, chooses the asset form factor from the device type, adds the
// registered extra modules (NativeModuleRegistry), shows the screen and starts the bridge when the
// application starts, and keeps JavaScript's Date.now on the engine clock whenever that clock does
// not follow real time (a fixed step or a dilation other than 1).
//
//   class MyApp : public qx::react::PlatformApp { ... };
//   app.SetBundleLoader(std::make_unique<qx::react::JsBundleLoaderLocalAsset>());
//   app.Init();   // UserInit, then UserStart
//
// Threads: main thread only.

#include <memory>

#include "app/QxApp.h"
#include "bridge/ReactNativeViewController.h"
#include "foundation/string/QxString.h"
#include "signal/signal/QxSignalHandler.h"
#include "viewcontroller/QxScreenTransitionManager.h"

class CQXScreenTransition;

namespace qx::react {

class JsBundleLoader;
class ReactBridge;
class ScreenViewController;

class PlatformApp : public CQXApp, public CQXSignalHandler {
 public:
  // The response cache the application gives the HTTP service: 30 MiB.
  static constexpr uint32_t kResponseCacheSize = 31457280;

  PlatformApp();
  ~PlatformApp() override;

  // Replaces the loader; handed to the controller by UserInit.
  void SetBundleLoader(std::unique_ptr<JsBundleLoader> loader);

  CQXReactNativeViewController& GetReactNativeViewController() { return m_reactNativeViewController; }
  // Null before UserInit.
  ReactBridge* GetBridge() const { return m_reactNativeViewController.GetBridge(); }
  ScreenViewController* GetScreenViewController() const { return m_screenViewController.get(); }

  // Builds the screen, the controller and its bridge with the modules; true.
  bool UserInit() override;
  // Shows the screen and starts the bridge; true.
  bool UserStart() override;
  // While the bridge waits for JavaScript's answer to the key and focus events it sent.
  bool IsAnswerToInputPending() const override;

  // The device type decides: a handset gives "Handset", a tablet "Tablet", a desktop the given
  // name, anything else (a television, an unknown type) "TV"; without a device-type bridge the
  // given name. The asset locator then prefers assets qualified with the result.
  void SetFormFactor(const CQXString& name);

 protected:
  // Called by UserInit once the bridge exists; the default sets the form factor "TV".
  virtual void SetUpFormFactor();

 private:
  void OnClockSettingsChanged();

  std::unique_ptr<ScreenViewController> m_screenViewController;
  CQXReactNativeViewController m_reactNativeViewController;
  std::unique_ptr<CQXScreenTransition> m_screenTransition;
  CQXScreenTransitionManager m_screenTransitionManager;
  std::unique_ptr<JsBundleLoader> m_bundleLoader;
};

}  // namespace qx::react

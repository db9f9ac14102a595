#pragma once
// Runs one React application on one CQXReactNativeView: makes the bridge with the view and a bundle
// loader, registers the native modules and React view classes that exist, starts the bridge, keeps
// its per-frame Update connected to the application's update while no red screen is up, and answers
// the developer keys: Ctrl-R reloads the bundle (from the event queue, never inside the key's
// handling) and Ctrl-D dismisses the red screen.
//
//   CQXReactNativeViewController controller;
//   controller.Init(view, std::make_unique<qx::react::JsBundleLoaderLocalAsset>("index.bundle"));
//   controller.GetBridge()->AddModule<MyModule>();   // the application's own, before Start
//   controller.Start();
//
// Threads: main thread only.

#include <memory>

#include "foundation/string/QxString.h"
#include "signal/event/QxEventHandler.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXReactNativeView;

namespace qx::react {
class JsBundleLoader;
class ReactBridge;
}  // namespace qx::react

class CQXReactNativeViewController : public CQXSignalHandler, public CQXEventHandler {
 public:
  // Ctrl-R; heard queued by the bridge's Reload.
  CQXSignal<> ReloadRequested;

  CQXReactNativeViewController();
  ~CQXReactNativeViewController() override;
  CQXReactNativeViewController(const CQXReactNativeViewController&) = delete;
  CQXReactNativeViewController& operator=(const CQXReactNativeViewController&) = delete;

  // Makes the bridge (replacing one made before), registers the defaults and listens for the
  // developer keys on the application's default dispatcher. Nothing starts.
  void Init(CQXReactNativeView* view, std::unique_ptr<qx::react::JsBundleLoader> loader);
  // Starts the bridge and connects its Update to the application's update.
  void Start();

  qx::react::ReactBridge* GetBridge() const { return m_bridge.get(); }
  CQXReactNativeView* GetView() const { return m_view; }
  bool IsStartPending() const { return m_startPending; }
  void SetAppKey(CQXString appKey);

  // Ctrl-R and Ctrl-D key-downs; anything else is not handled.
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;

 private:
  void OnRedScreenVisibilityChanged(bool shown);
  void ConnectUpdate();
  void DisconnectUpdate();

  std::unique_ptr<qx::react::ReactBridge> m_bridge;
  CQXReactNativeView* m_view = nullptr;
  bool m_startPending = false;
};

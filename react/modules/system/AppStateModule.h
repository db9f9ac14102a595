#pragma once
// The "AppState" module: tells JavaScript whether the application is in the foreground ("active")
// or in the background ("background"). It answers "getCurrentAppState", exports "initialAppState"
// (always "active") and sends "appStateDidChange" with {"app_state": state} each time the
// platform's lifecycle signals report a change, also when the state stays the same. Native code
// follows the same changes through DidBecomeActive and DidEnterBackground, emitted after the event.
//
// The module follows the lifecycle signals only while JavaScript listens. Without a lifecycle
// record (this port has none) nothing is ever connected and the state stays "active".
//
// Threads: main thread only.

#include <string>

#include "dynamic/QxDynValue.h"
#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignal.h"

class CQXAppLifecycleSignals;

namespace qx::react {

class AppStateModule : public NativeModule<AppStateModule, EventEmitterModule> {
 public:
  // Takes the platform's lifecycle record, if any.
  AppStateModule();
  ~AppStateModule() override;

  static const std::string& GetStaticName();  // "AppState"

  // Answers {"app_state": current state}.
  virtual void getCurrentAppState(Callback callback);

  qx::dyn::Value GetInitialAppState() const;
  QX_REACT_CONSTANT(AppStateModule, "initialAppState", GetInitialAppState);

  // "active" or "background".
  const std::string& GetCurrentAppState() const { return *m_currentState; }

  // The slots connected to the lifecycle record while JavaScript listens.
  void OnEnteredForeground();
  void OnEnteredBackground();

  CQXSignal<> DidBecomeActive;
  CQXSignal<> DidEnterBackground;

 protected:
  void StartObserving() override;
  void StopObserving() override;

 private:
  void SwitchTo(const std::string& state);

  CQXAppLifecycleSignals* m_lifecycleSignals;
  const std::string* m_currentState;
};

}  // namespace qx::react

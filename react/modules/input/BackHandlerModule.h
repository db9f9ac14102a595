#pragma once
// The "BackHandler" module: hands the remote's back key to the JavaScript application. While
// JavaScript listens for "hardwareBackPress", the module is a back-button listener of the engine;
// every press it is offered becomes one "hardwareBackPress" event (payload {}) and counts as
// handled, so listeners registered before it never see the press. Without a JavaScript listener the
// module is out of the list and the press goes on to the others.
//
// "exitApp" asks the default back-button handler to leave the application; the handler this
// platform installs does nothing, so the application keeps running.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"
#include "scene/manager/QxBackButtonHandler.h"

namespace qx::react {

// The platform's reaction to JavaScript asking to leave the application.
class IDefaultBackButtonHandler {
 public:
  virtual ~IDefaultBackButtonHandler() = default;
  virtual void PerformDefaultBackAction() = 0;
};

// This platform offers no way to leave the application: does nothing.
class DefaultBackButtonHandler : public IDefaultBackButtonHandler {
 public:
  void PerformDefaultBackAction() override {}
};

class BackHandlerModule : public NativeModule<BackHandlerModule, EventEmitterModule>,
                          public CQXBackButtonHandler::Listener {
 public:
  BackHandlerModule();
  // Leaves the back-button listener list (the listener base).
  ~BackHandlerModule() override;

  static const std::string& GetStaticName();

  virtual void exitApp();

  // Sends "hardwareBackPress"; always true.
  bool OnBackButtonPressed() override;

 protected:
  void StartObserving() override;
  void StopObserving() override;

 private:
  std::unique_ptr<IDefaultBackButtonHandler> m_defaultHandler;
};

}  // namespace qx::react

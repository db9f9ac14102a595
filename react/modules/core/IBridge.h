#pragma once
// How native modules, shadow nodes and view controllers reach the running React application:
// calls into JavaScript, callbacks, events, per-update subscriptions, error screens and the
// modules of the current start. The application's bridge (ReactBridge) implements it.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"

namespace facebook::react {
class ModuleRegistry;
}

namespace qx::react {

class Event;
class FontRegistry;
class NativeModuleBase;
class ShadowTree;

class IBridge {
 public:
  // Called once per bridge update, after the layout pass, in subscription order.
  class UpdateSubscriber {
   public:
    virtual ~UpdateSubscriber() = default;
    virtual void OnUpdate() = 0;
  };

  IBridge() = default;
  IBridge(const IBridge&) = delete;
  IBridge& operator=(const IBridge&) = delete;
  virtual ~IBridge() = default;

  // Adds a subscriber unless it is already subscribed.
  virtual void AddUpdateSubscriber(UpdateSubscriber* subscriber) = 0;
  // Removes the first occurrence; the others keep their order.
  virtual void RemoveUpdateSubscriber(UpdateSubscriber* subscriber) = 0;
  // Calls module.method(...arguments) in JavaScript, on the JavaScript thread. Before the
  // application script has run, the call is logged and dropped.
  virtual void CallJSFunction(const std::string& module, const std::string& method, qx::dyn::Value arguments) = 0;
  // Runs task on the JavaScript thread once the calls into JavaScript made before it have run, or
  // have been dropped; with the start it goes unrun. A bridge that makes its calls at once (or
  // drops them) runs it at once.
  virtual void RunAfterJSCalls(std::function<void()> task) { task(); }
  // Calls the JavaScript callback with the values of the array; dropped likewise before the
  // application script has run.
  virtual void InvokeCallback(uint64_t callbackId, qx::dyn::Value arguments) = 0;
  // Takes a user-interface event for delivery to JavaScript with the next bridge update.
  virtual void DispatchEvent(std::unique_ptr<Event> event) = 0;
  // Reports an application error made of these lines; never ends the program.
  virtual void ShowErrorScreen(const std::vector<std::string>& lines) = 0;
  virtual void ShowLoadingScreen() = 0;
  // The core's registry of the current start, or null.
  virtual facebook::react::ModuleRegistry* GetModuleRegistry() = 0;
  // The font registry of the current start, or null.
  virtual FontRegistry* GetFontRegistry() = 0;
  // The shadow tree of the current start, or null.
  virtual ShadowTree* GetShadowTree() = 0;
  // The modules created since the last start, in creation order (= module id), or null.
  virtual const std::vector<NativeModuleBase*>* GetNativeModules() = 0;
};

}  // namespace qx::react

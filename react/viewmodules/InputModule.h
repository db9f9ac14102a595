#pragma once
// The "InputModule" module: hands JavaScript the key events no view handled. While JavaScript
// listens for any key name ("ArrowLeft", "Select", ...), the module is a handler of the key events
// (down, up, typed input) on the scene manager's logical root. The scene manager offers a key to
// the root only after the focused view and its ancestors left it unhandled, and before the focus
// engine moves focus; the module never reports a key handled, so focus still moves.
//
// Each such key becomes "RCTDeviceEventEmitter"."emit" [key name, payload]: the key-event record
// (KeyEventToDynamic) with "keyCode" (the name), "tag" (the React tag of the shadow view that owns
// the event's target, -1 when none does: always so at the root) and "eventType" ("down", "up",
// "virtual"). Key code 0, and any code past the name table, is logged as unidentifiable and sends
// nothing. Without listeners the module is no handler and costs the key routing nothing.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"
#include "signal/event/QxEventHandler.h"

class CQXKeyEvent;

namespace qx::react {

class ShadowView;

class InputModule : public NativeModule<InputModule, EventEmitterModule>, public CQXEventHandler {
 public:
  // Supports the 239 key names, "Unidentified" included.
  InputModule();
  // Leaves the logical root whatever the listener count.
  ~InputModule() override;

  static const std::string& GetStaticName();

  // Acts only where the logical root is the target; always false.
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
  // Builds and sends the event of one key; view owns the key's target, or is null.
  void OnKeyEvent(const CQXKeyEvent& event, const ShadowView* view);

 protected:
  void StartObserving() override;
  void StopObserving() override;
};

}  // namespace qx::react

#pragma once
// The "TVNavigationEventEmitter" module: tells JavaScript about remote-control navigation over
// React views. The bridge hands it every engine event that targets a React view, before its own
// event processing; while JavaScript listens (to either of its two event names), focus arriving
// on a view sends "focus", focus leaving it "blur", and the select keys (Enter, Select, Gamepad0)
// or menu keys (Menu, Escape) released over it send "select" or "menu". Every event goes out as
// "onHWKeyEvent" {"eventType", "tag"}; "onTVNavEvent" is only a listener name. The module only
// observes: the bridge processes each event as if it were absent.
//
// Threads: main thread only.

#include <string>

#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"

class CQXEvent;

namespace qx::react {

class ShadowView;

class TvNavigationEventEmitterModule : public NativeModule<TvNavigationEventEmitterModule, EventEmitterModule> {
 public:
  TvNavigationEventEmitterModule();
  ~TvNavigationEventEmitterModule() override;

  static const std::string& GetStaticName();

  // view is the shadow view the event's target belongs to (never null from the bridge).
  void OnEngineEvent(CQXEvent* event, const ShadowView* view);

 private:
  void HandleFocusEvent(CQXEvent* event, const ShadowView* view);
  void HandleKeyEvent(CQXEvent* event, const ShadowView* view);
  void EmitNavigationEvent(const ShadowView* view, const std::string& eventType);
};

}  // namespace qx::react

#pragma once
// The application's "TrackpadModule": while JavaScript listens for any of its events, every engine
// trackpad gesture that reaches the scene manager's root is sent to JavaScript as "TrackpadDown",
// "TrackpadMove" or "TrackpadUp" with an empty object. A gesture the trackpad-capturing node
// handles never gets there. The module never handles the event, so the root's other handlers and
// the engine's own trackpad processing see it as they would without the module.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"
#include "signal/event/QxEventHandler.h"

namespace qx::react {

class TrackpadModule : public NativeModule<TrackpadModule, EventEmitterModule>, public CQXEventHandler {
 public:
  TrackpadModule();
  // Leaves no registration on the root, observing or not.
  ~TrackpadModule() override;

  static const std::string& GetStaticName();  // "TrackpadModule"

  // Sends the trackpad event's name; false, always.
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;

 protected:
  // Registers on the scene manager's root for the three trackpad types.
  void StartObserving() override;
  // Removes the three registrations.
  void StopObserving() override;
};

}  // namespace qx::react

#pragma once
// The base of every native module that sends events to JavaScript on its own initiative. It keeps
// the names of the events its module may send, counts the listeners JavaScript announces through
// "addListener" and "removeListeners", runs StartObserving when the count goes from 0 to 1 and
// StopObserving every time "removeListeners" leaves it at 0 (so StopObserving must be harmless
// when nothing is observed), and sends each event to "RCTDeviceEventEmitter"."emit".
//
//   class ClockModule : public NativeModule<ClockModule, EventEmitterModule> {
//    public:
//     ClockModule() { SetSupportedEvents({"tick"}); }
//     static const std::string& GetStaticName();     // "Clock"
//    protected:
//     void StartObserving() override;                 // connect to the engine's clock
//   };
//
// A subclass exports its own methods first and these two after them. It has no JavaScript name of
// its own and is never registered by itself.
//
// Threads: main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class EventEmitterModule : public NativeModule<EventEmitterModule>, public CQXSignalHandler {
 public:
  // Replaces the list (duplicates stay) and sorts it.
  void SetSupportedEvents(std::vector<std::string> names);
  // Exact, case-sensitive.
  bool IsSupportedEvent(const std::string& name) const;
  // Sends [name, payload] to "RCTDeviceEventEmitter"."emit" whether or not JavaScript listens; a
  // name outside the list is logged at ERROR and nothing is sent.
  void EmitEvent(const std::string& name, qx::dyn::Value payload);
  uint32_t GetListenerCount() const { return m_listenerCount; }

  virtual void addListener(std::string eventName);
  virtual void removeListeners(uint32_t count);

 protected:
  virtual void StartObserving() {}
  virtual void StopObserving() {}

 private:
  std::vector<std::string> m_supportedEvents;
  uint32_t m_listenerCount = 0;
};

}  // namespace qx::react

#pragma once
// Events on their way from the engine to JavaScript. Each event knows its target node (through
// the node's proxy, so a dead target reads null and tag -1), its name, the JavaScript module and
// method that receive it and the argument list of that call. Nodes raise their direct events as
// InputEvents; focus and pointer actions (EventProcessor, in the bridge) and scroll lists make the
// other kinds (FocusEvent.h, TouchEvent.h, ScrollEvent.h). Events are handed to
// IBridge::DispatchEvent, which owns them from then on.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dynamic/QxDynValue.h"

namespace qx::react {

class ReactComponent;
class ReactComponentProxy;

class Event {
 public:
  // target may be null (an event for no node).
  explicit Event(ReactComponent* target);
  virtual ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  virtual const std::string& GetEventName() const = 0;
  // Every kind of event goes to "RCTEventEmitter"; all but touches by "receiveEvent".
  virtual const std::string& GetModuleName() const;
  virtual const std::string& GetMethodName() const;
  // The arguments of the JavaScript call; the dispatcher passes the prefix "top".
  virtual qx::dyn::Value GetArguments(const std::string& prefix) const = 0;
  // Events that collapse carry a key: a queued event is superseded by any later one with an equal
  // key (same kind, same value), so the queue needs one look-up per event, not a scan of the
  // events after it. kind is the address of an object of the event class's own.
  struct SupersedingKey {
    const void* kind;
    uint64_t value;
    bool operator==(const SupersedingKey&) const = default;
  };
  // None (the default) for an event that always reaches JavaScript.
  virtual std::optional<SupersedingKey> GetSupersedingKey() const;
  // True when this queued event may be dropped because later was queued after it.
  bool IsSupersededBy(const Event& later) const;

  // The target, or null once it is gone.
  ReactComponent* GetTargetNode() const;
  // The target's React tag, or -1 (as unsigned) once it is gone.
  uint64_t GetTargetTag() const;

 protected:
  // The module and the methods every kind of event calls.
  static const std::string& EventEmitterModuleName();
  static const std::string& ReceiveEventMethodName();
  static const std::string& ReceiveTouchesMethodName();

 private:
  std::shared_ptr<ReactComponentProxy> m_target;
};

// A node's direct event: [tag, name as stored, payload] to "RCTEventEmitter"."receiveEvent".
class InputEvent : public Event {
 public:
  InputEvent(ReactComponent* target, std::string&& name, qx::dyn::Value&& payload);

  const std::string& GetEventName() const override { return m_name; }
  qx::dyn::Value GetArguments(const std::string& prefix) const override;

 private:
  std::string m_name;
  qx::dyn::Value m_payload;
};

}  // namespace qx::react

#pragma once
// One pointer's touch: [prefix + name, [touch], [0]] to "RCTEventEmitter"."receiveTouches", the
// touch being {"identifier": 0, "locationX": 1, "locationY": 1, "pageX", "pageY", "timestamp",
// "target": tag}. A queued move is superseded by a later move with the same timestamp.
//
// Threads: main thread only.

#include <cstddef>
#include <cstdint>

#include "component/events/Event.h"

namespace qx::react {

class TouchEvent : public Event {
 public:
  static constexpr size_t kTouchMove = 0;
  static constexpr size_t kTouchStart = 1;
  static constexpr size_t kTouchEnd = 2;
  static constexpr size_t kTouchCancel = 3;

  // timestamp: the engine event's time, in milliseconds.
  TouchEvent(size_t nameIndex, ReactComponent* target, int32_t pageX, int32_t pageY, uint64_t timestamp);

  const std::string& GetEventName() const override;
  const std::string& GetMethodName() const override;
  qx::dyn::Value GetArguments(const std::string& prefix) const override;
  std::optional<SupersedingKey> GetSupersedingKey() const override;

 private:
  size_t m_nameIndex;
  int32_t m_pageX;
  int32_t m_pageY;
  uint64_t m_timestamp;
};

}  // namespace qx::react

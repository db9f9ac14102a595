#pragma once
// A view event bound to a value node: each such event sets the node's value to the number found
// in its payload along "nativeEventPath" (object members by name, array elements by index).
//
// Threads: main thread only.

#include <cstdint>
#include <memory>

#include "dynamic/QxDynValue.h"

namespace qx::react {

class Event;
class ValueAnimatedNode;

class EventAnimation {
 public:
  EventAnimation(std::shared_ptr<ValueAnimatedNode> node, qx::dyn::Value eventPath);
  ~EventAnimation();

  // Sets the node to the payload's value at the path; false for an event without payload, which
  // leaves the node as it is. Raises the value library's errors when the path does not fit the
  // payload; the node is then unchanged.
  bool UpdateWithEvent(const Event& event);
  uint64_t GetAnimatedValueTag() const;
  const std::shared_ptr<ValueAnimatedNode>& GetNode() const { return m_node; }

 private:
  std::shared_ptr<ValueAnimatedNode> m_node;
  qx::dyn::Value m_eventPath;
};

}  // namespace qx::react

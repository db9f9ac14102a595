#pragma once
// "tracking": whenever it is updated, starts (or retargets) the animation "animationId" of the
// value node "value" toward the current value of the node "toValue". Its own value never changes.
//
// Threads: main thread only.

#include <cstdint>

#include "animated/AnimatedNode.h"
#include "dynamic/QxDynValue.h"

namespace qx::react {

class NativeAnimatedNodesManager;

class TrackingAnimatedNode : public ValueAnimatedNode {
 public:
  // Requires "animationId", "toValue" and "value" (tags) and an object "animationConfig"; the
  // value library's errors otherwise.
  TrackingAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager);

  void Update() override;

 private:
  NativeAnimatedNodesManager* m_manager;
  uint64_t m_animationId = 0;
  uint64_t m_toValueTag = 0;
  uint64_t m_valueTag = 0;
  qx::dyn::Value m_animationConfig;
};

}  // namespace qx::react

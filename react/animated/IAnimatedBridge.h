#pragma once
// The sixteen operations by which the "NativeAnimatedModule" module builds and runs the animated
// node graph of its bridge; the nodes manager implements them.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"

namespace qx::react {

// Called once with [{"finished": bool}] when an animation ends or is stopped.
using AnimationEndCallback = std::function<void(std::vector<qx::dyn::Value>)>;

class IAnimatedBridge {
 public:
  virtual ~IAnimatedBridge() = default;

  virtual void CreateAnimatedNode(uint64_t tag, const qx::dyn::Value& config) = 0;
  virtual void ConnectAnimatedNodeToView(uint64_t nodeTag, uint64_t viewTag) = 0;
  virtual void DisconnectAnimatedNodeFromView(uint64_t nodeTag, uint64_t viewTag) = 0;
  virtual void ConnectAnimatedNodes(uint64_t parentTag, uint64_t childTag) = 0;
  virtual void DisconnectAnimatedNodes(uint64_t parentTag, uint64_t childTag) = 0;
  virtual void StartAnimatingNode(AnimationEndCallback endCallback, uint64_t animationId, uint64_t nodeTag,
                                  const qx::dyn::Value& config) = 0;
  virtual void StopAnimation(uint64_t animationId) = 0;
  virtual void DropAnimatedNode(uint64_t tag) = 0;
  virtual void SetAnimatedNodeValue(uint64_t tag, float value) = 0;
  virtual void SetAnimatedNodeOffset(uint64_t tag, float offset) = 0;
  virtual void FlattenAnimatedNodeOffset(uint64_t tag) = 0;
  virtual void ExtractAnimatedNodeOffset(uint64_t tag) = 0;
  virtual void StartListeningToAnimatedNodeValue(uint64_t tag) = 0;
  virtual void StopListeningToAnimatedNodeValue(uint64_t tag) = 0;
  virtual void AddAnimatedEventToView(uint64_t viewTag, const std::string& eventName,
                                      const qx::dyn::Value& eventMapping) = 0;
  virtual void RemoveAnimatedEventFromView(uint64_t viewTag, const std::string& eventName,
                                           uint64_t animatedNodeTag) = 0;
};

}  // namespace qx::react

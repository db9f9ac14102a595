#pragma once
// The animated node graph and the running animations of one bridge. It keeps the nodes by tag,
// creates them from their JavaScript configuration, starts, reconfigures, steps and ends animation
// drivers, and on every engine frame with work to do updates every affected node once, inputs
// before the nodes that read them, so that props nodes push fresh props into their views. It
// reports listened value nodes as "onAnimatedValueUpdate" and feeds view events bound by
// addAnimatedEventToView into value nodes.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "animated/AnimatedPropsTarget.h"
#include "animated/IAnimatedBridge.h"
#include "component/events/EventDispatcherModule.h"
#include "dynamic/QxDynValue.h"
#include "signal/time/QxTime.h"

namespace qx::react {

class AnimatedNode;
class AnimationDriver;
class EventAnimation;
class IBridge;
class ValueAnimatedNode;

class NativeAnimatedNodesManager : public IAnimatedBridge,
                                   public CQXTime::UpdateListener,
                                   public EventDispatcherModule::Listener {
 public:
  // On the engine clock only while it has work: a node to update or an animation running. Every
  // listener caps how long the frame loop may sleep, so a manager that listened for ever would
  // keep a still screen waking at the frame rate.
  explicit NativeAnimatedNodesManager(IBridge* bridge);
  ~NativeAnimatedNodesManager() override;

  void CreateAnimatedNode(uint64_t tag, const qx::dyn::Value& config) override;
  void ConnectAnimatedNodeToView(uint64_t nodeTag, uint64_t viewTag) override;
  void DisconnectAnimatedNodeFromView(uint64_t nodeTag, uint64_t viewTag) override;
  void ConnectAnimatedNodes(uint64_t parentTag, uint64_t childTag) override;
  void DisconnectAnimatedNodes(uint64_t parentTag, uint64_t childTag) override;
  void StartAnimatingNode(AnimationEndCallback endCallback, uint64_t animationId, uint64_t nodeTag,
                          const qx::dyn::Value& config) override;
  void StopAnimation(uint64_t animationId) override;
  void DropAnimatedNode(uint64_t tag) override;
  void SetAnimatedNodeValue(uint64_t tag, float value) override;
  void SetAnimatedNodeOffset(uint64_t tag, float offset) override;
  void FlattenAnimatedNodeOffset(uint64_t tag) override;
  void ExtractAnimatedNodeOffset(uint64_t tag) override;
  void StartListeningToAnimatedNodeValue(uint64_t tag) override;
  void StopListeningToAnimatedNodeValue(uint64_t tag) override;
  void AddAnimatedEventToView(uint64_t viewTag, const std::string& eventName,
                              const qx::dyn::Value& eventMapping) override;
  void RemoveAnimatedEventFromView(uint64_t viewTag, const std::string& eventName, uint64_t animatedNodeTag) override;

  // Leaves the engine clock for good: later changes no longer bring it back.
  virtual void StopFrameUpdates();
  // The frame step: steps the drivers, updates the affected nodes, ends finished animations.
  // Answers whether work is left for the next frame; the clock lets a manager go that has none.
  virtual bool OnFrameUpdate(uint64_t deltaMicroseconds);
  void OnEventDispatched(const Event& event) override;
  bool OnUpdate(uint64_t elapsedMicroseconds) override { return OnFrameUpdate(elapsedMicroseconds); }

  // The node under tag; logs and returns an empty pointer for an unknown tag.
  const std::shared_ptr<AnimatedNode>& GetNode(uint64_t tag);
  // The node under tag when it is a value node; logs and returns null otherwise.
  std::shared_ptr<ValueAnimatedNode> GetValueNode(uint64_t tag);
  // Ends every animation of node with [{"finished": false}].
  void StopAnimationsForNode(const ValueAnimatedNode& node);
  // Updates every node reachable from the run list once, after its reachable parents.
  void UpdateNodes();
  // "onScroll" and "topScroll" both give "Scroll".
  static std::string NormalizeEventName(const std::string& name);

  IBridge* GetBridge() const { return m_bridge; }
  AnimatedPropsTarget* GetPropsTarget() { return &m_propsTarget; }

 private:
  void MarkUpdated(const std::shared_ptr<AnimatedNode>& node);
  // Registers with the framework's clock unless registered already or stopped.
  void ListenToClock();
  void EndAnimation(uint64_t animationId, bool finished);

  IBridge* m_bridge;
  BridgeAnimatedPropsTarget m_propsTarget;
  std::unordered_map<uint64_t, std::shared_ptr<AnimatedNode>> m_nodes;
  std::unordered_map<uint64_t, std::shared_ptr<AnimatedNode>> m_updatedNodes;
  std::unordered_map<uint64_t, std::unique_ptr<AnimationDriver>> m_activeAnimations;
  std::vector<std::shared_ptr<AnimatedNode>> m_runList;
  // Bindings by key ("<view tag>,<normalised event name>"), each key's in the order they were added.
  std::unordered_map<std::string, std::vector<std::unique_ptr<EventAnimation>>> m_eventAnimations;
  int32_t m_visitColour = 0;
  // The nodes the current update pass discovered; empty between passes.
  std::vector<AnimatedNode*> m_discovered;
  // A cycle is reported once until the graph changes.
  bool m_cycleReported = false;
  bool m_frameUpdatesStopped = false;
};

}  // namespace qx::react

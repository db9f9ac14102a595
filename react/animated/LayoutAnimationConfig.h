#pragma once
// How one kind of change in the shadow tree reaches the engine: a view's new layout (position and
// size) and a child appearing or disappearing. A configuration either applies the change at once
// (NoAnimationConfig) or starts property animations on the view's engine node and keeps the
// change's completion until the node reports the keyed animation finished.
//
// Pending completions are kept per engine node, keyed by the node's sequence number, then by the
// property-animation type whose end completes the change. A configuration connects itself to a
// node's PropertyAnimationCompleted once, however many changes the node goes through; destroying
// it drops every pending completion unrun and disconnects it from every node. A configuration that
// is replaced while changes are under way finishes them first (FinishPending): a removed view
// waits for its completion to be destroyed.
//
//   NoAnimationConfig now(0);
//   now.AnimateLayoutChange(view, position, size, [] { /* the view stands at its new place */ });
//
// Threads: main thread only, like the nodes and the engine clock that advances their animations.

#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <vector>

#include "scene/node/QxSceneNode.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class ReactComponent;

class LayoutAnimationConfig : public CQXSignalHandler {
 public:
  using AnimationType = CQXSceneNode::PropertyAnimation::Type;

  explicit LayoutAnimationConfig(unsigned durationMs);
  ~LayoutAnimationConfig() override;
  LayoutAnimationConfig(const LayoutAnimationConfig&) = delete;
  LayoutAnimationConfig& operator=(const LayoutAnimationConfig&) = delete;

  // Brings view's engine node to position and size; completion (may be empty) runs when it
  // stands there. Nothing at all happens for a view without engine node.
  virtual void AnimateLayoutChange(ReactComponent* view, const glm::vec3& position, const glm::vec3& size,
                                   std::function<void()> completion) = 0;
  // The child of parent at childIndex appears or disappears; completion (may be empty) runs when
  // it is done.
  virtual void AnimateCreateOrDelete(ReactComponent* parent, uint64_t childIndex, std::function<void()> completion) = 0;

  // Slot of the nodes' PropertyAnimationCompleted: runs and forgets the completion kept for
  // (node, type), if any, after the table was updated.
  void OnAnimationFinished(CQXSceneNode* node, AnimationType type);
  // Drops every completion kept for node, unrun.
  void ForgetNode(const CQXSceneNode* node);
  // Ends every change still under way: the properties this configuration animates on each waiting
  // node jump to their targets and stop, then the kept completions run, in node order. Completions
  // of nodes that no longer exist are dropped.
  void FinishPending();

  unsigned GetDuration() const { return m_durationMs; }
  bool HasPendingCompletion(const CQXSceneNode* node, AnimationType type) const;

 protected:
  // Runs a completion still kept for (node, type), then keeps completion (unless empty) in its
  // place and listens to the node's finished animations.
  void RegisterCompletion(CQXSceneNode* node, AnimationType type, std::function<void()> completion);
  // The property types this configuration's changes animate.
  virtual std::vector<AnimationType> GetAnimatedTypes() const { return {}; }

 private:
  struct PendingNode {
    // Null once the node is gone.
    std::shared_ptr<CQXSceneNodeProxy> node;
    std::map<AnimationType, std::function<void()>> completions;
  };

  unsigned m_durationMs;
  std::map<uint64_t, PendingNode> m_pendingCompletions;
};

// Applies every change at once: the engine node is sized (requesting layout) and then moved, and
// completions run before the call returns.
class NoAnimationConfig : public LayoutAnimationConfig {
 public:
  explicit NoAnimationConfig(unsigned durationMs = 0) : LayoutAnimationConfig(durationMs) {}

  void AnimateLayoutChange(ReactComponent* view, const glm::vec3& position, const glm::vec3& size,
                           std::function<void()> completion) override;
  void AnimateCreateOrDelete(ReactComponent* parent, uint64_t childIndex, std::function<void()> completion) override;

 protected:
  // The engine view of the parent's child at childIndex, for a config that animates it; without
  // one the change completes at once (a removed child must still go) and null is returned.
  CQXSceneNode* ChildViewOrCompleteAtOnce(ReactComponent* parent, uint64_t childIndex,
                                          std::function<void()>& completion);
};

}  // namespace qx::react

/*
 * Keeps the completions of layout changes until the engine nodes report their animations over, and
 * applies changes at once where nothing is to be animated. RegisterCompletion files a completion
 * under the node's sequence number and the animation type and connects to the node's signal;
 * OnAnimationFinished takes it out again and runs it. FinishPending ends the waiting changes
 * early, and ForgetNode drops a node's completions unrun. A completion leaves the table before it
 * is called, so it runs at most once.
 */
#include "animated/LayoutAnimationConfig.h"

#include <utility>
#include <vector>

#include "component/ReactComponent.h"
#include "scene/node/QxNodeAnimation.h"

namespace qx::react {

LayoutAnimationConfig::LayoutAnimationConfig(unsigned durationMs) : m_durationMs(durationMs) {}

LayoutAnimationConfig::~LayoutAnimationConfig() {
  // No node may reach a configuration whose completions are going.
  DisconnectAll();
}

void LayoutAnimationConfig::OnAnimationFinished(CQXSceneNode* node, AnimationType type) {
  if (node == nullptr) return;
  const auto entry = m_pendingCompletions.find(node->GetSequenceNumber());
  if (entry == m_pendingCompletions.end()) return;
  std::map<AnimationType, std::function<void()>>& completions = entry->second.completions;
  const auto found = completions.find(type);
  if (found == completions.end()) return;
  // Moved out first, because erasing the entry destroys the function stored in it.
  std::function<void()> completion = std::move(found->second);
  completions.erase(found);
  // The last completion takes the node's entry with it, and so the hold on the node's proxy; a
  // node still waiting for another type keeps its entry.
  if (completions.empty()) m_pendingCompletions.erase(entry);
  // The table is settled first: the completion may start new changes of the same node.
  completion();
}

void LayoutAnimationConfig::ForgetNode(const CQXSceneNode* node) {
  if (node != nullptr) m_pendingCompletions.erase(node->GetSequenceNumber());
}

void LayoutAnimationConfig::FinishPending() {
  // Taken out whole: the completions may start changes of their own on this configuration.
  std::map<uint64_t, PendingNode> pending = std::move(m_pendingCompletions);
  // A moved-from map is only guaranteed to be valid, not to be empty.
  m_pendingCompletions.clear();
  // With the base class's empty list the loop below stops no animation, and only the completions
  // run.
  const std::vector<AnimationType> types = GetAnimatedTypes();
  for (auto& [sequenceNumber, waiting] : pending) {
    CQXSceneNode* node = waiting.node->GetNode();
    if (node == nullptr) continue;
    for (AnimationType type : types) {
      CQXSceneNode::PropertyAnimation* animation = node->GetPropertyAnimation(type);
      if (animation == nullptr || animation->GetAnimation().GetState() == IQXNodeAnimation::Stopped) continue;
      // A range that starts at its target writes exactly the target, whatever the progress.
      const float target = animation->GetTo();
      animation->Reconfigure(target, target, animation->GetRequestLayout());
      // The table is already empty here, so a finish signal raised by these calls finds no
      // completion to run too early.
      animation->OnAnimationUpdate(1.0f);
      node->RemovePropertyAnimation(type);
    }
  }
  // Every node stands at its target before any completion runs.
  for (auto& [sequenceNumber, waiting] : pending) {
    // Asked again, since a completion run earlier in this loop may have destroyed this node.
    if (waiting.node->GetNode() == nullptr) continue;
    for (auto& [type, completion] : waiting.completions) completion();
  }
}

bool LayoutAnimationConfig::HasPendingCompletion(const CQXSceneNode* node, AnimationType type) const {
  if (node == nullptr) return false;
  const auto entry = m_pendingCompletions.find(node->GetSequenceNumber());
  return entry != m_pendingCompletions.end() && entry->second.completions.contains(type);
}

void LayoutAnimationConfig::RegisterCompletion(CQXSceneNode* node, AnimationType type,
                                               std::function<void()> completion) {
  // The node's previous change of this kind is over now.
  OnAnimationFinished(node, type);
  // An empty completion still ends the previous change; it just leaves nothing to wait for.
  if (!completion) return;
  // Looked up only now, because the call above may have erased the node's entry. The node must not
  // be null when a completion is given.
  PendingNode& waiting = m_pendingCompletions[node->GetSequenceNumber()];
  if (waiting.node == nullptr) waiting.node = node->GetProxy();
  waiting.completions[type] = std::move(completion);
  if (!node->PropertyAnimationCompleted.IsConnected(this)) {
    node->PropertyAnimationCompleted.Connect(*this, &LayoutAnimationConfig::OnAnimationFinished);
  }
}

void NoAnimationConfig::AnimateLayoutChange(ReactComponent* view, const glm::vec3& position, const glm::vec3& size,
                                            std::function<void()> completion) {
  CQXSceneNode* counterpart = view != nullptr ? view->GetCounterpart() : nullptr;
  if (counterpart == nullptr) return;
  counterpart->SetSize(size, true);
  counterpart->SetPosition(position);
  if (completion) completion();
}

void NoAnimationConfig::AnimateCreateOrDelete(ReactComponent* /*parent*/, uint64_t /*childIndex*/,
                                              std::function<void()> completion) {
  if (completion) completion();
}

CQXSceneNode* NoAnimationConfig::ChildViewOrCompleteAtOnce(ReactComponent* parent, uint64_t childIndex,
                                                           std::function<void()>& completion) {
  ReactComponent* child = parent != nullptr ? parent->GetChild(static_cast<size_t>(childIndex)) : nullptr;
  CQXSceneNode* counterpart = child != nullptr ? child->GetCounterpart() : nullptr;
  // The qualified name skips virtual dispatch: an override of AnimateCreateOrDelete that calls
  // this helper would otherwise call itself again. The completion is moved from only on this path,
  // so with a non-null result the caller still holds it.
  if (counterpart == nullptr) NoAnimationConfig::AnimateCreateOrDelete(parent, childIndex, std::move(completion));
  return counterpart;
}

}  // namespace qx::react

#include "animated/LayoutAnimationConfig.h"

#include <utility>

#include "nodes/ReactComponent.h"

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
  const auto found = entry->second.find(type);
  if (found == entry->second.end()) return;
  std::function<void()> completion = std::move(found->second);
  entry->second.erase(found);
  if (entry->second.empty()) m_pendingCompletions.erase(entry);
  // The table is settled first: the completion may start new changes of the same node.
  completion();
}

void LayoutAnimationConfig::ForgetNode(const CQXSceneNode* node) {
  if (node != nullptr) m_pendingCompletions.erase(node->GetSequenceNumber());
}

bool LayoutAnimationConfig::HasPendingCompletion(const CQXSceneNode* node, AnimationType type) const {
  if (node == nullptr) return false;
  const auto entry = m_pendingCompletions.find(node->GetSequenceNumber());
  return entry != m_pendingCompletions.end() && entry->second.contains(type);
}

void LayoutAnimationConfig::RegisterCompletion(CQXSceneNode* node, AnimationType type,
                                               std::function<void()> completion) {
  // The node's previous change of this kind is over now.
  OnAnimationFinished(node, type);
  if (!completion) return;
  m_pendingCompletions[node->GetSequenceNumber()][type] = std::move(completion);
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

}  // namespace qx::react

#include "animated/NativeAnimatedNodesManager.h"

#include "animated/AnimatedNode.h"
#include "animated/AnimationDriver.h"
#include "animated/EventAnimation.h"

namespace qx::react {

NativeAnimatedNodesManager::NativeAnimatedNodesManager(IBridge* bridge) : m_bridge(bridge), m_propsTarget(bridge) {
  // SKELETON
}

NativeAnimatedNodesManager::~NativeAnimatedNodesManager() {
  // SKELETON
}

void NativeAnimatedNodesManager::CreateAnimatedNode(uint64_t, const qx::dyn::Value&) {
  // SKELETON
}

void NativeAnimatedNodesManager::ConnectAnimatedNodeToView(uint64_t, uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::DisconnectAnimatedNodeFromView(uint64_t, uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::ConnectAnimatedNodes(uint64_t, uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::DisconnectAnimatedNodes(uint64_t, uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::StartAnimatingNode(AnimationEndCallback, uint64_t, uint64_t,
                                                    const qx::dyn::Value&) {
  // SKELETON
}

void NativeAnimatedNodesManager::StopAnimation(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::DropAnimatedNode(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::SetAnimatedNodeValue(uint64_t, float) {
  // SKELETON
}

void NativeAnimatedNodesManager::SetAnimatedNodeOffset(uint64_t, float) {
  // SKELETON
}

void NativeAnimatedNodesManager::FlattenAnimatedNodeOffset(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::ExtractAnimatedNodeOffset(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::StartListeningToAnimatedNodeValue(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::StopListeningToAnimatedNodeValue(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::AddAnimatedEventToView(uint64_t, const std::string&, const qx::dyn::Value&) {
  // SKELETON
}

void NativeAnimatedNodesManager::RemoveAnimatedEventFromView(uint64_t, const std::string&, uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::StopFrameUpdates() {
  // SKELETON
}

bool NativeAnimatedNodesManager::OnFrameUpdate(uint64_t) {
  return true;  // SKELETON
}

void NativeAnimatedNodesManager::OnEventDispatched(const Event&) {
  // SKELETON
}

const std::shared_ptr<AnimatedNode>& NativeAnimatedNodesManager::GetNode(uint64_t tag) {
  static const std::shared_ptr<AnimatedNode> s_none;
  auto found = m_nodes.find(tag);
  return found != m_nodes.end() ? found->second : s_none;  // SKELETON
}

std::shared_ptr<ValueAnimatedNode> NativeAnimatedNodesManager::GetValueNode(uint64_t) {
  return nullptr;  // SKELETON
}

void NativeAnimatedNodesManager::StopAnimationsForNode(const ValueAnimatedNode&) {
  // SKELETON
}

void NativeAnimatedNodesManager::UpdateNodes() {
  // SKELETON
}

std::string NativeAnimatedNodesManager::NormalizeEventName(const std::string& name) {
  return name;  // SKELETON
}

void NativeAnimatedNodesManager::MarkUpdated(const std::shared_ptr<AnimatedNode>&) {
  // SKELETON
}

void NativeAnimatedNodesManager::EndAnimation(uint64_t, bool) {
  // SKELETON
}

}  // namespace qx::react

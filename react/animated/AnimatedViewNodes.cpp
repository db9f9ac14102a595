#include "animated/AnimatedViewNodes.h"

#include "animated/AnimatedPropsTarget.h"
#include "animated/NativeAnimatedNodesManager.h"

namespace qx::react {

PropsAnimatedNode::PropsAnimatedNode(uint64_t tag, const qx::dyn::Value&, NativeAnimatedNodesManager* manager,
                                     AnimatedPropsTarget* target)
    : AnimatedNode(tag), m_manager(manager), m_target(target), m_props(qx::dyn::Value::makeObject()) {
  // SKELETON
}

void PropsAnimatedNode::Update() {
  // SKELETON
}

void PropsAnimatedNode::RestoreDefaultValues() {
  // SKELETON
}

void PropsAnimatedNode::ConnectToView(uint64_t) {
  // SKELETON
}

void PropsAnimatedNode::DisconnectToView(uint64_t) {
  // SKELETON
}

StyleAnimatedNode::StyleAnimatedNode(uint64_t tag, const qx::dyn::Value&, NativeAnimatedNodesManager* manager)
    : AnimatedNode(tag), m_manager(manager) {
  // SKELETON
}

void StyleAnimatedNode::CollectViewUpdates(const std::string&, qx::dyn::Value&) {
  // SKELETON
}

TransformAnimatedNode::TransformAnimatedNode(uint64_t tag, const qx::dyn::Value&, NativeAnimatedNodesManager* manager)
    : AnimatedNode(tag), m_manager(manager) {
  // SKELETON
}

void TransformAnimatedNode::CollectViewUpdates(const std::string&, qx::dyn::Value&) {
  // SKELETON
}

}  // namespace qx::react

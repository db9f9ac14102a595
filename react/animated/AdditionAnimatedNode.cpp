#include "animated/AdditionAnimatedNode.h"

#include "animated/NativeAnimatedNodesManager.h"

namespace qx::react {

AdditionAnimatedNode::AdditionAnimatedNode(uint64_t tag, const qx::dyn::Value&, NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag), m_manager(manager) {
  // SKELETON
}

AdditionAnimatedNode::~AdditionAnimatedNode() = default;

void AdditionAnimatedNode::Update() {
  // SKELETON
}

}  // namespace qx::react

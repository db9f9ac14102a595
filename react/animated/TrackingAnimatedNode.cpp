#include "animated/TrackingAnimatedNode.h"

#include "animated/NativeAnimatedNodesManager.h"

namespace qx::react {

TrackingAnimatedNode::TrackingAnimatedNode(uint64_t tag, const qx::dyn::Value&, NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag), m_manager(manager) {
  // SKELETON
}

void TrackingAnimatedNode::Update() {
  // SKELETON
}

}  // namespace qx::react

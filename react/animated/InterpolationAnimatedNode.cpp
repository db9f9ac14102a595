#include "animated/InterpolationAnimatedNode.h"

namespace qx::react {

InterpolationAnimatedNode::InterpolationAnimatedNode(uint64_t tag, const qx::dyn::Value&) : ValueAnimatedNode(tag) {
  // SKELETON
}

void InterpolationAnimatedNode::OnAttachedToNode(AnimatedNode*) {
  // SKELETON
}

void InterpolationAnimatedNode::OnDetachedFromNode(AnimatedNode*) {
  // SKELETON
}

void InterpolationAnimatedNode::Update() {
  // SKELETON
}

double InterpolationAnimatedNode::Interpolate(double x) const {
  return x;  // SKELETON
}

}  // namespace qx::react

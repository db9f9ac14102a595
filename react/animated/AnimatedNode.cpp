#include "animated/AnimatedNode.h"

#include <utility>

namespace qx::react {

AnimatedNode::AnimatedNode(uint64_t tag) : m_tag(tag) {}

AnimatedNode::~AnimatedNode() = default;

void AnimatedNode::AddChild(std::shared_ptr<AnimatedNode>) {
  // SKELETON
}

void AnimatedNode::RemoveChild(std::shared_ptr<AnimatedNode>) {
  // SKELETON
}

void AnimatedNode::OnAttachedToNode(AnimatedNode*) {}

void AnimatedNode::OnDetachedFromNode(AnimatedNode*) {}

void AnimatedNode::Update() {}

void AnimatedNode::RestoreDefaultValues() {
  // SKELETON
}

void AnimatedNode::CollectViewUpdates(const std::string&, qx::dyn::Value&) {
  // SKELETON
}

void AnimatedNode::ConnectToView(uint64_t) {
  // SKELETON
}

void AnimatedNode::DisconnectToView(uint64_t) {
  // SKELETON
}

void AnimatedNode::UseValue(const std::function<void(double)>&) {
  // SKELETON
}

void AnimatedNode::SetOffset(double) {
  // SKELETON
}

void AnimatedNode::ModifyOffset(int) {
  // SKELETON
}

ValueAnimatedNode::ValueAnimatedNode(uint64_t tag) : AnimatedNode(tag) {}

ValueAnimatedNode::ValueAnimatedNode(uint64_t tag, const qx::dyn::Value&) : AnimatedNode(tag) {
  // SKELETON
}

void ValueAnimatedNode::SetValueListener(std::function<void(double)> listener) {
  m_valueListener = std::move(listener);
}

void ValueAnimatedNode::Update() {
  // SKELETON
}

void ValueAnimatedNode::CollectViewUpdates(const std::string&, qx::dyn::Value&) {
  // SKELETON
}

void ValueAnimatedNode::UseValue(const std::function<void(double)>&) {
  // SKELETON
}

void ValueAnimatedNode::SetOffset(double) {
  // SKELETON
}

void ValueAnimatedNode::ModifyOffset(int) {
  // SKELETON
}

std::vector<uint64_t> ReadInputNodeTags(const qx::dyn::Value&) {
  return {};  // SKELETON
}

}  // namespace qx::react

#include "animated/ArithmeticAnimatedNodes.h"

#include "animated/NativeAnimatedNodesManager.h"

namespace qx::react {

SubtractionAnimatedNode::SubtractionAnimatedNode(uint64_t tag, const qx::dyn::Value&,
                                                 NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag), m_manager(manager) {
  // SKELETON
}

void SubtractionAnimatedNode::Update() {
  // SKELETON
}

MultiplicationAnimatedNode::MultiplicationAnimatedNode(uint64_t tag, const qx::dyn::Value&,
                                                       NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag), m_manager(manager) {
  // SKELETON
}

void MultiplicationAnimatedNode::Update() {
  // SKELETON
}

DivisionAnimatedNode::DivisionAnimatedNode(uint64_t tag, const qx::dyn::Value&, NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag), m_manager(manager) {
  // SKELETON
}

void DivisionAnimatedNode::Update() {
  // SKELETON
}

ModulusAnimatedNode::ModulusAnimatedNode(uint64_t tag, const qx::dyn::Value&, NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag), m_manager(manager) {
  // SKELETON
}

void ModulusAnimatedNode::Update() {
  // SKELETON
}

DiffClampAnimatedNode::DiffClampAnimatedNode(uint64_t tag, const qx::dyn::Value&, NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag), m_manager(manager) {
  // SKELETON
}

void DiffClampAnimatedNode::Update() {
  // SKELETON
}

}  // namespace qx::react

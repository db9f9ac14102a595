#include "animated/NativeAnimatedModule.h"

#include "animated/NativeAnimatedNodesManager.h"

namespace qx::react {

NativeAnimatedModule::NativeAnimatedModule() {
  // SKELETON
}

NativeAnimatedModule::~NativeAnimatedModule() {
  // SKELETON
}

const std::string& NativeAnimatedModule::GetStaticName() {
  static const std::string NAME = "NativeAnimatedModule";
  return NAME;
}

void NativeAnimatedModule::createAnimatedNode(unsigned long long, qx::dyn::Value) {
  // SKELETON
}

void NativeAnimatedModule::connectAnimatedNodeToView(unsigned long long, unsigned long long) {
  // SKELETON
}

void NativeAnimatedModule::disconnectAnimatedNodeFromView(unsigned long long, unsigned long long) {
  // SKELETON
}

void NativeAnimatedModule::connectAnimatedNodes(unsigned long long, unsigned long long) {
  // SKELETON
}

void NativeAnimatedModule::disconnectAnimatedNodes(unsigned long long, unsigned long long) {
  // SKELETON
}

void NativeAnimatedModule::startAnimatingNode(Callback, unsigned long long, unsigned long long, qx::dyn::Value) {
  // SKELETON
}

void NativeAnimatedModule::stopAnimation(unsigned long long) {
  // SKELETON
}

void NativeAnimatedModule::dropAnimatedNode(unsigned long long) {
  // SKELETON
}

void NativeAnimatedModule::setAnimatedNodeValue(unsigned long long, float) {
  // SKELETON
}

void NativeAnimatedModule::setAnimatedNodeOffset(unsigned long long, float) {
  // SKELETON
}

void NativeAnimatedModule::flattenAnimatedNodeOffset(unsigned long long) {
  // SKELETON
}

void NativeAnimatedModule::extractAnimatedNodeOffset(unsigned long long) {
  // SKELETON
}

void NativeAnimatedModule::startListeningToAnimatedNodeValue(unsigned long long) {
  // SKELETON
}

void NativeAnimatedModule::stopListeningToAnimatedNodeValue(unsigned long long) {
  // SKELETON
}

void NativeAnimatedModule::addAnimatedEventToView(unsigned long long, std::string, qx::dyn::Value) {
  // SKELETON
}

void NativeAnimatedModule::removeAnimatedEventFromView(unsigned long long, std::string, unsigned long long) {
  // SKELETON
}

void NativeAnimatedModule::EmitAnimatedValueUpdate(const qx::dyn::Value&) {
  // SKELETON
}

void NativeAnimatedModule::OnBridgeAvailable() {
  // SKELETON
}

}  // namespace qx::react

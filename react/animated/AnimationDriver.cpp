#include "animated/AnimationDriver.h"

#include <utility>

#include "animated/AnimatedNode.h"

namespace qx::react {

AnimationDriver::AnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node,
                                 AnimationEndCallback endCallback)
    : m_animationId(animationId), m_node(std::move(node)), m_endCallback(std::move(endCallback)) {
  // SKELETON
}

AnimationDriver::~AnimationDriver() = default;

FrameBasedAnimationDriver::FrameBasedAnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node,
                                                     AnimationEndCallback endCallback, const qx::dyn::Value&)
    : AnimationDriver(animationId, std::move(node), std::move(endCallback)) {
  // SKELETON
}

void FrameBasedAnimationDriver::RunAnimationStep(uint64_t) {
  // SKELETON
}

void FrameBasedAnimationDriver::ResetConfig(const qx::dyn::Value&) {
  // SKELETON
}

SpringAnimationDriver::SpringAnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node,
                                             AnimationEndCallback endCallback, const qx::dyn::Value&)
    : AnimationDriver(animationId, std::move(node), std::move(endCallback)) {
  // SKELETON
}

void SpringAnimationDriver::RunAnimationStep(uint64_t) {
  // SKELETON
}

void SpringAnimationDriver::ResetConfig(const qx::dyn::Value&) {
  // SKELETON
}

void SpringAnimationDriver::Advance(double) {
  // SKELETON
}

bool SpringAnimationDriver::IsAtRest() const {
  return true;  // SKELETON
}

bool SpringAnimationDriver::IsOvershooting() const {
  return false;  // SKELETON
}

DecayAnimationDriver::DecayAnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node,
                                           AnimationEndCallback endCallback, const qx::dyn::Value&)
    : AnimationDriver(animationId, std::move(node), std::move(endCallback)) {
  // SKELETON
}

void DecayAnimationDriver::RunAnimationStep(uint64_t) {
  // SKELETON
}

void DecayAnimationDriver::ResetConfig(const qx::dyn::Value&) {
  // SKELETON
}

}  // namespace qx::react

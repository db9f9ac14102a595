/*
 * Each update reads the target node's value, writes it into the stored configuration and starts
 * the animation again under the same id; after construction only the configuration's "toValue"
 * entry changes.
 */
#include "animated/TrackingAnimatedNode.h"

#include <memory>

#include "animated/NativeAnimatedNodesManager.h"
#include "dynamic/QxDynErrors.h"

namespace qx::react {

TrackingAnimatedNode::TrackingAnimatedNode(uint64_t tag, const qx::dyn::Value& config,
                                           NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag),
      m_manager(manager),
      m_animationId(static_cast<uint64_t>(config["animationId"].asInt())),
      m_toValueTag(static_cast<uint64_t>(config["toValue"].asInt())),
      m_valueTag(static_cast<uint64_t>(config["value"].asInt())),
      m_animationConfig(config["animationConfig"]) {
  // Checked here so that a bad configuration fails when it is given, not in every later frame.
  if (!m_animationConfig.isObject()) throw qx::dyn::TypeError("object", m_animationConfig.type());
}

void TrackingAnimatedNode::Update() {
  // Looked up by tag on every update, so a target the manager does not return just skips this one.
  std::shared_ptr<AnimatedNode> target = m_manager->GetNode(m_toValueTag);
  if (!target) return;
  bool delivered = false;
  double toValue = 0.0;
  target->UseValue([&](double value) {
    toValue = value;
    delivered = true;
  });
  // Tells a delivered 0.0 from no value at all, which would otherwise send the animation to 0.
  if (!delivered) return;
  m_animationConfig["toValue"] = toValue;
  m_manager->StartAnimatingNode(nullptr, m_animationId, m_valueTag, m_animationConfig);
}

}  // namespace qx::react

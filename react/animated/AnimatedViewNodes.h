#pragma once
// The node kinds that turn node values into view props. A props node maps prop names to nodes and,
// once connected to a view, sends the props it collects to that view every time it is updated; a
// style node adds its style props at the top level of the props; a transform node adds "transform"
// as an array of one-key objects.
//
// Threads: main thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "animated/AnimatedNode.h"
#include "dynamic/QxDynValue.h"

namespace qx::react {

class AnimatedPropsTarget;
class NativeAnimatedNodesManager;

// "props": {"props": {name: node tag, ...}}.
class PropsAnimatedNode : public AnimatedNode {
 public:
  // config["props"] must be an object whose values convert to tags; the value library's errors
  // otherwise. target receives the collected props; it is not owned and may be null.
  PropsAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager,
                    AnimatedPropsTarget* target);

  // Collects every entry into the accumulated props and sends a copy to the view; nothing when
  // not connected. Keys once collected stay, with their latest value.
  void Update() override;
  // Sends null for every collected key to the view.
  void RestoreDefaultValues() override;
  void ConnectToView(uint64_t viewTag) override;
  // Forgets the view whatever the argument.
  void DisconnectToView(uint64_t viewTag) override;

  bool IsConnected() const { return m_connected; }
  uint64_t GetViewTag() const { return m_viewTag; }
  const qx::dyn::Value& GetAccumulatedProps() const { return m_props; }

 private:
  NativeAnimatedNodesManager* m_manager;
  AnimatedPropsTarget* m_target;
  // In config order.
  std::vector<std::pair<std::string, uint64_t>> m_propNodes;
  bool m_connected = false;
  uint64_t m_viewTag = 0;
  qx::dyn::Value m_props;
};

// "style": {"style": {name: node tag, ...}}.
class StyleAnimatedNode : public AnimatedNode {
 public:
  StyleAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager);

  // Collects every style entry into props under its own name; propName is ignored.
  void CollectViewUpdates(const std::string& propName, qx::dyn::Value& props) override;

 private:
  NativeAnimatedNodesManager* m_manager;
  std::vector<std::pair<std::string, uint64_t>> m_styleNodes;
};

// "transform": {"transforms": [{"type": "animated", "property": p, "nodeTag": t} or
// {"type": other, "property": p, "value": v}, ...]}.
class TransformAnimatedNode : public AnimatedNode {
 public:
  struct AnimatedTransform {
    std::string property;
    uint64_t nodeTag;
  };
  struct StaticTransform {
    std::string property;
    double value;
  };

  TransformAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager);

  // props["transform"] = the animated entries whose node exists, then the static ones, each as
  // {property: value}; propName is ignored.
  void CollectViewUpdates(const std::string& propName, qx::dyn::Value& props) override;

 private:
  NativeAnimatedNodesManager* m_manager;
  std::vector<AnimatedTransform> m_animatedTransforms;
  std::vector<StaticTransform> m_staticTransforms;
};

}  // namespace qx::react

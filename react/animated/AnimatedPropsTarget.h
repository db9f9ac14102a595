#pragma once
// Where props nodes send the props they collect: the view registered under a tag receives them as
// a props update, which applies them to its engine view. The shadow tree lives above this layer, so
// the layer that owns it implements the interface (the UI manager module does); props nodes reach
// it through the bridge's modules.
//
// Threads: main thread only.

#include <cstdint>

#include "dynamic/QxDynValue.h"

namespace qx::react {

class IBridge;

class AnimatedPropsTarget {
 public:
  // Applies props to the view under viewTag; a tag without a view is skipped.
  virtual void UpdateViewProps(uint64_t viewTag, const qx::dyn::Value& props) = 0;

 protected:
  ~AnimatedPropsTarget() = default;
};

// Forwards to the target among the bridge's modules, looked up at the first update that finds it
// (the modules of a start outlive the nodes manager owning this, which is made anew for each start);
// with no bridge or no such module yet the update is dropped.
class BridgeAnimatedPropsTarget final : public AnimatedPropsTarget {
 public:
  explicit BridgeAnimatedPropsTarget(IBridge* bridge) : m_bridge(bridge) {}
  void UpdateViewProps(uint64_t viewTag, const qx::dyn::Value& props) override;

 private:
  IBridge* m_bridge;
  AnimatedPropsTarget* m_target = nullptr;
};

}  // namespace qx::react

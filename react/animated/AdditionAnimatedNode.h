#pragma once
// "addition": the sum of the current values of the input nodes, recomputed at every update. Inputs
// are found by tag at each update, so they may be created later or dropped earlier than the node.
//
// Threads: main thread only.

#include <cstdint>
#include <vector>

#include "animated/AnimatedNode.h"
#include "dynamic/QxDynValue.h"

namespace qx::react {

class NativeAnimatedNodesManager;

class AdditionAnimatedNode : public ValueAnimatedNode {
 public:
  // Reads the "input" tags (ReadInputNodeTags); raises its errors.
  AdditionAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager);
  ~AdditionAnimatedNode() override;

  // value = the sum of the inputs' value + offset; missing inputs and inputs without a value are
  // logged and skipped. The offset is untouched and the value listener is not called.
  void Update() override;

  const std::vector<uint64_t>& GetInputTags() const { return m_inputTags; }

 private:
  NativeAnimatedNodesManager* m_manager;
  std::vector<uint64_t> m_inputTags;
};

}  // namespace qx::react

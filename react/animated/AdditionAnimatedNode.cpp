/*
 * Sums its inputs through UseValue, so each one counts with its offset, and an input of a kind
 * without a number logs an error and adds nothing.
 */
#include "animated/AdditionAnimatedNode.h"

#include <memory>

#include "animated/NativeAnimatedNodesManager.h"

namespace qx::react {

AdditionAnimatedNode::AdditionAnimatedNode(uint64_t tag, const qx::dyn::Value& config,
                                           NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag), m_manager(manager), m_inputTags(ReadInputNodeTags(config)) {}

AdditionAnimatedNode::~AdditionAnimatedNode() = default;

void AdditionAnimatedNode::Update() {
  // Starting from zero keeps the previous sum out: inputs at 2 and 3 give 5 at every update.
  m_value = 0.0;
  for (uint64_t inputTag : m_inputTags) {
    std::shared_ptr<AnimatedNode> input = m_manager->GetNode(inputTag);
    if (!input) continue;
    input->UseValue([this](double value) { m_value += value; });
  }
}

}  // namespace qx::react

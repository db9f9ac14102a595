/*
 * Computes node values from other nodes' values, looked up by tag at each Update instead of held
 * as pointers, so an input may come or go between updates. The list-based kinds fold their inputs
 * through ForEachArithmeticInput, the single-input kinds go through WithArithmeticInput. Results
 * are built up directly in m_value, so what it holds beforehand matters whenever no input
 * delivers.
 */
#include "animated/ArithmeticAnimatedNodes.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "animated/NativeAnimatedNodesManager.h"
#include "foundation/diagnostics/QxLog.h"

namespace qx::react {

namespace {

// Hands each present input's value to combine, in order, with whether it is the first that
// delivered one.
template <class Combine>
void ForEachArithmeticInput(NativeAnimatedNodesManager* manager, const std::vector<uint64_t>& tags, Combine&& combine) {
  // Cleared only once a value has been delivered, so a missing leading input passes its role on:
  // for subtraction, inputs (missing, 10, 3) give 10 - 3 = 7.
  bool first = true;
  for (uint64_t inputTag : tags) {
    std::shared_ptr<AnimatedNode> input = manager->GetNode(inputTag);
    if (!input) continue;
    input->UseValue([&](double value) {
      combine(value, first);
      first = false;
    });
  }
}

// The value of the single input, when it is present and has one.
template <class Use>
void WithArithmeticInput(NativeAnimatedNodesManager* manager, uint64_t tag, Use&& use) {
  std::shared_ptr<AnimatedNode> input = manager->GetNode(tag);
  if (input) input->UseValue(use);
}

}  // namespace

SubtractionAnimatedNode::SubtractionAnimatedNode(uint64_t tag, const qx::dyn::Value& config,
                                                 NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag), m_manager(manager), m_inputTags(ReadInputNodeTags(config)) {}

void SubtractionAnimatedNode::Update() {
  ForEachArithmeticInput(m_manager, m_inputTags, [this](double value, bool first) {
    if (first) {
      m_value = value;
    } else {
      m_value -= value;
    }
  });
}

MultiplicationAnimatedNode::MultiplicationAnimatedNode(uint64_t tag, const qx::dyn::Value& config,
                                                       NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag), m_manager(manager), m_inputTags(ReadInputNodeTags(config)) {}

void MultiplicationAnimatedNode::Update() {
  if (m_inputTags.size() < 2) return;
  // Starting from 1 makes a missing input neutral. If none delivers, the result is 1, whereas
  // subtraction and division keep their old value.
  m_value = 1.0;
  ForEachArithmeticInput(m_manager, m_inputTags, [this](double value, bool) { m_value *= value; });
}

DivisionAnimatedNode::DivisionAnimatedNode(uint64_t tag, const qx::dyn::Value& config,
                                           NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag), m_manager(manager), m_inputTags(ReadInputNodeTags(config)) {}

void DivisionAnimatedNode::Update() {
  // Taken outside the lambda, where __func__ would name the lambda's call operator instead of
  // Update.
  const char* const function = __func__;
  ForEachArithmeticInput(m_manager, m_inputTags, [this, function](double value, bool first) {
    if (first) {
      m_value = value;
    } else if (value == 0.0) {
      QX_LOG_FROM(function, "DivisionAnimatedNode", CQXLogSeverity::Error, "Detected division by zero.");
    } else {
      m_value /= value;
    }
  });
}

ModulusAnimatedNode::ModulusAnimatedNode(uint64_t tag, const qx::dyn::Value& config,
                                         NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag),
      m_manager(manager),
      m_inputTag(static_cast<uint64_t>(config["input"].asInt())),
      m_modulus(config["modulus"].asDouble()) {}

void ModulusAnimatedNode::Update() {
  // fmod keeps the sign of the input: -7 with modulus 3 gives -1, not 2. A modulus of 0 gives NaN.
  WithArithmeticInput(m_manager, m_inputTag, [this](double value) { m_value = std::fmod(value, m_modulus); });
}

DiffClampAnimatedNode::DiffClampAnimatedNode(uint64_t tag, const qx::dyn::Value& config,
                                             NativeAnimatedNodesManager* manager)
    : ValueAnimatedNode(tag),
      m_manager(manager),
      m_inputTag(static_cast<uint64_t>(config["input"].asInt())),
      m_min(config["min"].asDouble()),
      m_max(config["max"].asDouble()) {}

void DiffClampAnimatedNode::Update() {
  WithArithmeticInput(m_manager, m_inputTag, [this](double value) {
    // Adds the input's change, not the input itself. With limits 0 and 50, a value of 0 and a last
    // input of 0, an input of 100 gives 50, and a following 90 gives 40 at once, although 90 is
    // still above the limit.
    const double clampedBelow = std::max(m_min, m_value + (value - m_lastValue));
    // The upper limit is applied last, so it wins if min is greater than max.
    m_value = m_max > clampedBelow ? clampedBelow : m_max;
    // Stores the raw input, not the clamped result; otherwise the next difference would include
    // the part that was clamped away.
    m_lastValue = value;
  });
}

}  // namespace qx::react

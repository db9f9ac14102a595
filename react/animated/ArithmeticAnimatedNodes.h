#pragma once
// The computing node kinds besides addition and interpolation: "subtraction", "multiplication",
// "division", "modulus" and "diffclamp". Each finds its inputs by tag through the manager at every
// update; a missing input is logged by the manager and skipped. Their value listeners are never
// called.
//
// Threads: main thread only.

#include <cstdint>
#include <vector>

#include "animated/AnimatedNode.h"
#include "dynamic/QxDynValue.h"

namespace qx::react {

class NativeAnimatedNodesManager;

// The first input that delivers sets the value, each later one is subtracted; without any, the
// value stays.
class SubtractionAnimatedNode : public ValueAnimatedNode {
 public:
  SubtractionAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager);
  void Update() override;

 private:
  NativeAnimatedNodesManager* m_manager;
  std::vector<uint64_t> m_inputTags;
};

// The product of the inputs; with fewer than two inputs configured the value never changes.
class MultiplicationAnimatedNode : public ValueAnimatedNode {
 public:
  MultiplicationAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager);
  void Update() override;

 private:
  NativeAnimatedNodesManager* m_manager;
  std::vector<uint64_t> m_inputTags;
};

// Like subtraction with division; a later divisor of exactly 0 is logged and skipped.
class DivisionAnimatedNode : public ValueAnimatedNode {
 public:
  DivisionAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager);
  void Update() override;

 private:
  NativeAnimatedNodesManager* m_manager;
  std::vector<uint64_t> m_inputTags;
};

// fmod(input, modulus); requires "input" and "modulus".
class ModulusAnimatedNode : public ValueAnimatedNode {
 public:
  ModulusAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager);
  void Update() override;

 private:
  NativeAnimatedNodesManager* m_manager;
  uint64_t m_inputTag = 0;
  double m_modulus = 0.0;
};

// Follows the input's changes, clamped to [min, max]; requires "input", "min" and "max".
class DiffClampAnimatedNode : public ValueAnimatedNode {
 public:
  DiffClampAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager);
  void Update() override;

 private:
  NativeAnimatedNodesManager* m_manager;
  uint64_t m_inputTag = 0;
  double m_min = 0.0;
  double m_max = 0.0;
  double m_lastValue = 0.0;
};

}  // namespace qx::react

#pragma once
// A nodes manager on a recording bridge for the node tests: nodes are made from JSON configs the
// way JavaScript makes them, updated by hand in the order a test chooses, and the animations that
// tracking nodes start are recorded instead of run.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../modules/core/NativeModuleTestSupport.h"
#include "animated/AnimatedNode.h"
#include "animated/NativeAnimatedNodesManager.h"
#include "dynamic/QxDynJson.h"
#include "support/QxLogCapture.h"

namespace qxtest {

class TrackingRecordingNodesManager : public qx::react::NativeAnimatedNodesManager {
 public:
  struct StartedAnimation {
    bool hasEndCallback;
    uint64_t animationId;
    uint64_t nodeTag;
    qx::dyn::Value config;
  };

  using NativeAnimatedNodesManager::NativeAnimatedNodesManager;

  void StartAnimatingNode(qx::react::AnimationEndCallback endCallback, uint64_t animationId, uint64_t nodeTag,
                          const qx::dyn::Value& config) override {
    started.push_back({static_cast<bool>(endCallback), animationId, nodeTag, config});
  }

  std::vector<StartedAnimation> started;
};

class AnimatedGraphFixture : public ::testing::Test {
 protected:
  // Creates the node from its JSON config; true when the manager then holds a node under tag.
  bool Make(uint64_t tag, const std::string& json) {
    manager.CreateAnimatedNode(tag, qx::dyn::parseJson(json));
    return Has(tag);
  }
  bool Has(uint64_t tag) {
    // The lookup of a missing tag logs; keep that out of the test's own capture.
    LogCapture quiet;
    return manager.GetNode(tag) != nullptr;
  }
  void MakeValue(uint64_t tag, double value, double offset = 0.0) {
    manager.CreateAnimatedNode(tag,
                               qx::dyn::Value::makeObject({{"type", "value"}, {"value", value}, {"offset", offset}}));
  }
  qx::react::AnimatedNode& Node(uint64_t tag) { return *manager.GetNode(tag); }
  qx::react::ValueAnimatedNode& ValueNode(uint64_t tag) {
    return dynamic_cast<qx::react::ValueAnimatedNode&>(*manager.GetNode(tag));
  }
  void Connect(uint64_t parent, uint64_t child) { Node(parent).AddChild(manager.GetNode(child)); }

  MainLoop loop;
  RecordingBridge bridge;
  TrackingRecordingNodesManager manager{&bridge};
};

}  // namespace qxtest

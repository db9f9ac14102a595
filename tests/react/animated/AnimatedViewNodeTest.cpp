// The props, style and transform nodes: what a props node collects and sends to its view, how
// style props land at the top level and transforms as an array, connecting and disconnecting, the
// configs they refuse, and the props reaching a real shadow view's engine node through the UI
// manager.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../shadow/ShadowViewTestSupport.h"
#include "AnimatedGraphTestSupport.h"
#include "animated/AnimatedPropsTarget.h"
#include "animated/AnimatedViewNodes.h"
#include "dynamic/QxDynJson.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowTree.h"
#include "support/QxLogCapture.h"
#include "uimanager/UIManagerModule.h"

namespace qxtest {
namespace {

using qx::dyn::Value;

class RecordingPropsTarget : public qx::react::AnimatedPropsTarget {
 public:
  void UpdateViewProps(uint64_t viewTag, const Value& props) override {
    sent.emplace_back(viewTag, qx::dyn::toJson(props));
  }
  std::vector<std::pair<uint64_t, std::string>> sent;
};

class AnimatedViewNodeTest : public AnimatedGraphFixture {
 protected:
  // A props node sending to the recording target.
  qx::react::PropsAnimatedNode& MakeProps(uint64_t tag, const char* json) {
    props = std::make_shared<qx::react::PropsAnimatedNode>(tag, qx::dyn::parseJson(json), &manager, &target);
    return *props;
  }

  RecordingPropsTarget target;
  std::shared_ptr<qx::react::PropsAnimatedNode> props;
};

using AnimatedViewSent = std::vector<std::pair<uint64_t, std::string>>;

TEST_F(AnimatedViewNodeTest, PropsCollectStyleAtTheTopLevelAndTransformsAsAnArray) {
  MakeValue(3, 0.5);
  MakeValue(4, 10.0, 2.0);
  ASSERT_TRUE(Make(7, R"({"type": "style", "style": {"opacity": 3, "width": 99}})"));
  ASSERT_TRUE(Make(8, R"({"type": "transform", "transforms": [
      {"type": "static", "property": "scale", "value": 2},
      {"type": "animated", "property": "translateX", "nodeTag": 4},
      {"type": "animated", "property": "translateY", "nodeTag": 98},
      {"type": "animated", "property": "rotate", "nodeTag": 9}]})"));
  ASSERT_TRUE(Make(9, R"({"type": "props", "props": {}})"));
  // "height" is a direct prop; "opacity" comes both directly (node 4) and from the style: the later
  // entry wins.
  qx::react::PropsAnimatedNode& node =
      MakeProps(20, R"({"props": {"height": 4, "opacity": 4, "style": 7, "transform": 8, "missing": 97}})");
  node.ConnectToView(5);
  LogCapture log;
  node.Update();
  ASSERT_EQ(target.sent.size(), 1u);
  EXPECT_EQ(target.sent[0].first, 5u);
  EXPECT_EQ(qx::dyn::parseJson(target.sent[0].second), qx::dyn::parseJson(R"({"height": 12.0, "opacity": 0.5,
                "transform": [{"translateX": 12.0}, {}, {"scale": 2.0}]})"));
  // Nodes 99, 98 and 97 are missing; the props node at "rotate" cannot give a value.
  EXPECT_EQ(log.Count("Animated node with tag 99 does not exist."), 1u);
  EXPECT_EQ(log.Count("Animated node with tag 98 does not exist."), 1u);
  EXPECT_EQ(log.Count("Animated node with tag 97 does not exist."), 1u);
  EXPECT_EQ(log.Count("No-op CollectViewUpdates invoked."), 1u);
}

TEST_F(AnimatedViewNodeTest, PropsSendEveryCollectedKeyOnlyWhileConnected) {
  MakeValue(3, 1.0);
  ASSERT_TRUE(Make(8, R"({"type": "transform", "transforms": [{"type": "static", "property": "scale", "value": 3}]})"));
  qx::react::PropsAnimatedNode& node = MakeProps(20, R"({"props": {"opacity": 3, "transform": 8}})");
  const std::string both = R"({"opacity":1,"transform":[{"scale":3}]})";
  node.Update();
  EXPECT_TRUE(target.sent.empty());

  node.ConnectToView(5);
  node.Update();
  node.Update();
  // Disconnecting restores every collected key on the view, then forgets the view.
  node.RestoreDefaultValues();
  node.DisconnectToView(42);
  EXPECT_FALSE(node.IsConnected());
  EXPECT_EQ(node.GetViewTag(), 0u);
  ValueNode(3).SetRawValue(0.25);
  node.Update();
  // Another view gets the keys the node collected before.
  node.ConnectToView(6);
  node.Update();
  EXPECT_EQ(target.sent, (AnimatedViewSent{{5, both},
                                           {5, both},
                                           {5, R"({"opacity":null,"transform":null})"},
                                           {6, R"({"opacity":0.25,"transform":[{"scale":3}]})"}}));
}

TEST_F(AnimatedViewNodeTest, ViewNodeConfigsThatAreRefused) {
  const char* configs[] = {
      R"({"type": "props"})",
      R"({"type": "props", "props": [1]})",
      R"({"type": "props", "props": {"opacity": "x"}})",
      R"({"type": "props", "props": {"opacity": null}})",
      R"({"type": "style", "style": 3})",
      R"({"type": "style", "style": {"opacity": 0.5}})",
      R"({"type": "transform", "transforms": {}})",
      R"({"type": "transform", "transforms": [3]})",
      R"({"type": "transform", "transforms": [{"type": "animated", "property": "scale"}]})",
      R"({"type": "transform", "transforms": [{"type": "static", "property": "scale"}]})",
      R"({"type": "transform", "transforms": [{"property": "scale", "value": 1}]})",
  };
  for (const char* config : configs) {
    SCOPED_TRACE(config);
    LogCapture log;
    EXPECT_FALSE(Make(1, config));
    EXPECT_EQ(log.Count("Bad config for animated node with tag 1: "), 1u);
  }
}

// Shows the root's counterpart in a plain host node while attached.
class AnimatedViewHostPoint : public qx::react::ShadowRootAttachmentPoint {
 public:
  ~AnimatedViewHostPoint() override { DetachRootView(); }

 protected:
  void OnRootViewAttached(qx::react::ShadowRootView*, CQXSceneNode* counterpart) override {
    counterpart->SetSize(glm::vec3(1000.0f, 500.0f, 0.0f));
    m_host.AddChild(std::unique_ptr<CQXSceneNode>(counterpart), 0);
  }
  void OnRootViewDetached(qx::react::ShadowRootView*, CQXSceneNode* counterpart) override {
    (void)m_host.RemoveChild(counterpart).release();
  }

 private:
  CQXSceneNode m_host;
};

class AnimatedViewBridge : public RecordingBridge {
 public:
  const std::vector<qx::react::NativeModuleBase*>* GetNativeModules() override { return &modules; }
  std::vector<qx::react::NativeModuleBase*> modules;
};

// "RCTView"s made by a shadow tree in a started application, reached by the nodes manager of a
// bridge whose modules hold the UI manager.
class AnimatedViewNodeTreeTest : public ShadowViewAppFixture {
 protected:
  void SetUp() override {
    ShadowViewAppFixture::SetUp();
    tree = std::make_unique<qx::react::ShadowTree>(&viewBridge, &point);
    viewBridge.tree = tree.get();
    uiManager.SetShadowTree(tree.get());
    tree->SetShadowClassNames({{"RCTView", "ShadowView"}});
    viewBridge.modules = {&uiManager};
    tree->CreateView(2, CQXString("RCTView"), 1, Value::makeObject({{"width", 100}, {"height", 40}}));
    tree->SetChildren(1, {2});
    tree->CalculateLayout();
  }
  void TearDown() override {
    nodes.reset();
    viewBridge.tree = nullptr;
    tree.reset();
    ProcessEvents();
    ShadowViewAppFixture::TearDown();
  }
  CQXSceneNode* Counterpart(uint64_t tag) {
    qx::react::ReactComponent* node = tree->GetShadowRegistry().Get(tag);
    return node != nullptr ? node->GetCounterpart() : nullptr;
  }

  AnimatedViewBridge viewBridge;
  AnimatedViewHostPoint point;
  std::unique_ptr<qx::react::ShadowTree> tree;
  qx::react::UIManagerModule::ViewModuleRegistry registry;
  qx::react::UIManagerModule uiManager{&registry};
  std::unique_ptr<qx::react::NativeAnimatedNodesManager> nodes =
      std::make_unique<qx::react::NativeAnimatedNodesManager>(&viewBridge);
};

TEST_F(AnimatedViewNodeTreeTest, PropsReachTheEngineNode) {
  CQXSceneNode* view = Counterpart(2);
  ASSERT_NE(view, nullptr);
  ASSERT_FLOAT_EQ(view->GetOpacity(), 1.0f);
  nodes->CreateAnimatedNode(3, qx::dyn::parseJson(R"({"type": "value", "value": 0.25, "offset": 0})"));
  nodes->CreateAnimatedNode(4, qx::dyn::parseJson(R"({"type": "style", "style": {"opacity": 3}})"));
  nodes->CreateAnimatedNode(5, qx::dyn::parseJson(R"({"type": "props", "props": {"style": 4}})"));
  qx::react::AnimatedNode& props = *nodes->GetNode(5);
  props.ConnectToView(2);
  props.Update();
  EXPECT_FLOAT_EQ(view->GetOpacity(), 0.25f);
  // Restoring the defaults gives the view its own opacity back.
  props.RestoreDefaultValues();
  EXPECT_FLOAT_EQ(view->GetOpacity(), 1.0f);
  // A view tag without a shadow view is skipped.
  props.ConnectToView(77);
  props.Update();
  EXPECT_FLOAT_EQ(view->GetOpacity(), 1.0f);
}

}  // namespace
}  // namespace qxtest

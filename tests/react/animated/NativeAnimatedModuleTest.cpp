// The "NativeAnimatedModule" module called the way JavaScript calls it: its face (methods, event,
// no constants), argument conversion on the way to the nodes manager, and each instance's own
// manager, made with its bridge and gone with it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AnimatedNodesManagerTestSupport.h"
#include "signal/time/QxTime.h"

namespace qxtest {
namespace {

using qx::react::NativeAnimatedModule;

class NativeAnimatedModuleTest : public ::testing::Test {
 protected:
  NativeAnimatedModuleTest() {
    dispatcher.Initialize(&bridge);
    bridge.modules.push_back(&dispatcher);
  }
  std::unique_ptr<NativeAnimatedModule> MakeModule(AnimatedTestBridge& on) {
    auto module = std::make_unique<NativeAnimatedModule>();
    module->Initialize(&on);
    on.modules.push_back(module.get());
    return module;
  }
  static void Call(NativeAnimatedModule& module, const std::string& method, const std::string& jsonArguments) {
    module.CallMethod(method, AnimatedJson(jsonArguments));
  }

  MainLoop loop;
  AnimatedTestBridge bridge;
  qx::react::EventDispatcherModule dispatcher;
};

TEST_F(NativeAnimatedModuleTest, OffersSixteenMethodsOneEventAndNoConstants) {
  std::unique_ptr<NativeAnimatedModule> module = MakeModule(bridge);
  EXPECT_EQ(module->moduleName(), "NativeAnimatedModule");
  EXPECT_TRUE(module->exportedConstants().empty());
  std::vector<std::string> names;
  for (const auto& method : module->exportedMethods()) names.push_back(method.name);
  // The sixteen in their fixed order (their method ids), then the event emitter's two.
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "createAnimatedNode", "connectAnimatedNodeToView", "disconnectAnimatedNodeFromView",
                "connectAnimatedNodes", "disconnectAnimatedNodes", "startAnimatingNode", "stopAnimation",
                "dropAnimatedNode", "setAnimatedNodeValue", "setAnimatedNodeOffset", "flattenAnimatedNodeOffset",
                "extractAnimatedNodeOffset", "startListeningToAnimatedNodeValue", "stopListeningToAnimatedNodeValue",
                "addAnimatedEventToView", "removeAnimatedEventFromView", "addListener", "removeListeners"}));
  EXPECT_TRUE(module->IsSupportedEvent("onAnimatedValueUpdate"));
  module->EmitAnimatedValueUpdate(AnimatedJson(R"({"tag":3,"value":1.5})"));
  EXPECT_EQ(bridge.jsCalls,
            std::vector<std::string>{R"(RCTDeviceEventEmitter.emit ["onAnimatedValueUpdate",{"tag":3,"value":1.5}])"});
}

TEST_F(NativeAnimatedModuleTest, ArgumentsReachTheManagerConvertedCallbackFirst) {
  std::unique_ptr<NativeAnimatedModule> module = MakeModule(bridge);
  qx::react::NativeAnimatedNodesManager& manager = *module->GetNodesManager();
  Call(*module, "createAnimatedNode", R"([1,{"type":"value","value":0,"offset":0}])");
  Call(*module, "setAnimatedNodeValue", "[1,0.1]");
  Call(*module, "setAnimatedNodeOffset", "[1,2]");
  const auto node = manager.GetValueNode(1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetRawValue(), static_cast<double>(0.1f));
  EXPECT_EQ(node->GetOffset(), 2.0);
  Call(*module, "flattenAnimatedNodeOffset", "[1]");
  EXPECT_EQ(node->GetRawValue(), static_cast<double>(0.1f) + 2.0);

  // JavaScript's (animationId, nodeTag, config, endCallback): the callback answers through the bridge.
  Call(*module, "startAnimatingNode", R"([7,1,{"type":"frames","frames":[0,1],"toValue":10},41])");
  Call(*module, "stopAnimation", "[7]");
  EXPECT_EQ(bridge.callbacks, (std::vector<std::pair<uint64_t, std::string>>{{41, R"([{"finished":false}])"}}));
}

TEST_F(NativeAnimatedModuleTest, EachInstanceRunsItsOwnBridgesGraphAndTakesItWhenItGoes) {
  CQXTime& clock = QxGetFrameworkTime();
  const uint64_t listeners = clock.GetUpdateListenerCount();
  AnimatedTestBridge otherBridge;
  std::unique_ptr<NativeAnimatedModule> first = MakeModule(bridge);
  std::unique_ptr<NativeAnimatedModule> second = MakeModule(otherBridge);
  // A manager is on the clock only while it has work, such as a new node to update.
  EXPECT_EQ(clock.GetUpdateListenerCount(), listeners);
  ASSERT_NE(first->GetNodesManager(), second->GetNodesManager());

  Call(*first, "createAnimatedNode", R"([1,{"type":"value","value":5,"offset":0}])");
  Call(*first, "addAnimatedEventToView", R"([3,"onScroll",{"animatedValueTag":1,"nativeEventPath":["y"]}])");
  ASSERT_EQ(dispatcher.GetListeners().size(), 1u);
  {
    LogCapture log;
    EXPECT_EQ(second->GetNodesManager()->GetNode(1), nullptr);
  }
  Call(*second, "createAnimatedNode", R"([1,{"type":"value","value":6,"offset":0}])");
  EXPECT_EQ(first->GetNodesManager()->GetValueNode(1)->GetRawValue(), 5.0);
  EXPECT_EQ(clock.GetUpdateListenerCount(), listeners + 2);

  // The first goes with its manager: off the clock and out of its bridge's event dispatcher.
  bridge.modules.pop_back();
  first.reset();
  EXPECT_EQ(clock.GetUpdateListenerCount(), listeners + 1);
  EXPECT_TRUE(dispatcher.GetListeners().empty());
  Call(*second, "setAnimatedNodeValue", "[1,7]");
  EXPECT_EQ(second->GetNodesManager()->GetValueNode(1)->GetRawValue(), 7.0);
  second.reset();
  EXPECT_EQ(clock.GetUpdateListenerCount(), listeners);
}

}  // namespace
}  // namespace qxtest

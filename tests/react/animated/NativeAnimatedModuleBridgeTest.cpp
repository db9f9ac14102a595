// "NativeAnimatedModule" on the running bridge, driven by a hand-written bundle: a value node
// animated by "frames" through an interpolation into a view's opacity, its value events and end
// callback back in JavaScript, and bad calls logged without disturbing the running animation.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../bridge/ReactHostTestSupport.h"
#include "scene/node/QxSceneNode.h"

namespace {

// Everything the bundle learns goes to the log under "JavaScript", one line each.
const char* const kAnimatedBundleBody = R"JS(
  function say(text) { global.nativeLoggingHook(text, 0); }
  var pending = {};
  var nextCallbackId = 1;
  function callback(name) { pending[nextCallbackId] = name; return nextCallbackId++; }
  global.__fbBatchedBridge.invokeCallbackAndReturnFlushedQueue = function (id, args) {
    say(pending[id] + ' ' + JSON.stringify(args));
    return takeQueue();
  };
  callable.RCTDeviceEventEmitter = {
    emit: function (name, payload) { say('emit ' + name + ' ' + JSON.stringify(payload)); },
  };
  callable.AppRegistry = {
    runApplication: function () {
      var ui = global.nativeModuleProxy.UIManager;
      var animated = global.nativeModuleProxy.NativeAnimatedModule;
      ui.createView(2, 'RCTView', 1, {width: 200, height: 200, backgroundColor: 0xffffffff});
      ui.setChildren(1, [2]);
      animated.createAnimatedNode(10, {type: 'value', value: 0, offset: 0});
      animated.createAnimatedNode(11, {type: 'interpolation', inputRange: [0, 100], outputRange: [1, 0]});
      animated.createAnimatedNode(12, {type: 'props', props: {opacity: 11}});
      animated.connectAnimatedNodes(10, 11);
      animated.connectAnimatedNodes(11, 12);
      animated.connectAnimatedNodeToView(12, 2);
      animated.startListeningToAnimatedNodeValue(10);
      animated.createAnimatedNode(13, {type: 'sine'});
      animated.startAnimatingNode(8, 10, {type: 'spring', toValue: 1}, callback('bad'));
      animated.startAnimatingNode(7, 10, {type: 'frames', frames: [0, 0.25, 0.5, 0.75, 1], toValue: 100},
                                  callback('end'));
      animated.createAnimatedNode(14, {type: 'interpolation', inputRange: [0], outputRange: [1]});
    },
  };
)JS";

class NativeAnimatedModuleOnTheBridge : public qxtest::ReactScreenHostTest {
 protected:
  void SetUp() override {
    qxtest::ReactScreenHostTest::SetUp();
    StageScreen(kAnimatedBundleBody);
    controller->Start();
  }
  std::vector<std::string> Said() const {
    std::vector<std::string> lines;
    for (const qxtest::CapturedLine& line : log.Lines()) {
      if (line.tag != "JavaScript") continue;
      lines.push_back(line.message.substr(line.message.find(": ") + 2));
    }
    return lines;
  }
  std::vector<std::string> FailureReports() const override { return Said(); }
  bool HasSaid(const std::string& text) const {
    for (const std::string& line : Said()) {
      if (line == text) return true;
    }
    return false;
  }
};

TEST_F(NativeAnimatedModuleOnTheBridge, AFramesAnimationFadesAViewReportsItsValuesAndEndsInJavaScript) {
  ASSERT_TRUE(PumpUntil([&] { return HasSaid(R"(end [{"finished":true}])"); }));
  // The last frame's value reached JavaScript and the view, without JavaScript in between.
  EXPECT_TRUE(HasSaid(R"(emit onAnimatedValueUpdate {"tag":10,"value":100})"));
  ASSERT_NE(Counterpart(2), nullptr);
  EXPECT_EQ(Counterpart(2)->GetOpacity(), 0.0f);
  // The bad calls were logged; the bad animation never answers.
  EXPECT_TRUE(log.Contains("Assertion failed: Unsupported node type: sine."));
  EXPECT_TRUE(log.Contains("Bad config for animation with id 8"));
  EXPECT_TRUE(log.Contains("Bad config for animated node with tag 14"));
  for (const std::string& line : Said()) EXPECT_EQ(line.rfind("bad ", 0), std::string::npos) << line;
}

}  // namespace

// Engine events on the React screen of a started application reach a hand-written application
// bundle: the bridge listens on the React root view, maps each event's node to its shadow view,
// turns focus changes and pointer presses into React events, queues them with the direct events
// nodes raise ("onLayout"), and delivers the queue at the end of each bridge update. The bundle
// hands every event it receives to the native probe module "EventsProbe".

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "QxBatchedBridgeScript.h"
#include "ReactHostTestSupport.h"
#include "app/QxApp.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeView.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "component/ReactComponent.h"
#include "component/events/EventDispatcherModule.h"
#include "dynamic/QxDynJson.h"
#include "modules/core/NativeModule.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowTree.h"
#include "signal/event/QxInputEvent.h"
#include "signal/signal/QxSignalHandler.h"
#include "support/QxLogCapture.h"

namespace {

// What JavaScript received, as JSON texts of [kind, ...arguments], in arrival order.
std::vector<std::string>& ReactEventsReceived() {
  static std::vector<std::string> received;
  return received;
}

class ReactEventsProbe : public qx::react::NativeModule<ReactEventsProbe>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "EventsProbe";
    return NAME;
  }
  // A lone value parameter takes the whole argument list: here the one array JavaScript gave.
  virtual void record(const qx::dyn::Value& arguments) {
    ReactEventsReceived().push_back(qx::dyn::toJson(arguments.size() == 1 ? arguments[0] : arguments));
  }
};

QX_REACT_METHOD(ReactEventsProbe, record);

// Views 2 (a row on the root), 3 and 4 (focusable, 300 × 200 each, side by side in 2). The step
// "widen" makes 4 wider, which moves nothing else.
const char* const kReactEventsBundleBody = R"JS(
  function probe() { return global.nativeModuleProxy.EventsProbe; }
  callable.RCTEventEmitter = {
    receiveEvent: function (tag, name, payload) { probe().record(['event', tag, name, payload]); },
    receiveTouches: function (name, touches, changed) {
      probe().record(['touches', name, touches[0].target, changed]);
    },
  };
  var steps = {
    widen: function (ui) { ui.updateView(4, 'RCTView', {width: 500}); },
  };
  callable.EventsTest = { run: function (name) { steps[name](global.nativeModuleProxy.UIManager); } };
  callable.AppRegistry = {
    runApplication: function () {
      var ui = global.nativeModuleProxy.UIManager;
      ui.createView(2, 'RCTView', 1, {flexDirection: 'row', height: 400});
      ui.createView(3, 'RCTView', 1, {width: 300, height: 200, focusable: true, onLayout: true});
      ui.createView(4, 'RCTView', 1, {width: 300, height: 200, focusable: true, onLayout: true});
      ui.setChildren(2, [3, 4]);
      ui.setChildren(1, [2]);
    },
  };
)JS";

class BridgeEventsTest : public qxtest::ReactScreenHostTest {
 protected:
  void SetUp() override {
    qxtest::ReactScreenHostTest::SetUp();
    ReactEventsReceived().clear();
    StageScreen(kReactEventsBundleBody);
    controller->GetBridge()->AddModule<ReactEventsProbe>();
  }
  std::vector<std::string> FailureReports() const override { return ReactEventsReceived(); }

  qx::react::ReactBridge& Bridge() const { return *controller->GetBridge(); }
  size_t Count(const std::string& json) const {
    size_t count = 0;
    for (const std::string& line : ReactEventsReceived()) count += line == json ? 1 : 0;
    return count;
  }
  size_t LayoutsOf(uint64_t tag) const {
    const std::string prefix = "[\"event\"," + std::to_string(tag) + ",\"onLayout\"";
    size_t count = 0;
    for (const std::string& line : ReactEventsReceived()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
  // Starts the bridge and waits until the views of the bundle are laid out and JavaScript heard it.
  void StartAndMount() {
    controller->Start();
    ASSERT_TRUE(PumpUntil([&] { return LayoutsOf(3) == 1 && LayoutsOf(4) == 1; }));
  }
  // A few more update passes, for events that should not come.
  void Settle() {
    for (int pass = 0; pass < 20; ++pass) app->Update(true, true);
  }
  bool Press(CQXEvent::Type type, CQXSceneNode* target, int32_t x, int32_t y) {
    CQXActionEvent event(type);
    event.x = x;
    event.y = y;
    event.SetTarget(target);
    return Bridge().HandleEvent(nullptr, &event);
  }
};

TEST_F(BridgeEventsTest, FocusMovingBetweenViewsReachesJavaScriptAsBlurThenFocus) {
  StartAndMount();
  ASSERT_NE(Bridge().GetEventDispatcher(), nullptr);
  Bridge().GetShadowTree()->Focus(3);
  ASSERT_TRUE(PumpUntil([&] { return Count(R"(["event",3,"topFocus",null])") == 1; }));
  Bridge().GetShadowTree()->Focus(4);
  ASSERT_TRUE(PumpUntil([&] { return Count(R"(["event",4,"topFocus",null])") == 1; }));
  Settle();

  std::vector<std::string> focusEvents;
  for (const std::string& line : ReactEventsReceived()) {
    if (line.find("\"top") != std::string::npos) focusEvents.push_back(line);
  }
  EXPECT_EQ(focusEvents, (std::vector<std::string>{R"(["event",3,"topFocus",null])", R"(["event",3,"topBlur",null])",
                                                   R"(["event",4,"topFocus",null])"}));
}

TEST_F(BridgeEventsTest, ArrowKeysMoveTheFocusAmongTheFocusableViews) {
  StartAndMount();
  const auto press = [&](CQXKeyEvent::KeyCode code) {
    CQXKeyEvent key(CQXEvent::KeyDown);
    key.m_eKeyCode = code;
    ASSERT_TRUE(QxPostKeyPress(std::make_unique<CQXKeyEvent>(key)));
  };
  press(CQXKeyEvent::ArrowRight);
  ASSERT_TRUE(PumpUntil([&] { return Count(R"(["event",3,"topFocus",null])") == 1; }));
  press(CQXKeyEvent::ArrowRight);
  ASSERT_TRUE(PumpUntil([&] { return Count(R"(["event",4,"topFocus",null])") == 1; }));
  EXPECT_EQ(Count(R"(["event",3,"topBlur",null])"), 1u);
}

TEST_F(BridgeEventsTest, AnEventHandledAfterTheBridgesUpdateMakesThePassDrawSoThatAnotherPassDeliversIt) {
  StartAndMount();
  // Idle: a pass without a change draws nothing, and the frame loop then runs no further pass.
  ASSERT_TRUE(PumpUntil([&] { return !app->Update(false, true); }));

  // The focus change is an engine event, handled in the pass's event processing after the bridge's
  // Update: the pass draws, which brings the next pass.
  Bridge().GetShadowTree()->Focus(3);
  EXPECT_TRUE(app->Update(false, true));
  EXPECT_EQ(Bridge().GetEventDispatcher()->GetQueuedEventCount(), 1u);
  app->Update(false, true);
  EXPECT_EQ(Bridge().GetEventDispatcher()->GetQueuedEventCount(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return Count(R"(["event",3,"topFocus",null])") == 1; }));
}

TEST_F(BridgeEventsTest, OnLayoutArrivesOncePerViewAndAgainOnlyForAViewWhoseFrameChanged) {
  StartAndMount();
  Settle();
  EXPECT_EQ(LayoutsOf(3), 1u);
  EXPECT_EQ(LayoutsOf(4), 1u);
  EXPECT_EQ(Count(R"(["event",4,"onLayout",{"layout":{"x":300,"y":0,"width":300,"height":200}}])"), 1u);

  Bridge().CallJSFunction("EventsTest", "run", qx::dyn::Value::makeArray("widen"));
  ASSERT_TRUE(PumpUntil([&] { return LayoutsOf(4) == 2; }));
  Settle();
  EXPECT_EQ(LayoutsOf(3), 1u);
  EXPECT_EQ(LayoutsOf(4), 2u);
  EXPECT_EQ(Count(R"(["event",4,"onLayout",{"layout":{"x":300,"y":0,"width":500,"height":200}}])"), 1u);
}

TEST_F(BridgeEventsTest, APressOnAViewIsATouchOfThatViewAndOtherEventsAreLeftAlone) {
  CQXSceneNode stranger;
  EXPECT_FALSE(Press(CQXEvent::ActionDown, &stranger, 10, 10));  // before the script ran

  StartAndMount();
  CQXSceneNode* view = Counterpart(3);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(Press(CQXEvent::ActionDown, &stranger, 10, 10));  // not a React node
  CQXKeyEvent key(CQXEvent::KeyDown);
  key.SetTarget(view);
  EXPECT_FALSE(Bridge().HandleEvent(nullptr, &key));

  EXPECT_TRUE(Press(CQXEvent::ActionDown, view, 40, 50));
  EXPECT_TRUE(Press(CQXEvent::ActionUp, Counterpart(4), 400, 50));
  ASSERT_TRUE(PumpUntil([&] { return Count(R"(["touches","topTouchEnd",3,[0]])") == 1; }));
  EXPECT_EQ(Count(R"(["touches","topTouchStart",3,[0]])"), 1u);
}

}  // namespace

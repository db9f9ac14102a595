// A hand-written application bundle on the real bridge (JavaScriptCore, the inline loader) builds a
// "Composition" over the react_refs fixture with a "ViewRef", a "QxPushButtonView" and a
// "TimelineRef" under it, plays and seeks the timeline through "TimelineManager" and the UI
// manager's commands, and hands every event it receives to the native probe module
// "CompositionProbe". The bridge has no root view, so its error report goes to the log (ERROR,
// "qx::react::ReactBridge"), one line per reported line.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ComponentsTestSupport.h"
#include "QxBatchedBridgeScript.h"
#include "animation/QxAbstractTimeline.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeViewController.h"
#include "dynamic/QxDynJson.h"
#include "modules/core/NativeModule.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowTimelineRef.h"
#include "shadow/ShadowTree.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"
#include "view/button/QxPushButtonView.h"

namespace qxtest {
namespace {

// What JavaScript received, as JSON texts of [tag, name, payload], in arrival order.
std::vector<std::string>& CompositionEventsReceived() {
  // Shared by the probe module and the tests and kept for the life of the process, so SetUp
  // empties it before each test.
  static std::vector<std::string> received;
  return received;
}

// Receives what the script's event emitter passes on and stores it as text. The tests read only
// this list, so an event counts once it has made the whole way through JavaScript.
class CompositionProbeModule : public qx::react::NativeModule<CompositionProbeModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "CompositionProbe";
    return NAME;
  }
  virtual void record(const qx::dyn::Value& arguments) {
    // The script sends one array, which is unwrapped here: [[4,"onPress",{}]] is stored as
    // [4,"onPress",{}]. Layout events are kept too, so tests that compare sequences must filter
    // them.
    CompositionEventsReceived().push_back(qx::dyn::toJson(arguments.size() == 1 ? arguments[0] : arguments));
  }
};

QX_REACT_METHOD(CompositionProbeModule, record);

// 2: the composition, loaded only once its children are in place; 3: "Panel" with props that wait
// for the binding; 4: the push button "Button"; 6: the timeline of the marker "Intro" (400 ms moving
// "Panel" from x 40 to 240); 5, added by a step: a reference to a layer that does not exist.
const char* const kCompositionBundleBody = R"JS(
  function probe() { return global.nativeModuleProxy.CompositionProbe; }
  callable.RCTEventEmitter = {
    receiveEvent: function (tag, name, payload) { probe().record([tag, name, payload]); },
    receiveTouches: function () {},
  };
  var steps = {
    play: function () { global.nativeModuleProxy.TimelineManager.play(6); },
    seek: function (ui) { ui.dispatchViewManagerCommand(6, 5, [0.25]); },
    missing: function (ui) {
      ui.createView(5, 'ViewRef', 1, {name: 'Missing'});
      ui.manageChildren(2, null, null, [5], [2], null);
    },
  };
  callable.CompositionTest = { run: function (name) { steps[name](global.nativeModuleProxy.UIManager); } };
  callable.AppRegistry = {
    runApplication: function () {
      var ui = global.nativeModuleProxy.UIManager;
      ui.createView(2, 'Composition', 1, {});
      ui.createView(3, 'ViewRef', 1, {name: 'Panel', opacity: 0.5});
      ui.createView(4, 'QxPushButtonView', 1, {name: 'Button', title: 'Go'});
      ui.createView(6, 'TimelineRef', 1, {name: 'Intro'});
      ui.setChildren(2, [3, 4, 6]);
      ui.setChildren(1, [2]);
      ui.updateView(2, 'Composition', {source: 'react_refs'});
    },
  };
)JS";

// Runs the script above on a real bridge over the react_refs fixture. Tests begin with
// StartAndMount, then trigger one of the script's named steps or act on the scene, and pump the
// application until the result shows.
class ReactComposition : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    // The composition is installed before the script can run, because the script asks for it by
    // name while starting up.
    InstallReactRefs();
    CompositionEventsReceived().clear();
    controller = std::make_unique<CQXReactNativeViewController>();
    controller->Init(
        nullptr, std::make_unique<qx::react::JsBundleLoaderInlineString>(
                     std::make_unique<facebook::react::JSBigStdString>(QxBatchedBridgeScript(kCompositionBundleBody))));
    // Added between Init, which makes the bridge usable, and Start, after which the script calls
    // the module.
    controller->GetBridge()->AddModule<CompositionProbeModule>();
  }
  void TearDown() override {
    // The events and the log are printed while both are still complete, before the controller is
    // taken down.
    if (HasFailure()) {
      for (const std::string& line : CompositionEventsReceived())
        std::fprintf(stderr, "  received: %s\n", line.c_str());
      for (const CapturedLine& line : log.Lines()) {
        std::fprintf(stderr, "  log: %s: %s\n", line.tag.c_str(), line.message.c_str());
      }
    }
    // The controller is destroyed before the scene it works on, and calls still deferred are
    // cleared so that they do not run in a later test.
    controller.reset();
    qx::react::NativeModuleBase::ClearDeferredCalls();
    ComponentsScene::TearDown();
  }

  qx::react::ReactBridge& Bridge() const { return *controller->GetBridge(); }
  // Gives null while there is no shadow tree or no component of this tag yet, so it can be used in
  // a condition that is polled.
  qx::react::ReactComponent* Node(uint64_t tag) const {
    qx::react::ShadowTree* tree = Bridge().GetShadowTree();
    return tree != nullptr ? tree->GetShadowRegistry().Get(tag) : nullptr;
  }
  // Compares the whole text, so the payload and its key order have to match exactly.
  bool Received(const std::string& json) const {
    for (const std::string& line : CompositionEventsReceived()) {
      if (line == json) return true;
    }
    return false;
  }
  bool PumpUntil(const std::function<bool()>& done) { return PumpReactHostApp(*app, done); }
  // Waits for the load report of tag 6, the last child to bind, so the composition and its
  // references 3, 4 and 6 are ready afterwards. The function returns void because ASSERT_TRUE
  // requires it.
  void StartAndMount() {
    controller->Start();
    ASSERT_TRUE(PumpUntil([&] { return Received(R"([6,"onCompositionDidLoad",{}])"); }));
  }
  std::vector<std::string> BridgeErrors() const { return ErrorsOf(log, "qx::react::ReactBridge"); }

  // Declared before the controller, so it already captures during SetUp and is destroyed after the
  // controller.
  LogCapture log;
  std::unique_ptr<CQXReactNativeViewController> controller;
};

// Checks the order of the reports, then the bound nodes themselves. An opacity given before there
// was a node must have reached it.
TEST_F(ReactComposition, TheCompositionReportsItsMarkersAndTheReferencesBindWithTheirWaitingProps) {
  StartAndMount();
  std::vector<std::string> events;
  for (const std::string& line : CompositionEventsReceived()) {
    // Layout events are left out, so the comparison covers only the reports about loading and
    // binding.
    if (line.find("\"onLayout\"") == std::string::npos) events.push_back(line);
  }
  // The composition reports its markers first, then the children follow in the order of
  // setChildren: 3, 4, 6. The timeline reference sends only the load report, with an empty
  // payload.
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"([2,"onTimelinesLoaded",{"timelines":["Intro","Outro"]}])",
                        R"([3,"onTimelinesLoaded",{"timelines":[]}])",
                        R"([3,"onCompositionDidLoad",{"tag":3}])",
                        R"([4,"onTimelinesLoaded",{"timelines":["Press","Release"]}])",
                        R"([4,"onCompositionDidLoad",{"tag":4}])",
                        R"([6,"onCompositionDidLoad",{}])",
                    }));
  CQXSceneNode* panel = Node(3)->GetCounterpart();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetName().GetStdString(), "Panel");
  EXPECT_FLOAT_EQ(panel->GetOpacity(), 0.5f);
  auto* button = QxRuntimeCast<CQXPushButtonView>(Node(4)->GetCounterpart());
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(BridgeErrors().empty());
}

// Plays the timeline through the module and then seeks it through a view command, checking the
// events of the first and the panel's position after the second.
TEST_F(ReactComposition, TheTimelineManagerPlaysTheMarkersTimelineAndCommandFiveSeeksIt) {
  StartAndMount();
  auto* timelineRef = dynamic_cast<qx::react::ShadowTimelineRef*>(Node(6));
  ASSERT_NE(timelineRef, nullptr);
  CQXAbstractTimeline* timeline = timelineRef->GetTimeline();
  ASSERT_NE(timeline, nullptr);
  // Keeps the events of tag 6 apart from its load report. The prefix includes the comma, so a tag
  // such as 60 would not match.
  const auto timelineEvents = [] {
    std::vector<std::string> events;
    for (const std::string& line : CompositionEventsReceived()) {
      if (line.rfind("[6,", 0) == 0 && line.find("onCompositionDidLoad") == std::string::npos) events.push_back(line);
    }
    return events;
  };

  Bridge().CallJSFunction("CompositionTest", "run", qx::dyn::Value::makeArray("play"));
  // Waits for at least four events, because more may have arrived by the time the condition is
  // checked; only the first four are compared. This also makes the iterator range below valid.
  ASSERT_TRUE(PumpUntil([&] { return timelineEvents().size() >= 4; }));
  const std::vector<std::string> events = timelineEvents();
  const std::vector<std::string> started(events.begin(), events.begin() + 4);
  EXPECT_EQ(started, (std::vector<std::string>{R"([6,"onPlayForward",{}])", R"([6,"onPlay",{}])",
                                               R"([6,"onStartedForward",{}])", R"([6,"onStarted",{}])"}));
  // The seek must wait until playing has stopped, since a running timeline would move on from the
  // position it was set to.
  ASSERT_TRUE(PumpUntil([&] { return !timeline->IsRunning(); }));

  // Command 5 of the timeline reference's manager is "seek": a quarter of "Intro" puts the panel a
  // quarter of the way from 40 to 240.
  Bridge().CallJSFunction("CompositionTest", "run", qx::dyn::Value::makeArray("seek"));
  // The exact comparison works because 0.25 can be represented in binary without rounding.
  ASSERT_TRUE(PumpUntil([&] { return timeline->GetPercentage() == 0.25f; }));
  // The panel moves 200 from 40 to 240, and a quarter of that is 50, so x is 90.
  EXPECT_FLOAT_EQ(Node(3)->GetCounterpart()->GetPosition().x, 90.0f);
}

// Presses the bound button on the native side and waits for the event to come back from
// JavaScript.
TEST_F(ReactComposition, APressedButtonRaisesOnPress) {
  StartAndMount();
  auto* button = QxRuntimeCast<CQXPushButtonView>(Node(4)->GetCounterpart());
  ASSERT_NE(button, nullptr);
  // The press consists of both events in this order, down and then up, sent to the same button.
  for (CQXEvent::Type type : {CQXEvent::ActionDown, CQXEvent::ActionUp}) {
    CQXActionEvent event(type);
    // The event is handed directly to the button without a dispatch that would set its phase, so
    // the phase is set by hand.
    event.SetPhase(CQXEvent::AtTarget);
    button->HandleEvent(CQXEventDispatcher::GetDefaultDispatcher(), &event);
  }
  ASSERT_TRUE(PumpUntil([&] { return Received(R"([4,"onPress",{}])"); }));
}

// Adds a reference whose name matches no layer and checks that the error appears once, as two log
// lines, and that no node is bound.
TEST_F(ReactComposition, AMissingNameGivesExactlyTheTwoReportedLines) {
  StartAndMount();
  Bridge().CallJSFunction("CompositionTest", "run", qx::dyn::Value::makeArray("missing"));
  // An unbound reference sends no load report to wait for, so the condition looks at the shadow
  // tree until the component exists and has a parent.
  ASSERT_TRUE(PumpUntil([&] { return Node(5) != nullptr && Node(5)->GetParent() != nullptr; }));
  // Further updates give a repeated or additional error the chance to appear, as the comparison
  // below allows exactly two lines.
  for (int pass = 0; pass < 10; ++pass) app->Update(true, true);
  EXPECT_EQ(
      BridgeErrors(),
      (std::vector<std::string>{
          "ViewRef with name 'Missing' was not found in parent ref 'react_refs'!",
          "Make sure the ViewRef's 'name' prop exists as a layer in After Effects and is a " "descendant of the parent ref.",
      }));
  EXPECT_EQ(Node(5)->GetCounterpart(), nullptr);
}

}  // namespace
}  // namespace qxtest

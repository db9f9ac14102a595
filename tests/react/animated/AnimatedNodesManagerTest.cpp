// The animated nodes manager without views: starting, retargeting, stopping and ending animations
// with their end callbacks, look-ups and malformed input, and view events bound to value nodes
// through the event dispatcher.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AnimatedNodesManagerTestSupport.h"
#include "component/ReactComponent.h"
#include "component/events/Event.h"

namespace qxtest {
namespace {

using qx::react::NativeAnimatedNodesManager;

constexpr const char* kValueNodeJson = R"({"type":"value","value":0,"offset":0})";
constexpr const char* kFramesToHundred = R"({"type":"frames","frames":[0,0.5,1],"toValue":100})";

class AnimatedNodesManagerTest : public ::testing::Test {
 protected:
  AnimatedNodesManagerTest() {
    dispatcher->Initialize(&bridge);
    bridge.modules.push_back(dispatcher.get());
  }

  double Value(uint64_t tag) { return manager->GetValueNode(tag)->GetRawValue(); }
  void Frame(uint64_t delta = 16667) { manager->OnFrameUpdate(delta); }
  qx::react::ReactComponent* Target(uint64_t tag) {
    return m_targets.emplace_back(MakeEventTarget(targetBridge, tag)).get();
  }
  void Dispatch(qx::react::ReactComponent* target, const std::string& name, const std::string& payload) {
    dispatcher->DispatchEvent(
        std::make_unique<qx::react::InputEvent>(target, std::string(name), AnimatedJson(payload)));
    dispatcher->DispatchQueuedEvents();
  }

  AnimatedTestBridge bridge;
  RecordingBridge targetBridge;
  std::unique_ptr<qx::react::EventDispatcherModule> dispatcher = std::make_unique<qx::react::EventDispatcherModule>();
  std::unique_ptr<NativeAnimatedNodesManager> manager = std::make_unique<NativeAnimatedNodesManager>(&bridge);
  AnimatedEndJournal ends;

 private:
  std::vector<std::unique_ptr<qx::react::ReactComponent>> m_targets;
};

TEST_F(AnimatedNodesManagerTest, AnimationsEndThroughTheirCallbacksOnceWhicheverWayTheyEnd) {
  manager->CreateAnimatedNode(1, AnimatedJson(kValueNodeJson));
  manager->CreateAnimatedNode(2, AnimatedJson(kValueNodeJson));

  // Finished in a frame: called after the frame that wrote the last value.
  manager->StartAnimatingNode(ends.Callback("a"), 10, 1, AnimatedJson(kFramesToHundred));
  Frame();
  Frame();
  EXPECT_EQ(Value(1), 50.0);
  Frame();
  EXPECT_EQ(Value(1), 100.0);
  EXPECT_TRUE(ends.entries.empty());
  Frame();
  EXPECT_EQ(ends.Take(), std::vector<std::string>{R"(a [{"finished":true}])"});

  // Stopped: at once; an id that is not running is ignored.
  manager->StartAnimatingNode(ends.Callback("b"), 11, 2, AnimatedJson(kFramesToHundred));
  manager->StopAnimation(99);
  EXPECT_TRUE(ends.entries.empty());
  manager->StopAnimation(11);
  EXPECT_EQ(ends.Take(), std::vector<std::string>{R"(b [{"finished":false}])"});
  manager->StopAnimation(11);
  Frame();
  EXPECT_TRUE(ends.entries.empty());

  // A value set by JavaScript ends every animation of the node, then holds.
  manager->StartAnimatingNode(ends.Callback("c"), 12, 2, AnimatedJson(kFramesToHundred));
  manager->StartAnimatingNode(ends.Callback("d"), 13, 2,
                              AnimatedJson(R"({"type":"decay","velocity":1,"deceleration":0.998})"));
  manager->StartAnimatingNode(ends.Callback("other"), 14, 1, AnimatedJson(kFramesToHundred));
  Frame();
  manager->SetAnimatedNodeValue(2, 7.5f);
  std::vector<std::string> stopped = ends.Take();
  std::sort(stopped.begin(), stopped.end());
  EXPECT_EQ(stopped, (std::vector<std::string>{R"(c [{"finished":false}])", R"(d [{"finished":false}])"}));
  Frame();
  EXPECT_EQ(Value(2), 7.5);
  EXPECT_TRUE(ends.entries.empty());

  // Going with the manager: no callback.
  manager.reset();
  EXPECT_TRUE(ends.entries.empty());
}

TEST_F(AnimatedNodesManagerTest, StartingARunningIdRetargetsItAndKeepsTheFirstCallback) {
  manager->CreateAnimatedNode(1, AnimatedJson(kValueNodeJson));
  manager->StartAnimatingNode(ends.Callback("first"), 10, 1, AnimatedJson(kFramesToHundred));
  Frame();
  Frame();
  EXPECT_EQ(Value(1), 50.0);
  manager->StartAnimatingNode(ends.Callback("second"), 10, 1,
                              AnimatedJson(R"({"type":"frames","frames":[0,1],"toValue":-50})"));
  // The new list plays from its start, from where the node is.
  Frame();
  EXPECT_EQ(Value(1), 50.0);
  Frame();
  EXPECT_EQ(Value(1), -50.0);
  Frame();
  EXPECT_EQ(ends.Take(), std::vector<std::string>{R"(first [{"finished":true}])"});
}

TEST_F(AnimatedNodesManagerTest, BadCallsAreLoggedCreateNothingAndLeaveRunningAnimationsAlone) {
  manager->CreateAnimatedNode(1, AnimatedJson(kValueNodeJson));
  manager->CreateAnimatedNode(3, AnimatedJson(kValueNodeJson));
  manager->StartAnimatingNode(ends.Callback("running"), 1, 1,
                              AnimatedJson(R"({"type":"frames","frames":[0,0.25,0.5,0.75,1],"toValue":100})"));
  Frame();

  // Each is logged; none makes a node, an animation or a binding.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"Assertion failed: Unsupported node type: sine.",
       [&] { manager->CreateAnimatedNode(5, AnimatedJson(R"({"type":"sine"})")); }},
      {"Bad config for animated node with tag 5",
       [&] { manager->CreateAnimatedNode(5, AnimatedJson(R"({"value":1})")); }},
      {"Bad config for animated node with tag 5", [&] { manager->CreateAnimatedNode(5, AnimatedJson("[]")); }},
      {"Bad config for animated node with tag 5",
       [&] {
         manager->CreateAnimatedNode(
             5, AnimatedJson(R"({"type":"tracking","animationId":2,"toValue":1,"value":3,"animationConfig":7})"));
       }},
      {"Assertion failed: Unsupported animation type: bounce.",
       [&] { manager->StartAnimatingNode(ends.Callback("x"), 2, 3, AnimatedJson(R"({"type":"bounce"})")); }},
      {"Assertion failed: Animated node with tag 42 is not a 'value' node.",
       [&] { manager->StartAnimatingNode(ends.Callback("x"), 2, 42, AnimatedJson(kFramesToHundred)); }},
      {"Bad config for animation with id 2",
       [&] {
         manager->StartAnimatingNode(ends.Callback("x"), 2, 3, AnimatedJson(R"({"type":"spring","toValue":1})"));
       }},
      {"Bad config for animation with id 2",
       [&] {
         manager->StartAnimatingNode(ends.Callback("x"), 2, 3,
                                     AnimatedJson(R"({"type":"decay","velocity":"fast","deceleration":0.9})"));
       }},
      {"Bad config for animation with id 2",
       [&] { manager->StartAnimatingNode(ends.Callback("x"), 2, 3, AnimatedJson(R"({"toValue":1})")); }},
      {"Bad event mapping for animated node with tag 3 on view 5",
       [&] {
         manager->AddAnimatedEventToView(5, "onScroll",
                                         AnimatedJson(R"({"animatedValueTag":3,"nativeEventPath":"y"})"));
       }},
      {"Animated node with tag 9 does not exist.",
       [&] {
         manager->AddAnimatedEventToView(5, "onScroll",
                                         AnimatedJson(R"({"animatedValueTag":9,"nativeEventPath":["y"]})"));
       }},
      {"Animated node with tag 0 does not exist.",
       [&] { manager->AddAnimatedEventToView(5, "onScroll", AnimatedJson(R"([3])")); }},
      {"Animated node with tag 8 does not exist.", [&] { manager->SetAnimatedNodeValue(8, 1.0f); }},
      // A bad retarget leaves the running animation as it was.
      {"Bad config for animation with id 1",
       [&] { manager->StartAnimatingNode(ends.Callback("x"), 1, 1, AnimatedJson(R"({"frames":7})")); }},
  };
  for (const auto& [logged, call] : calls) {
    SCOPED_TRACE(logged);
    LogCapture log;
    call();
    EXPECT_TRUE(log.Contains(logged));
    for (const CapturedLine& line : log.Lines()) {
      EXPECT_EQ(line.tag, "NativeAnimatedNodesManager");
      EXPECT_EQ(line.severity, CQXLogSeverity::Error);
    }
  }
  // Nothing was made: no node 5, no animation 2, no binding; the running animation went on.
  {
    LogCapture log;
    EXPECT_EQ(manager->GetNode(5), nullptr);
  }
  manager->StopAnimation(2);
  EXPECT_TRUE(ends.entries.empty());
  EXPECT_TRUE(dispatcher->GetListeners().empty());
  Frame();
  EXPECT_EQ(Value(1), 25.0);
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(Value(1), 100.0);
  EXPECT_TRUE(ends.entries.empty());
  Frame();
  EXPECT_EQ(ends.Take(), std::vector<std::string>{R"(running [{"finished":true}])"});
}

}  // namespace
}  // namespace qxtest

namespace qxtest {
namespace {

bool AnimatedManagerListens(const qx::react::EventDispatcherModule& dispatcher,
                            const qx::react::EventDispatcherModule::Listener* manager) {
  const auto& listeners = dispatcher.GetListeners();
  return std::find(listeners.begin(), listeners.end(), manager) != listeners.end();
}

TEST_F(AnimatedNodesManagerTest, BoundViewEventsSetValueNodesByTheirPathUnderEitherPrefix) {
  manager->CreateAnimatedNode(3, AnimatedJson(kValueNodeJson));
  manager->CreateAnimatedNode(4, AnimatedJson(kValueNodeJson));
  manager->CreateAnimatedNode(6, AnimatedJson(kValueNodeJson));
  qx::react::ReactComponent* five = Target(5);
  qx::react::ReactComponent* seven = Target(7);
  EXPECT_FALSE(AnimatedManagerListens(*dispatcher, manager.get()));
  // A path that misses the payload comes first: it is logged and the next binding still applies.
  manager->AddAnimatedEventToView(5, "onScroll",
                                  AnimatedJson(R"({"animatedValueTag":4,"nativeEventPath":["contentSize","height"]})"));
  manager->AddAnimatedEventToView(5, "onScroll",
                                  AnimatedJson(R"({"animatedValueTag":3.0,"nativeEventPath":["contentOffset","y"]})"));
  manager->AddAnimatedEventToView(5, "onLayout",
                                  AnimatedJson(R"({"animatedValueTag":6,"nativeEventPath":["items",1]})"));
  EXPECT_TRUE(AnimatedManagerListens(*dispatcher, manager.get()));

  struct Delivery {
    qx::react::ReactComponent* target;
    const char* name;
    const char* payload;
    double node3;
    double node6;
    bool scroll;  // reaches the scroll bindings
  };
  const Delivery deliveries[] = {
      {five, "topScroll", R"({"contentOffset":{"y":42}})", 42, 0, true},
      {five, "onScroll", R"({"contentOffset":{"y":43.5}})", 43.5, 0, true},
      {five, "scroll", R"({"contentOffset":{"y":1}})", 43.5, 0, false},      // no prefix: another name
      {five, "topscroll", R"({"contentOffset":{"y":2}})", 43.5, 0, false},   // letter case counts
      {seven, "topScroll", R"({"contentOffset":{"y":3}})", 43.5, 0, false},  // another view
      {five, "topLayout", R"({"items":[10,20]})", 43.5, 20, false},          // arrays by index
  };
  for (const Delivery& delivery : deliveries) {
    SCOPED_TRACE(delivery.name);
    LogCapture log;
    Dispatch(delivery.target, delivery.name, delivery.payload);
    EXPECT_EQ(Value(3), delivery.node3);
    EXPECT_EQ(Value(6), delivery.node6);
    EXPECT_EQ(Value(4), 0.0);
    // The binding of node 4 misses every scroll payload.
    EXPECT_EQ(log.Count("Animated node with tag 4"), delivery.scroll ? 1u : 0u);
  }

  // Paths that do not fit are logged per binding; the node keeps its value.
  {
    LogCapture log;
    Dispatch(five, "topLayout", R"({"items":[10]})");
    Dispatch(five, "topLayout", R"({"items":5})");
    EXPECT_EQ(log.Count("Animated node with tag 6"), 2u);
    EXPECT_EQ(Value(6), 20.0);
  }

  // The last binding gone, the manager leaves the dispatcher; a new one brings it back.
  manager->RemoveAnimatedEventFromView(5, "topScroll", 3);
  manager->RemoveAnimatedEventFromView(5, "onScroll", 3);  // already gone: ignored
  manager->RemoveAnimatedEventFromView(5, "Scroll", 4);
  EXPECT_TRUE(AnimatedManagerListens(*dispatcher, manager.get()));
  manager->RemoveAnimatedEventFromView(5, "onLayout", 6);
  EXPECT_FALSE(AnimatedManagerListens(*dispatcher, manager.get()));
  manager->AddAnimatedEventToView(5, "onScroll", AnimatedJson(R"({"animatedValueTag":3,"nativeEventPath":["y"]})"));
  EXPECT_TRUE(AnimatedManagerListens(*dispatcher, manager.get()));
  Dispatch(five, "topScroll", R"({"y":-1})");
  EXPECT_EQ(Value(3), -1.0);

  // A manager that goes while bound leaves the dispatcher too.
  const qx::react::EventDispatcherModule::Listener* gone = manager.get();
  manager.reset();
  EXPECT_FALSE(AnimatedManagerListens(*dispatcher, gone));
  Dispatch(five, "topScroll", R"({"y":-2})");
}

// A clock on a hand-stepped real clock, installed as the framework's for the test's length.
class SteppedFrameworkClock {
 public:
  SteppedFrameworkClock() { QxSetFrameworkTime(&time); }
  ~SteppedFrameworkClock() { QxSetFrameworkTime(nullptr); }
  SteppedFrameworkClock(const SteppedFrameworkClock&) = delete;
  SteppedFrameworkClock& operator=(const SteppedFrameworkClock&) = delete;
  void Frame() {
    now += 16667;
    time.Update();
  }

  uint64_t now = 1000000;
  CQXTime time{[this] { return now; }};
};

// Every clock listener caps the frame loop's sleep: a manager with nothing to do must not be one.
TEST_F(AnimatedNodesManagerTest, TheManagerListensToTheClockOnlyWhileItHasWork) {
  SteppedFrameworkClock clock;
  const auto listening = [&] { return manager->GetClock() == &clock.time; };
  EXPECT_FALSE(listening()) << "a new manager has nothing to do";

  // A new node waits for its first update; once done, the manager leaves.
  manager->CreateAnimatedNode(1, AnimatedJson(kValueNodeJson));
  EXPECT_TRUE(listening());
  clock.Frame();
  EXPECT_FALSE(listening());

  // An animation keeps it on the clock until its end.
  manager->StartAnimatingNode(ends.Callback("a"), 10, 1, AnimatedJson(kFramesToHundred));
  EXPECT_TRUE(listening());
  for (int frame = 0; frame < 10 && ends.entries.empty(); ++frame) clock.Frame();
  EXPECT_EQ(ends.Take(), std::vector<std::string>{R"(a [{"finished":true}])"});
  EXPECT_EQ(Value(1), 100.0);
  EXPECT_FALSE(listening());

  // An animation that the end callback of another starts keeps it there.
  manager->StartAnimatingNode(
      [this](std::vector<qx::dyn::Value>) {
        manager->StartAnimatingNode(ends.Callback("c"), 12, 1, AnimatedJson(kFramesToHundred));
      },
      11, 1, AnimatedJson(R"({"type":"frames","frames":[0,1],"toValue":5})"));
  for (int frame = 0; frame < 20 && ends.entries.empty(); ++frame) clock.Frame();
  EXPECT_EQ(ends.Take(), std::vector<std::string>{R"(c [{"finished":true}])"});
  clock.Frame();
  EXPECT_FALSE(listening());

  // A binding alone does not listen; an event it feeds brings the manager back for one frame.
  qx::react::ReactComponent* five = Target(5);
  manager->AddAnimatedEventToView(5, "onScroll", AnimatedJson(R"({"animatedValueTag":1,"nativeEventPath":["y"]})"));
  EXPECT_FALSE(listening());
  Dispatch(five, "topScroll", R"({"y":7})");
  EXPECT_TRUE(listening());
  clock.Frame();
  EXPECT_FALSE(listening());

  // Stopped for good: what JavaScript still sends no longer brings it back.
  manager->StopFrameUpdates();
  manager->SetAnimatedNodeValue(1, 3.0f);
  manager->StartAnimatingNode(ends.Callback("d"), 13, 1, AnimatedJson(kFramesToHundred));
  EXPECT_FALSE(listening());
}

TEST_F(AnimatedNodesManagerTest, EventNamesLoseOneLeadingOnOrTop) {
  const std::pair<const char*, const char*> names[] = {
      {"onScroll", "Scroll"},
      {"topScroll", "Scroll"},
      {"ontopScroll", "topScroll"},
      {"Scroll", "Scroll"},
      {"on", ""},
      {"toponScroll", "onScroll"},
      {"OnScroll", "OnScroll"},
  };
  for (const auto& [name, normalised] : names) {
    EXPECT_EQ(NativeAnimatedNodesManager::NormalizeEventName(name), normalised) << name;
  }
}

}  // namespace
}  // namespace qxtest

namespace qxtest {
namespace {

// value 1 -> interpolation 2 (0..100 to 0..1) -> props 3 {"opacity"} on view 50, with the value
// listened to through a NativeAnimatedModule of the same bridge.
class AnimatedNodesManagerGraphTest : public AnimatedNodesManagerTest {
 protected:
  AnimatedNodesManagerGraphTest() {
    animatedModule.Initialize(&bridge);
    props.Initialize(&bridge);
    bridge.modules.push_back(&props);
    bridge.modules.push_back(&animatedModule);
  }

  void MakeChain() {
    manager->CreateAnimatedNode(1, AnimatedJson(kValueNodeJson));
    manager->CreateAnimatedNode(2,
                                AnimatedJson(R"({"type":"interpolation","inputRange":[0,100],"outputRange":[0,1]})"));
    manager->CreateAnimatedNode(3, AnimatedJson(R"({"type":"props","props":{"opacity":2}})"));
    manager->ConnectAnimatedNodes(1, 2);
    manager->ConnectAnimatedNodes(2, 3);
    manager->StartListeningToAnimatedNodeValue(1);
  }
  // The values of "onAnimatedValueUpdate" events sent so far, then forgets every JavaScript call.
  std::vector<std::string> TakeValueEvents() {
    std::vector<std::string> events;
    for (const std::string& call : bridge.jsCalls) {
      if (call.rfind("RCTDeviceEventEmitter.emit [\"onAnimatedValueUpdate\",", 0) == 0)
        events.push_back(call.substr(52));
    }
    bridge.jsCalls.clear();
    return events;
  }
  void ExpectIncomingCountsCleared(std::initializer_list<uint64_t> tags) {
    for (uint64_t tag : tags) EXPECT_EQ(manager->GetNode(tag)->GetActiveIncomingCount(), 0) << tag;
  }

  AnimatedPropsRecorder props;
  qx::react::NativeAnimatedModule animatedModule;
};

TEST_F(AnimatedNodesManagerGraphTest, AFrameUpdatesEachReachedNodeOnceAfterItsInputsAndPushesProps) {
  MakeChain();
  // Connecting to a view sends nothing by itself.
  manager->ConnectAnimatedNodeToView(3, 50);
  EXPECT_TRUE(props.updates.empty());
  Frame();
  EXPECT_EQ(props.Take(), std::vector<std::string>{R"(50 {"opacity":0})"});
  EXPECT_EQ(TakeValueEvents(), std::vector<std::string>{R"({"tag":1,"value":0}])"});

  // Two animations on the value node: both step, and each node updates once a frame.
  manager->StartAnimatingNode(ends.Callback("frames"), 10, 1, AnimatedJson(kFramesToHundred));
  manager->StartAnimatingNode(ends.Callback("decay"), 11, 1,
                              AnimatedJson(R"({"type":"decay","velocity":0,"deceleration":0.9,"iterations":-1})"));
  std::vector<std::string> seen;
  for (int frame = 0; frame < 3; ++frame) {
    Frame();
    std::vector<std::string> sent = props.Take();
    std::vector<std::string> events = TakeValueEvents();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(events.size(), 1u);
    seen.push_back(sent[0] + " " + events[0]);
  }
  // The view gets the interpolation of this frame's value, not the last one's.
  EXPECT_EQ(seen, (std::vector<std::string>{R"(50 {"opacity":0} {"tag":1,"value":0}])",
                                            R"(50 {"opacity":0.5} {"tag":1,"value":50}])",
                                            R"(50 {"opacity":1} {"tag":1,"value":100}])"}));
  EXPECT_TRUE(ends.entries.empty());
  Frame();
  EXPECT_EQ(ends.Take(), std::vector<std::string>{R"(frames [{"finished":true}])"});
  ExpectIncomingCountsCleared({1, 2, 3});

  // Listening stopped, no animation: a frame with nothing to do writes nothing.
  manager->StopAnimation(11);
  ends.Take();
  manager->StopListeningToAnimatedNodeValue(1);
  props.Take();
  TakeValueEvents();
  Frame();
  EXPECT_TRUE(props.updates.empty());
  manager->SetAnimatedNodeValue(1, 25.0f);
  Frame();
  EXPECT_EQ(props.Take(), std::vector<std::string>{R"(50 {"opacity":0.25})"});
  EXPECT_TRUE(TakeValueEvents().empty());
}

TEST_F(AnimatedNodesManagerGraphTest, ACycleHoldsItsNodesBackWithOneLogLineUntilItIsCut) {
  manager->CreateAnimatedNode(1, AnimatedJson(kValueNodeJson));
  manager->CreateAnimatedNode(4, AnimatedJson(R"({"type":"addition","input":[1,5]})"));
  manager->CreateAnimatedNode(5, AnimatedJson(R"({"type":"addition","input":[4]})"));
  manager->CreateAnimatedNode(6, AnimatedJson(R"({"type":"props","props":{"width":5}})"));
  manager->ConnectAnimatedNodes(1, 4);
  manager->ConnectAnimatedNodes(4, 5);
  manager->ConnectAnimatedNodes(5, 4);  // 4 -> 5 -> 4
  manager->ConnectAnimatedNodes(5, 6);
  manager->ConnectAnimatedNodeToView(6, 51);
  manager->StartListeningToAnimatedNodeValue(1);
  manager->StartAnimatingNode(ends.Callback("a"), 1, 1,
                              AnimatedJson(R"({"type":"frames","frames":[0,0.25,0.5,0.75,1],"toValue":4})"));
  {
    LogCapture log;
    for (int frame = 0; frame < 3; ++frame) Frame();
    EXPECT_EQ(log.Count("cycle"), 1u);
    EXPECT_TRUE(log.Contains("3 nodes not updated"));
  }
  // The value node above the cycle still updates; the nodes on and below it do not.
  EXPECT_EQ(TakeValueEvents().size(), 3u);
  EXPECT_TRUE(props.updates.empty());
  ExpectIncomingCountsCleared({1, 4, 5, 6});

  manager->DisconnectAnimatedNodes(5, 4);
  LogCapture log;
  Frame();
  EXPECT_EQ(log.Count("cycle"), 0u);
  // 1 is at 3 (three quarters of the way); 4 = 1 + 5's old 0 = 3; 5 = 4 = 3.
  EXPECT_EQ(props.Take(), std::vector<std::string>{R"(51 {"width":3})"});
  ExpectIncomingCountsCleared({1, 4, 5, 6});
}

// Refuses to start animations on node 99, by raising.
class RefusingAnimatedNodesManager : public NativeAnimatedNodesManager {
 public:
  using NativeAnimatedNodesManager::NativeAnimatedNodesManager;
  void StartAnimatingNode(qx::react::AnimationEndCallback endCallback, uint64_t animationId, uint64_t nodeTag,
                          const qx::dyn::Value& config) override {
    if (nodeTag == 99) throw std::runtime_error("refused");
    NativeAnimatedNodesManager::StartAnimatingNode(std::move(endCallback), animationId, nodeTag, config);
  }
};

TEST_F(AnimatedNodesManagerGraphTest, AFailingNodeIsLoggedWithItsTagAndThePassGoesOn) {
  manager = std::make_unique<RefusingAnimatedNodesManager>(&bridge);
  MakeChain();
  manager->ConnectAnimatedNodeToView(3, 50);
  // A tracking node that follows node 1 and fails each time it restarts its animation.
  manager->CreateAnimatedNode(
      7,
      AnimatedJson(
          R"({"type":"tracking","animationId":5,"toValue":1,"value":99,)" R"("animationConfig":{"type":"frames","frames":[0,1]}})"));
  manager->ConnectAnimatedNodes(1, 7);
  manager->StartAnimatingNode(ends.Callback("a"), 10, 1, AnimatedJson(kFramesToHundred));
  LogCapture log;
  Frame();
  Frame();
  EXPECT_EQ(props.Take(), (std::vector<std::string>{R"(50 {"opacity":0})", R"(50 {"opacity":0.5})"}));
  EXPECT_EQ(log.Count("Animated node with tag 7 failed to update: refused"), 2u);
  ExpectIncomingCountsCleared({1, 2, 3, 7});
}

}  // namespace
}  // namespace qxtest

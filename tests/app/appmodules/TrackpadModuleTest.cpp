// "TrackpadModule": trackpad gestures posted to the application's event loop reach JavaScript while
// it listens, and only then; a gesture the trackpad-capturing node handles does not; the root's
// other handlers still see every gesture; a destroyed module leaves no registration on the root.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppModulesTestSupport.h"
#include "appmodules/TrackpadModule.h"
#include "react/modules/core/EmitterTestSupport.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxInputEvent.h"

namespace {

using qx::react::TrackpadModule;

// Counts the gestures it sees and answers them with `handles`; one that handles them also ends
// their way through the scene (the capture target is reached through the root, whose handlers
// would otherwise see the gesture as it bubbles back up).
class TrackpadCountingHandler : public CQXEventHandler {
 public:
  explicit TrackpadCountingHandler(bool handles) : m_handles(handles) {}
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) override {
    ++seen;
    if (m_handles) event->SetPropagationStopped(true);
    return m_handles;
  }
  int seen = 0;

 private:
  bool m_handles;
};

constexpr CQXEvent::Type kTrackpadGesture[] = {CQXEvent::TrackpadDown, CQXEvent::TrackpadMove, CQXEvent::TrackpadMove,
                                               CQXEvent::TrackpadUp};

class TrackpadModuleOnTheBridge : public qxtest::AppModulesBridgeTest {
 protected:
  // A down, two moves and an up, posted to the application's event loop.
  void PostGesture() {
    for (CQXEvent::Type type : kTrackpadGesture) ASSERT_TRUE(app->PostEvent(std::make_unique<CQXTrackpadEvent>(type)));
  }
};

const std::vector<std::string> kTrackpadGestureLines = {"emit TrackpadDown {}", "emit TrackpadMove {}",
                                                        "emit TrackpadMove {}", "emit TrackpadUp {}"};

TEST_F(TrackpadModuleOnTheBridge, GesturesReachJavaScriptOnlyWhileItListens) {
  PostGesture();
  EXPECT_EQ(LinesUntilRoundTrip(), std::vector<std::string>{});

  // A listener for one of the events relays all three.
  Call("TrackpadModule", "addListener", qx::dyn::Value::makeArray("TrackpadUp"));
  LinesUntilRoundTrip();
  PostGesture();
  EXPECT_EQ(LinesUntilRoundTrip(), kTrackpadGestureLines);

  Call("TrackpadModule", "removeListeners", qx::dyn::Value::makeArray(1));
  LinesUntilRoundTrip();
  PostGesture();
  EXPECT_EQ(LinesUntilRoundTrip(), std::vector<std::string>{});

  Call("TrackpadModule", "addListener", qx::dyn::Value::makeArray("TrackpadMove"));
  LinesUntilRoundTrip();
  PostGesture();
  EXPECT_EQ(LinesUntilRoundTrip(), kTrackpadGestureLines);
}

TEST_F(TrackpadModuleOnTheBridge, AGestureTheCapturingNodeHandlesNeverReachesJavaScript) {
  Call("TrackpadModule", "addListener", qx::dyn::Value::makeArray("TrackpadMove"));
  LinesUntilRoundTrip();
  CQXSceneNode* scene = app->GetSceneManager()->GetScene(CQXString("React"));
  ASSERT_NE(scene, nullptr);
  auto node = std::make_unique<CQXSceneNode>();
  node->SetSceneManager(app->GetSceneManager());
  CQXSceneNode* capturing = scene->AddChild(std::move(node));
  TrackpadCountingHandler taking(true);
  for (CQXEvent::Type type : {CQXEvent::TrackpadDown, CQXEvent::TrackpadMove, CQXEvent::TrackpadUp}) {
    capturing->AddEventHandler(type, &taking, false);
  }
  capturing->CaptureTrackpad();

  PostGesture();
  EXPECT_EQ(LinesUntilRoundTrip(), std::vector<std::string>{});
  EXPECT_EQ(taking.seen, 4);

  capturing->ReleaseTrackpad();
  PostGesture();
  EXPECT_EQ(LinesUntilRoundTrip(), kTrackpadGestureLines);
  for (CQXEvent::Type type : {CQXEvent::TrackpadDown, CQXEvent::TrackpadMove, CQXEvent::TrackpadUp}) {
    capturing->RemoveEventHandler(type, &taking, false);
  }
}

class TrackpadModuleAlone : public qxtest::ReactHostTest {
 protected:
  void Gesture() {
    for (CQXEvent::Type type : kTrackpadGesture) {
      CQXTrackpadEvent event(type);
      app->GetSceneManager()->HandleEvent(nullptr, &event);
    }
  }
  qxtest::JsCallRecordingBridge bridge;
};

TEST_F(TrackpadModuleAlone, TheRootsOtherHandlersSeeEveryGestureAndADestroyedModuleLeavesNoRegistration) {
  CQXSceneManager* manager = app->GetSceneManager();
  TrackpadCountingHandler other(false);
  for (CQXEvent::Type type : {CQXEvent::TrackpadDown, CQXEvent::TrackpadMove, CQXEvent::TrackpadUp}) {
    ASSERT_TRUE(manager->AddGlobalEventHandler(type, &other, false));
  }
  auto module = std::make_unique<TrackpadModule>();
  module->Initialize(&bridge);
  module->CallMethod("addListener", qx::dyn::Value::makeArray("TrackpadDown"));
  Gesture();
  EXPECT_EQ(other.seen, 4);
  EXPECT_EQ(bridge.jsCalls.size(), 4u);
  // Another kind of event is no gesture.
  CQXEvent other_kind(CQXEvent::KeyDown);
  EXPECT_FALSE(module->HandleEvent(nullptr, &other_kind));
  EXPECT_EQ(bridge.jsCalls.size(), 4u);

  // Destroyed while observing.
  const CQXEventHandler* former = module.get();
  module.reset();
  for (CQXEvent::Type type : {CQXEvent::TrackpadDown, CQXEvent::TrackpadMove, CQXEvent::TrackpadUp}) {
    EXPECT_FALSE(manager->RemoveGlobalEventHandler(type, const_cast<CQXEventHandler*>(former), false));
  }
  Gesture();
  EXPECT_EQ(other.seen, 8);
  for (CQXEvent::Type type : {CQXEvent::TrackpadDown, CQXEvent::TrackpadMove, CQXEvent::TrackpadUp}) {
    manager->RemoveGlobalEventHandler(type, &other, false);
  }
}

}  // namespace

// The timeline manager on the marker timelines of a real composition, the nodes in a shadow tree's
// registry: play starts at either end and resumes in between, seek clamps and moves the layer, the
// other commands, the warning for a tag that names no bound timeline reference, and the UI
// manager's view-manager commands reaching the module by method index.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../shadow/ComponentsTestSupport.h"
#include "TestMessageQueueThread.h"
#include "animation/QxAbstractTimeline.h"
#include "cxxreact/CxxNativeModule.h"
#include "cxxreact/ModuleRegistry.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowTimelineRef.h"
#include "shadow/ShadowTree.h"
#include "uimanager/UIManagerModule.h"
#include "view/QxSceneView.h"
#include "viewmodules/TimelineManagerModule.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::ShadowComposition;
using qx::react::ShadowTimelineRef;
using qx::react::TimelineManagerModule;
using TimelineManagerEvents = std::vector<std::string>;

// A bridge whose module registry holds the timeline manager alone (id 0), for the UI manager's
// command routing; nodes live in the shadow tree it is given.
class TimelineManagerCommandBridge : public RecordingBridge {
 public:
  // The constructor body can already pass jsQueue on, because the member initializers below run
  // first. The lambda keeps this, so the bridge has to stay at one address for as long as its
  // registry lives.
  TimelineManagerCommandBridge() {
    std::vector<std::unique_ptr<facebook::react::NativeModule>> modules;
    modules.push_back(std::make_unique<facebook::react::CxxNativeModule>(
        std::weak_ptr<facebook::react::Instance>(), TimelineManagerModule::GetStaticName(),
        [this]() -> std::unique_ptr<facebook::xplat::module::CxxModule> {
          // The factory runs when CxxNativeModule first needs the module, not when the registry is
          // built. The registry's entry then owns the module, and created[0] borrows a pointer to
          // it.
          auto module = std::make_unique<TimelineManagerModule>();
          module->Initialize(this);
          created[0] = module.get();
          return module;
        },
        jsQueue));
    registry = std::make_unique<facebook::react::ModuleRegistry>(std::move(modules));
  }
  facebook::react::ModuleRegistry* GetModuleRegistry() override { return registry.get(); }
  const std::vector<NativeModuleBase*>* GetNativeModules() override { return &created; }

  std::shared_ptr<TestMessageQueueThread> jsQueue = std::make_shared<TestMessageQueueThread>();
  // One slot, at the index that equals the module's id 0. It stays null until the factory above
  // has run.
  std::vector<NativeModuleBase*> created{nullptr};
  // Declared last and so destroyed first: the modules go while the queue they were given still
  // exists.
  std::unique_ptr<facebook::react::ModuleRegistry> registry;
};

class TimelineManagerTest : public ComponentsScene {
 protected:
  // The order matters: the bridge needs the tree before nodes are registered, and the composition
  // must exist before the reference becomes its child. The timeline is read after AddChild, when
  // the reference to "Intro" is expected to be bound.
  void SetUp() override {
    ComponentsScene::SetUp();
    InstallReactRefs();
    tree = std::make_unique<qx::react::ShadowTree>(&bridge, nullptr);
    bridge.tree = tree.get();
    manager.Initialize(&bridge);
    composition = Register<ShadowComposition>("Composition", Value::makeObject({{"source", "react_refs"}}));
    intro = Register<ShadowTimelineRef>("TimelineRef", Value::makeObject({{"name", "Intro"}}));
    composition->AddChild(intro);
    ASSERT_NE(intro->GetTimeline(), nullptr);
    timeline = intro->GetTimeline();
    panel = composition->GetSceneView()->FindChildByName(CQXString("Panel"));
    ASSERT_NE(panel, nullptr);
    // Drops whatever was raised while mounting, so that a test's first TakeEventNames() sees its
    // own events alone.
    bridge.TakeEvents();
  }
  // The bridge's raw pointer is cleared before the tree is destroyed. The tree takes the
  // registered nodes with it, so composition, intro and the pointers got from them dangle from
  // here on; the scene is taken down last.
  void TearDown() override {
    bridge.tree = nullptr;
    tree.reset();
    ComponentsScene::TearDown();
  }

  // A node of class T in the tree's registry, with the next free tag.
  template <class T>
  T* Register(const char* reactClassName, const Value& props = Value::makeObject()) {
    // The raw pointer is taken before the move, since the registry owns the node afterwards; it
    // stays usable until the tree is reset. Tags count up from 100: SetUp gives 100 to the
    // composition and 101 to the reference, so a test's first own node gets 102.
    auto node = std::make_unique<T>();
    T* raw = node.get();
    EXPECT_TRUE(raw->Init(&bridge, m_nextRegisteredTag++, CQXString(reactClassName)));
    tree->GetShadowRegistry().Add(std::move(node));
    raw->UpdateProps(props);
    return raw;
  }
  // The names of the events raised since the last call.
  TimelineManagerEvents TakeEventNames() {
    // The name is the second word of a line. In "101 onPlay {}" the first space is at 3 and the
    // next at 10, so 10 - 3 - 1 = 6 characters from index 4 give "onPlay". Without a second space
    // the length is huge and substr stops at the end of the line.
    TimelineManagerEvents names;
    for (const std::string& line : bridge.TakeEvents()) {
      const size_t first = line.find(' ');
      names.push_back(line.substr(first + 1, line.find(' ', first + 1) - first - 1));
    }
    return names;
  }
  float PanelX() const { return panel->GetPosition().x; }

  std::unique_ptr<qx::react::ShadowTree> tree;
  TimelineManagerModule manager;
  ShadowComposition* composition = nullptr;
  ShadowTimelineRef* intro = nullptr;
  // Borrowed from the reference and the composition's scene, as is panel below; neither is deleted
  // here.
  CQXAbstractTimeline* timeline = nullptr;
  CQXSceneNode* panel = nullptr;

 private:
  uint64_t m_nextRegisteredTag = 100;
};

// Both lists are compared element by element, so they fix the order of the events as well as their
// presence.
const TimelineManagerEvents kStartedForward{"onPlayForward", "onPlay", "onStartedForward", "onStarted"};
const TimelineManagerEvents kCompletedForward{"onPausedForward", "onPaused", "onCompletedForward", "onCompleted"};

TEST_F(TimelineManagerTest, PlayStartsAtEitherEndAndResumesInBetween) {
  const uint64_t tag = intro->GetTag();
  manager.play(tag);
  EXPECT_EQ(TakeEventNames(), kStartedForward);
  // Two frames of 50 ms bring the timeline to 0.25, so its whole range takes 400 ms.
  Frames(2, 50);
  manager.pause(tag);
  EXPECT_EQ(TakeEventNames(), (TimelineManagerEvents{"onPausedForward", "onPaused"}));
  EXPECT_FLOAT_EQ(timeline->GetPercentage(), 0.25f);

  manager.play(tag);
  EXPECT_EQ(TakeEventNames(), (TimelineManagerEvents{"onPlayForward", "onPlay"})) << "resumed, not started";
  // 500 ms are more than the 300 ms left after the pause, so the timeline reaches its end and
  // stays at 1.0.
  Frames(10, 50);
  EXPECT_EQ(TakeEventNames(), kCompletedForward);
  EXPECT_FLOAT_EQ(timeline->GetPercentage(), 1.0f);
  EXPECT_FLOAT_EQ(PanelX(), 240.0f);

  manager.play(tag);
  EXPECT_EQ(TakeEventNames(), kStartedForward) << "finished: starts over";
  EXPECT_FLOAT_EQ(timeline->GetPercentage(), 0.0f);
  manager.abort(tag);
  EXPECT_EQ(TakeEventNames(), TimelineManagerEvents{"onAborted"});

  // Reverse: the start of its direction is the end of the range.
  intro->UpdateProps(Value::makeObject({{"direction", "reverse"}}));
  // In reverse 1.0 is the starting end, so this seek must raise no completion: the list checked
  // after play() holds nothing but play and start events.
  manager.seek(tag, 1.0f);
  manager.play(tag);
  EXPECT_EQ(TakeEventNames(), (TimelineManagerEvents{"onPlayReverse", "onPlay", "onStartedReverse", "onStarted"}));
  // 100 ms of the 400 ms range, run backwards from 1.0, leave 0.75. The second play() must go on
  // from there without start events.
  Frames(1, 100);
  manager.pause(tag);
  TakeEventNames();
  manager.play(tag);
  EXPECT_EQ(TakeEventNames(), (TimelineManagerEvents{"onPlayReverse", "onPlay"}));
  EXPECT_FLOAT_EQ(timeline->GetPercentage(), 0.75f);
}

TEST_F(TimelineManagerTest, SeekClampsToTheRangeAndMovesTheLayer) {
  // The cases run in order on one timeline, each from where the last one left it. The panel moves
  // linearly from 40 to 240, so its x is 40 + 200 * fraction: 0.25 gives 90, and 1.5 is clamped to
  // 1.0 and gives 240.
  const struct {
    float position;
    float fraction;
    float panelX;
    // Reaching the end of the range completes the timeline, also when it is not running.
    TimelineManagerEvents events;
  } cases[] = {{0.25f, 0.25f, 90.0f, {}},
               {1.5f, 1.0f, 240.0f, kCompletedForward},
               {-0.2f, 0.0f, 40.0f, {}},
               {0.5f, 0.5f, 140.0f, {}}};
  for (const auto& c : cases) {
    manager.seek(intro->GetTag(), c.position);
    EXPECT_FLOAT_EQ(timeline->GetPercentage(), c.fraction) << c.position;
    EXPECT_FLOAT_EQ(PanelX(), c.panelX) << c.position;
    EXPECT_EQ(TakeEventNames(), c.events) << c.position;
  }
  EXPECT_FALSE(timeline->IsRunning());
}

TEST_F(TimelineManagerTest, StartAndStopRunFromAndToTheEndsOfTheDirection) {
  // Begins in the middle to tell start() from play(): play() would resume at 0.5, while start()
  // goes back to 0 and raises the start events.
  manager.seek(intro->GetTag(), 0.5f);
  manager.start(intro->GetTag());
  EXPECT_EQ(TakeEventNames(), kStartedForward);
  EXPECT_FLOAT_EQ(timeline->GetPercentage(), 0.0f);
  manager.stop(intro->GetTag());
  EXPECT_EQ(TakeEventNames(), kCompletedForward);
  EXPECT_FLOAT_EQ(PanelX(), 240.0f);
}

TEST_F(TimelineManagerTest, ATagOfNoBoundTimelineReferenceIsWarnedAboutAndChangesNothing) {
  auto* view = Register<qx::react::ShadowView>("RCTView");
  // The composition has no timeline called "Nowhere", so this reference is in the registry and has
  // a parent, yet holds no timeline.
  auto* unbound = Register<ShadowTimelineRef>("TimelineRef", Value::makeObject({{"name", "Nowhere"}}));
  composition->AddChild(unbound);
  ASSERT_EQ(unbound->GetTimeline(), nullptr);
  // A position away from both ends, so that a seek to 0 or a stop that wrongly reached this
  // timeline would show in the checks below.
  manager.seek(intro->GetTag(), 0.5f);
  LogCapture log;
  // A node of another class, a reference without a timeline and an unregistered tag get the same
  // warning. The last is written as uint64_t because the braced list needs a single element type.
  for (const uint64_t tag : {view->GetTag(), unbound->GetTag(), uint64_t{9999}}) {
    // Cleared for each tag, so the count of 3 stands for one warning each from play, seek and
    // stop.
    log.Clear();
    manager.play(tag);
    manager.seek(tag, 0.0f);
    manager.stop(tag);
    const std::string warning = "ShadowTimelineRef with tag " + std::to_string(tag) + " not found in ShadowRegistry";
    EXPECT_EQ(log.Count(warning), 3u) << tag;
  }
  EXPECT_FLOAT_EQ(timeline->GetPercentage(), 0.5f);
  EXPECT_FALSE(timeline->IsRunning());
  EXPECT_EQ(TakeEventNames(), TimelineManagerEvents{});
}

TEST_F(TimelineManagerTest, TheUIManagersCommandIdIsTheMethodIndex) {
  // Commands arrive through this bridge, but the nodes were initialized with the fixture's bridge
  // and raise their events there, which is why TakeEventNames() still sees them.
  TimelineManagerCommandBridge commandBridge;
  commandBridge.tree = tree.get();
  qx::react::UIManagerModule::ViewModuleRegistry views;
  qx::react::UIManagerModule uiManager{&views};
  uiManager.SetShadowTree(tree.get());
  uiManager.Initialize(&commandBridge);
  LogCapture log;

  // The indexes used in this test are 0 play, 1 pause, 2 start, 3 stop, 4 abort and 5 seek.
  // Reordering the module's methods changes what a command id does.
  uiManager.dispatchViewManagerCommand(intro->GetTag(), 5, Value::makeArray(0.25));
  EXPECT_FLOAT_EQ(timeline->GetPercentage(), 0.25f);
  EXPECT_FLOAT_EQ(PanelX(), 90.0f);
  // The timeline stands at 0.25 after the seek, so play resumes and raises no start events.
  uiManager.dispatchViewManagerCommand(intro->GetTag(), 0, Value::makeArray());
  EXPECT_EQ(TakeEventNames(), (TimelineManagerEvents{"onPlayForward", "onPlay"}));
  uiManager.dispatchViewManagerCommand(intro->GetTag(), 1, Value::makeArray());
  uiManager.dispatchViewManagerCommand(intro->GetTag(), 2, Value::makeArray());
  uiManager.dispatchViewManagerCommand(intro->GetTag(), 4, Value::makeArray());
  EXPECT_EQ(TakeEventNames(), (TimelineManagerEvents{"onPausedForward", "onPaused", "onPlayForward", "onPlay",
                                                     "onStartedForward", "onStarted", "onAborted"}));
  // Stop follows an abort here and still has to move the timeline to 1.0 and complete it.
  uiManager.dispatchViewManagerCommand(intro->GetTag(), 3, Value::makeArray());
  EXPECT_EQ(TakeEventNames(), kCompletedForward) << "stop jumps to the end and completes";
  EXPECT_FLOAT_EQ(timeline->GetPercentage(), 1.0f);
  for (const CapturedLine& line : log.Lines()) EXPECT_NE(line.severity, CQXLogSeverity::Error) << line.message;
}

}  // namespace
}  // namespace qxtest

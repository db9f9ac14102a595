/*
 * Puts the React view through its paces in two stages: alone, with shadow trees built on a
 * recording bridge, and then under a controller that runs an inline bundle. The first stage
 * follows the view's layout, its red screen and the root node that a shadow tree hangs under the
 * attachment point. The second follows start, developer keys, reload and the bridge's updates,
 * seen through signals, update subscribers and counted log lines. Both fixtures share one kind of
 * host application, and work that the controller queues shows only after its loop has been pumped.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ReactHostTestSupport.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeView.h"
#include "bridge/ReactNativeViewController.h"
#include "component/ReactComponent.h"
#include "component/ShadowRegistry.h"
#include "layout/QxLinearLayout.h"
#include "layout/QxStackLayout.h"
#include "react/modules/core/NativeModuleTestSupport.h"
#include "renderer/QxMesh.h"
#include "scene/manager/QxSceneManager.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowTree.h"
#include "signal/event/QxInputEvent.h"
#include "support/QxLogCapture.h"
#include "uimanager/UIManagerModule.h"

namespace {

// Start logs this line once as well, so a reload shows as a step up from the count before it, as
// from 1 to 2, and not as the line's mere presence.
constexpr const char* kHostReloadLine = "---- REACT BRIDGE RELOAD ---";

// A React view on the application's scene manager, initialised unless asked otherwise.
std::unique_ptr<CQXReactNativeView> MakeHostReactView(CQXApp& app, bool init = true) {
  auto view = std::make_unique<CQXReactNativeView>();
  view->SetSceneManager(app.GetSceneManager());
  view->SetSize(glm::vec3(1920.0f, 1080.0f, 0.1f));
  // With init false the view comes back with its scene manager and size set, so a test can still
  // give it a layout that Init will then find.
  if (init) {
    // ASSERT_TRUE cannot stand here, because it returns void from the function it is used in; a
    // failed Init is reported and the view is still returned.
    EXPECT_TRUE(view->Init());
  }
  return view;
}

class ReactNativeViewTest : public qxtest::ReactHostTest {
 protected:
  // As a member it is constructed before SetUp starts the application and destroyed only after
  // TearDown has run.
  qxtest::LogCapture log;
};

TEST_F(ReactNativeViewTest, InitLaysTheViewOutWithACentredShaftAndReplacesATemplateLayoutWithAWarning) {
  std::unique_ptr<CQXReactNativeView> view = MakeHostReactView(*app, false);
  // A layout that is already there when Init runs is what brings the warning; Init then puts its
  // own shaft layout in its place.
  view->SetLayout(std::make_unique<CQXStackLayout>());
  ASSERT_TRUE(view->Init());
  EXPECT_TRUE(log.Contains("The layout assigned to ReactNativeView"));
  auto* layout = dynamic_cast<CQXShaftLayout*>(view->GetLayout());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetGravity(), glm::vec3(0.5f, 0.5f, 0.0f));

  // The red screen: the first child, hidden.
  ASSERT_EQ(view->GetChildCount(), 1u);
  EXPECT_EQ(view->GetChild(0)->GetName(), CQXString("RSODRoot"));
  EXPECT_FALSE(view->GetChild(0)->IsVisible());

  // This view has no layout before Init. The count staying at 1 ties the warning to the replaced
  // layout, not to every Init.
  std::unique_ptr<CQXReactNativeView> plain = MakeHostReactView(*app);
  EXPECT_EQ(log.Count("The layout assigned to ReactNativeView"), 1u);
}

TEST_F(ReactNativeViewTest, ShowErrorsShowsAndHidesTheRedScreenAndSignalsEveryChange) {
  std::unique_ptr<CQXReactNativeView> view = MakeHostReactView(*app);
  // Each screen of the red screen is a new tree, so its node is looked up by name every time.
  auto panel = [&] { return view->FindChildByName(CQXString("RSODRoot")); };
  std::vector<bool> signalled;
  view->RedScreenVisibilityChanged.Connect([&](bool shown) { signalled.push_back(shown); });
  // Draw order is kept apart from child order, and the last draw child is painted over the others.
  // The cast is there because the index is signed while the count is not.
  auto lastDrawn = [&] { return view->GetDrawChild(static_cast<int32_t>(view->GetDrawChildCount()) - 1); };

  // A second scene view is needed for the order to mean anything: a panel without siblings would
  // be first and last at once.
  auto other = std::make_unique<CQXSceneView>();
  other->SetSceneManager(app->GetSceneManager());
  ASSERT_TRUE(other->Init());
  view->AddChild(std::move(other));
  ASSERT_NE(lastDrawn(), panel());

  view->ShowErrors(true, {"first line", "second line"});
  EXPECT_TRUE(panel()->IsVisible());
  EXPECT_EQ(lastDrawn(), panel()) << "an error report stands over the application";

  view->ShowErrors(false, {});
  EXPECT_FALSE(panel()->IsVisible());
  // Resetting puts the panel back to the front of the draw order, behind the application. It sends
  // no signal, as the list checked at the end has no entry for it.
  view->ResetRedScreen();
  EXPECT_EQ(view->GetDrawChild(0), panel());

  view->ShowLoadingScreen();
  EXPECT_TRUE(panel()->IsVisible());
  // Shown without lines: the loading contents stay, the panel still shown.
  view->ShowErrors(true, {});
  EXPECT_TRUE(panel()->IsVisible());
  EXPECT_EQ(view->GetDrawChild(0), panel());
  // One entry for each show or hide call in turn: errors, hidden, loading, errors without lines.
  // The last two are both true, so showing a panel that is already shown signals again.
  EXPECT_EQ(signalled, (std::vector<bool>{true, false, true, true}));
}

TEST_F(ReactNativeViewTest, TheRootViewsEngineViewHangsUnderTheViewWhileItsTreeLives) {
  std::unique_ptr<CQXReactNativeView> view = MakeHostReactView(*app);
  qxtest::RecordingBridge bridge;
  // Building the tree is enough to hang its root under the view; the attachment point passed in is
  // the only link between the two.
  auto tree = std::make_unique<qx::react::ShadowTree>(&bridge, view->GetAttachmentPoint());
  qx::react::ShadowRootView* root = tree->GetRootView();
  ASSERT_NE(root, nullptr);
  CQXSceneNode* counterpart = root->GetCounterpart();
  ASSERT_NE(counterpart, nullptr);
  EXPECT_EQ(counterpart->GetParent(), view.get());
  EXPECT_EQ(view->GetAttachmentPoint()->GetRootView(), root);

  // The layout hook: a new size asks for a new flexbox pass.
  root->GetYogaNode()->CalculateLayout(glm::vec2(1920.0f, 1080.0f));
  ASSERT_FALSE(root->GetYogaNode()->IsDirty());
  view->SetSize(glm::vec3(1280.0f, 720.0f, 0.1f));
  EXPECT_TRUE(root->GetYogaNode()->IsDirty());
  EXPECT_EQ(counterpart->GetSize(), glm::vec3(1280.0f, 720.0f, 0.1f));

  // A second tree takes the place over; the first root's view leaves the React view.
  auto second = std::make_unique<qx::react::ShadowTree>(&bridge, view->GetAttachmentPoint());
  EXPECT_EQ(view->GetAttachmentPoint()->GetRootView(), second->GetRootView());
  EXPECT_NE(counterpart->GetParent(), view.get());
  // The displaced tree dies while the second holds the place, so its destruction must leave the
  // newer root attached. Only when the tree that holds the place goes does the attachment point
  // fall back to null.
  tree.reset();
  EXPECT_EQ(second->GetRootView()->GetCounterpart()->GetParent(), view.get());
  second.reset();
  EXPECT_EQ(view->GetAttachmentPoint()->GetRootView(), nullptr);
  PumpUntil([] { return true; });
}

TEST_F(ReactNativeViewTest, TheRootStaysAtTheViewsOriginWhereverItsDescendantsReach) {
  std::unique_ptr<CQXReactNativeView> view = MakeHostReactView(*app);
  qxtest::RecordingBridge bridge;
  auto tree = std::make_unique<qx::react::ShadowTree>(&bridge, view->GetAttachmentPoint());
  CQXSceneNode* counterpart = tree->GetRootView()->GetCounterpart();
  ASSERT_NE(counterpart, nullptr);
  // A descendant drawn above and left of the root's frame, as a view at top and left -60 is.
  auto reaching = std::make_unique<CQXSceneNode>();
  reaching->SetSceneManager(app->GetSceneManager());
  auto mesh = std::make_shared<CQXMesh>();
  // The mesh spans 0 to 200 in its own node. Moved by (-60, -900) it gives the root a bounding box
  // that starts at exactly that point, which the assertion below confirms before the layout is
  // tried.
  mesh->SetBoundingBox(CQXAABB(glm::vec3(0.0f), glm::vec3(200.0f, 200.0f, 0.1f)));
  reaching->SetMesh(mesh);
  reaching->SetPosition(glm::vec3(-60.0f, -900.0f, 0.0f));
  counterpart->AddChild(std::move(reaching));
  ASSERT_EQ(counterpart->GetLocalBoundingBox().GetMin(), glm::vec3(-60.0f, -900.0f, 0.0f));

  // The window's size reaches the root as the program's does, after the root has come.
  view->SetSize(glm::vec3(1920.0f, 1080.0f, 0.2f));
  const CQXMeasureSpec width{CQXMeasureSpec::Exactly, 1920.0f};
  const CQXMeasureSpec height{CQXMeasureSpec::Exactly, 1080.0f};
  const CQXMeasureSpec depth{CQXMeasureSpec::Exactly, 0.2f};
  // Both nodes are marked for measuring, and the pass is then run by hand in its order: begin,
  // measure, arrange.
  view->InvalidateLayout(CQXSceneNode::LayoutMeasure);
  counterpart->InvalidateLayout(CQXSceneNode::LayoutMeasure);
  view->BeginLayoutPass();
  view->Measure(width, height, depth);
  view->Arrange();
  // A layout that made up for the bounding box's minimum would move the root to (60, 900) or
  // change its size. The conversion to vec2 leaves the depth out of the comparison.
  EXPECT_EQ(glm::vec2(counterpart->GetSize()), glm::vec2(1920.0f, 1080.0f));
  EXPECT_EQ(glm::vec2(counterpart->GetPosition()), glm::vec2(0.0f));
  tree.reset();
  PumpUntil([] { return true; });
}

class ReactNativeViewControllerTest : public qxtest::ReactHostTest {
 protected:
  void SetUp() override {
    qxtest::ReactHostTest::SetUp();
    view = MakeHostReactView(*app);
  }
  void TearDown() override {
    // The controller was given a plain pointer to the view, so it has to go first.
    controller.reset();
    view.reset();
    // Deferred calls are cleared through the class and not through a controller, so they are
    // dropped here rather than left for the next test.
    qx::react::NativeModuleBase::ClearDeferredCalls();
    qxtest::ReactHostTest::TearDown();
  }
  // Initialises without starting, so that a test can add subscribers and connect signals before
  // the bundle runs. The mount script becomes the bundle's "mount" step.
  void InitController(const std::string& mount = "") {
    controller = std::make_unique<CQXReactNativeViewController>();
    controller->Init(view.get(), std::make_unique<qx::react::JsBundleLoaderInlineString>(
                                     qxtest::ReactMountBundle({{"mount", mount}})));
  }
  static CQXKeyEvent Key(CQXEvent::Type type, uint32_t character, bool control) {
    CQXKeyEvent key(type);
    key.character = character;
    key.control = control;
    return key;
  }

  // Counts the bridge's updates.
  struct UpdateCounter : qx::react::IBridge::UpdateSubscriber {
    void OnUpdate() override { ++count; }
    int count = 0;
  };

  qxtest::LogCapture log;
  std::unique_ptr<CQXReactNativeView> view;
  std::unique_ptr<CQXReactNativeViewController> controller;
};

TEST_F(ReactNativeViewControllerTest, InitRegistersTheViewClassesThatExistAndLeavesTheStartPending) {
  InitController();
  qx::react::ReactBridge* bridge = controller->GetBridge();
  ASSERT_NE(bridge, nullptr);
  EXPECT_EQ(bridge->GetRootView(), view.get());
  EXPECT_EQ(controller->GetView(), view.get());
  EXPECT_TRUE(controller->IsStartPending());
  EXPECT_EQ(bridge->GetShadowTree(), nullptr);

  // Every registered React class has its configuration, and the shadow tree can create its shadow
  // class by name (a class the linker left out cannot).
  const qx::react::UIManagerModule::ViewModuleRegistry& registry = bridge->GetViewModuleRegistry();
  // Guards the loop below, which would pass without checking anything if the registry were empty.
  ASSERT_EQ(registry.GetShadowClassNames().count("RCTView"), 1u);
  // Equal sizes together with the lookup of each class in the loop mean that neither map has an
  // entry the other lacks.
  EXPECT_EQ(registry.GetViewConfigurations().size(), registry.GetShadowClassNames().size());
  for (const auto& [reactClass, shadowClass] : registry.GetShadowClassNames()) {
    EXPECT_EQ(registry.GetViewConfigurations().count(reactClass.GetStdString()), 1u) << reactClass.GetStdString();
    std::unique_ptr<qx::react::ReactComponent> node = qx::react::CreateShadowNode(shadowClass);
    EXPECT_NE(node, nullptr) << reactClass.GetStdString() << ": " << shadowClass.GetStdString();
  }

  controller->SetAppKey("HostApp");
  EXPECT_EQ(bridge->GetAppKey(), CQXString("HostApp"));
  controller->Start();
  EXPECT_FALSE(controller->IsStartPending());
  ASSERT_NE(bridge->GetShadowTree(), nullptr);
  EXPECT_EQ(view->GetAttachmentPoint()->GetRootView(), bridge->GetShadowTree()->GetRootView());
}

TEST_F(ReactNativeViewControllerTest, OnlyControlRAndControlDKeyDownsAreDeveloperKeys) {
  InitController();
  int reloads = 0;
  // The request is signalled from within HandleEvent, so it can be counted right after each key,
  // although the reload itself waits for the event queue.
  controller->ReloadRequested.Connect([&] { ++reloads; });
  std::vector<bool> shown;
  view->RedScreenVisibilityChanged.Connect([&](bool visible) { shown.push_back(visible); });

  // The last two fields are running totals after the key, not what that key alone adds.
  struct KeyCase {
    CQXEvent::Type type;
    uint32_t character;
    bool control;
    bool handled;
    int reloads;
    size_t dismissals;
  };
  // The first row takes the reloads to 1 and the fifth takes the dismissals to 1; the others leave
  // both totals as they were. They cover a missing control, a key up, and control with another
  // letter (88 is X, beside 82 for R and 68 for D).
  const KeyCase cases[] = {
      {CQXEvent::KeyDown, 82, true, true, 1, 0}, {CQXEvent::KeyDown, 82, false, false, 1, 0},
      {CQXEvent::KeyUp, 82, true, false, 1, 0},  {CQXEvent::KeyDown, 68, false, false, 1, 0},
      {CQXEvent::KeyDown, 68, true, true, 1, 1}, {CQXEvent::KeyDown, 88, true, false, 1, 1},
  };
  for (const KeyCase& keyCase : cases) {
    CQXKeyEvent key = Key(keyCase.type, keyCase.character, keyCase.control);
    EXPECT_EQ(controller->HandleEvent(nullptr, &key), keyCase.handled) << keyCase.character;
    EXPECT_EQ(reloads, keyCase.reloads) << keyCase.character;
    EXPECT_EQ(shown.size(), keyCase.dismissals) << keyCase.character;
  }
  // Ctrl-D with no red screen up still tells that it is hidden.
  EXPECT_EQ(shown, std::vector<bool>{false});
}

TEST_F(ReactNativeViewControllerTest, ControlRReloadsFromTheEventQueueAfterTheKeyWasHandled) {
  InitController();
  controller->Start();
  ASSERT_EQ(log.Count(kHostReloadLine), 1u);
  CQXKeyEvent key = Key(CQXEvent::KeyDown, 82, true);
  ASSERT_TRUE(controller->HandleEvent(nullptr, &key));
  // Still 1 straight after the key: the handler has returned and the reload is only queued.
  // Pumping the loop then takes it to 2.
  EXPECT_EQ(log.Count(kHostReloadLine), 1u);
  EXPECT_TRUE(PumpUntil([&] { return log.Count(kHostReloadLine) == 2; }));

  // Through the application's loop the same.
  ASSERT_TRUE(app->HandleKeyEvent(key));
  EXPECT_TRUE(PumpUntil([&] { return log.Count(kHostReloadLine) == 3; }));
}

TEST_F(ReactNativeViewControllerTest, TheTreeIsLaidOutBeforeTheUpdateSubscribersRun) {
  InitController(R"JS(
      ui.createView(2, 'RCTView', 1, {width: 100, height: 50});
      ui.setChildren(1, [2]);
  )JS");
  // What the subscribers see of view 2 at the first update after it exists.
  struct SizeAtUpdate : qx::react::IBridge::UpdateSubscriber {
    void OnUpdate() override {
      qx::react::ReactComponent* node = bridge->GetShadowTree()->GetShadowRegistry().Get(2);
      // Keeps only the first size seen. If the subscribers ran before the layout, a wrong first
      // size would stay recorded, and a later correct one could not hide it.
      if (node != nullptr && !seen) seen = node->GetCounterpart()->GetSize();
    }
    qx::react::ReactBridge* bridge = nullptr;
    std::optional<glm::vec3> seen;
  } subscriber;
  subscriber.bridge = controller->GetBridge();
  controller->GetBridge()->AddUpdateSubscriber(&subscriber);
  controller->Start();
  ASSERT_TRUE(PumpUntil([&] { return subscriber.seen.has_value(); }));
  EXPECT_EQ(subscriber.seen->x, 100.0f);
  EXPECT_EQ(subscriber.seen->y, 50.0f);
  // The subscriber is a local of this test while the bridge lives until TearDown, so it must be
  // taken off before it goes out of scope.
  controller->GetBridge()->RemoveUpdateSubscriber(&subscriber);
}

TEST_F(ReactNativeViewControllerTest, UpdatesStopWhileTheRedScreenIsUpAndResumeWhenTheLoaderAllows) {
  InitController();
  UpdateCounter counter;
  controller->GetBridge()->AddUpdateSubscriber(&counter);
  controller->Start();
  // The application started: the mount step ran and its (empty) batch came back.
  ASSERT_TRUE(PumpUntil([&] { return counter.count > 0; }));
  // Returns how many bridge updates three application passes bring: at least 3 while the bridge is
  // connected, 0 while it is not.
  auto updatesOverPasses = [&] {
    const int before = counter.count;
    for (int pass = 0; pass < 3; ++pass) app->Update(true, true);
    return counter.count - before;
  };
  EXPECT_GE(updatesOverPasses(), 3);

  view->ShowErrors(true, {"broken"});
  EXPECT_EQ(updatesOverPasses(), 0);
  // The inline bundle's first load: the controller's Start connected the update, hiding does not.
  view->ShowErrors(false, {});
  EXPECT_EQ(updatesOverPasses(), 0);

  // After a reload (the inline loader has nothing left and shows its error) hiding resumes.
  controller->GetBridge()->Reload();
  // The bridge's error report reaches the view's red screen, which stands over the application.
  EXPECT_TRUE(view->GetChild(0)->IsVisible());
  EXPECT_EQ(updatesOverPasses(), 0);
  EXPECT_EQ(view->GetDrawChild(static_cast<int32_t>(view->GetDrawChildCount()) - 1), view->GetChild(0));
  // Ctrl-D hides the red screen just as ShowErrors(false, {}) did above, but this time a reload
  // has come before it, so the passes bring updates again.
  CQXKeyEvent dismiss = Key(CQXEvent::KeyDown, 68, true);
  ASSERT_TRUE(controller->HandleEvent(nullptr, &dismiss));
  EXPECT_GE(updatesOverPasses(), 3);
  controller->GetBridge()->RemoveUpdateSubscriber(&counter);
}

}  // namespace

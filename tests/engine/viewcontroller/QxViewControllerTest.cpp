// View controllers over views built in code, on a fixed-step clock, with an event dispatcher on
// the test's thread for the queued completions and deferred deletions: the In and Out animations
// and their completions, the focus given up by a hidden view, the view's removal when the
// controller goes; screen controllers driven by a small stand-in for the screen transition
// manager, whose calls and the screen's hooks are written down in order.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../view/QxWidgetTestSupport.h"
#include "animation/QxAbstractTimeline.h"
#include "appcontext/QxAppContext.h"
#include "gpu/QxSurface.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxFocusEngine.h"
#include "signal/event/QxEventDispatcher.h"
#include "storage/QxPersistentStore.h"
#include "view/indicator/QxActivityIndicatorView.h"
#include "viewcontroller/QxAbstractScreenViewController.h"
#include "viewcontroller/QxActivityIndicatorViewController.h"
#include "viewcontroller/QxViewController.h"

namespace {

using qxtest::LogCapture;
using qxtest::StoreBuilder;
using qxtest::WidgetChild;
using Keys = std::vector<std::pair<uint32_t, CQXVariant>>;

// Answers the node the test names as focused.
class NamedFocusEngine : public CQXFocusEngine {
  // The scene manager is given this class's type info instead of an instance, so the class has to
  // be registered as instantiable with its base named.
  QX_RTTI_SCRIPTABLE_CLASS(NamedFocusEngine, QX_RTTI_INSTANTIABLE, CQXFocusEngine)

 public:
  CQXSceneNode* GetFocusedView() const override { return focused; }
  void ClearFocus() override { focused = nullptr; }

  // Static because the tests hold no instance of the engine, only its class; every instance
  // therefore shares this pointer, and a test must not leave it pointing into a view that is about
  // to be deleted.
  static inline CQXSceneNode* focused = nullptr;
};

// Markers the views of these tests may carry: "In" and "Out" fade the view over 100 ms each,
// "AnimationIn" and "AnimationOut" do the same under the names the controller looks for next.
enum Markers { kNone = 0, kInOut = 1, kAnimationInOut = 2 };

// Puts the focus engine above and a dispatcher under the widget fixture. Nothing runs the
// dispatcher's queue during a test except the test's own ProcessEvents calls, which lets a test
// look at the state before and after a queued completion.
class ControllerFixture : public qxtest::WidgetFixture {
 protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    // Replaces the manager with one that uses the test's focus engine; this comes before any view
    // is built, since the controllers take the manager's raw pointer.
    m_manager = std::make_unique<CQXSceneManager>(&NamedFocusEngine::GetClassTypeInfo());
    // Registered under the id of the thread running the test, because the dispatcher is looked up
    // by thread. Without it a deferred deletion happens at once, as the removal test shows.
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
    NamedFocusEngine::focused = nullptr;
  }
  void TearDown() override {
    // Runs deletions still queued by controllers that went at the end of the test body, while the
    // dispatcher is registered and before the base fixture is torn down.
    m_dispatcher->ProcessEvents();
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
    NamedFocusEngine::focused = nullptr;
    WidgetFixture::TearDown();
  }

  // A 300 × 200 view with a child view "inner", built and initialised.
  std::unique_ptr<CQXSceneView> MakeView(int markers) {
    auto description = Widget(300.0f, 200.0f);
    // The child is given as a factory, called when the tree is built. It captures the fixture, so
    // the description must be built while the fixture lives.
    description->children = {WidgetChild{"inner", {}, {}, [this](CQXSceneManager*) -> std::unique_ptr<CQXSceneNode> {
                                           return BuildWidget<CQXSceneView>(Widget(50.0f, 50.0f), "inner");
                                         }}};
    if (markers != kNone) {
      const bool plain = markers == kInOut;
      // A single opacity track serves both animations, and the markers cut it by start and length:
      // the first covers 0 to 100, where opacity rises from 0 to 1, the second starts at 100 and
      // runs 100, where it falls back to 0. At 50 the opacity is 0.5.
      description->store = StoreBuilder()
                               .Track(CQXTimelineTrack::Opacity, "self",
                                      Keys{{0, CQXVariant(0.0f)}, {100, CQXVariant(1.0f)}, {200, CQXVariant(0.0f)}})
                               .Marker(plain ? "In" : "AnimationIn", 0, 100)
                               .Marker(plain ? "Out" : "AnimationOut", 100, 100)
                               .Build();
    }
    std::unique_ptr<CQXSceneView> view = BuildWidget<CQXSceneView>(description, "root");
    EXPECT_TRUE(view->Init());
    // What a root scene needs.
    view->SetRenderTarget(std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::ColorOnly));
    return view;
  }

  // Shared with the registry while registered. The member keeps the dispatcher and its queue alive
  // when a test unregisters it for a while and registers it again.
  std::shared_ptr<CQXEventDispatcher> m_dispatcher = std::make_shared<CQXEventDispatcher>();
};

// Builds its view with make and adds it to the scene manager as scene "controlled", or under
// holder when one is given; writes down its completions.
class TestController : public CQXViewController {
 public:
  // An empty make stands for a build that fails. The holder is not owned and must live until the
  // view has been built and handed to it.
  TestController(CQXSceneManager* manager, std::function<std::unique_ptr<CQXSceneView>()> make,
                 CQXSceneNode* holder = nullptr)
      : CQXViewController(manager), m_make(std::move(make)), m_holder(holder) {}

  // Filled in call order, so one comparison checks both which hooks ran and when. A missing
  // completion and a repeated one both show up.
  std::vector<std::string> lines;

 protected:
  void OnAnimateInCompleted() override { lines.emplace_back("in completed"); }
  void OnAnimateOutCompleted() override { lines.emplace_back("out completed"); }
  CQXSceneView* BuildView() override {
    lines.emplace_back("build");
    // Calling an empty std::function would throw, so it is tested first and gives a null view
    // instead.
    std::unique_ptr<CQXSceneNode> view = m_make ? m_make() : nullptr;
    // The raw pointer is taken before ownership moves to the holder or the scene manager, because
    // it is what the controller gets back. The cast holds since make returns a CQXSceneView.
    auto* raw = static_cast<CQXSceneView*>(view.get());
    if (raw == nullptr) return nullptr;
    if (m_holder != nullptr) {
      m_holder->AddChild(std::move(view));
    } else {
      // The scene name is fixed, so two of these controllers should not have their root scenes in
      // the manager at the same time; the tests reset one before they build the next.
      GetSceneManager()->AddScene("controlled", view, 0, false, nullptr);
    }
    return raw;
  }

 private:
  std::function<std::unique_ptr<CQXSceneView>()> m_make;
  CQXSceneNode* m_holder;
};

class ViewControllerTest : public ControllerFixture {
 protected:
  std::unique_ptr<TestController> Controller(int markers) {
    // The view is made when the controller calls BuildView, not here, so markers is captured by
    // value: the parameter is gone by then.
    return std::make_unique<TestController>(m_manager.get(), [this, markers] { return MakeView(markers); });
  }
};

TEST_F(ViewControllerTest, AViewWithoutAnimationsIsShownAtOnceAndCompletesAtTheNextDispatch) {
  std::unique_ptr<TestController> controller = Controller(kNone);
  // Init is not called first: AnimateIn builds the view itself, which the single "build" line
  // below confirms.
  controller->AnimateIn();
  EXPECT_TRUE(controller->IsShown());
  ASSERT_NE(controller->GetView(), nullptr);
  EXPECT_EQ(controller->GetInTimeline(), nullptr);
  // Shown is already true here but the completion is still queued, so code that waits for the hook
  // must not take IsShown as its sign.
  EXPECT_EQ(controller->lines, std::vector<std::string>{"build"});
  m_dispatcher->ProcessEvents();
  EXPECT_EQ(controller->lines, (std::vector<std::string>{"build", "in completed"}));

  controller->AnimateOut();
  EXPECT_FALSE(controller->IsShown());
  m_dispatcher->ProcessEvents();
  // Hiding what is hidden plays nothing.
  controller->AnimateOut();
  m_dispatcher->ProcessEvents();
  EXPECT_EQ(controller->lines, (std::vector<std::string>{"build", "in completed", "out completed"}));
}

TEST_F(ViewControllerTest, PlaysTheViewsInAndOutTimelinesForwardAndReportsThemAfterTheyComplete) {
  // Both pairs of marker names must lead to the same behaviour, so the whole sequence runs once
  // with each.
  for (const int markers : {kInOut, kAnimationInOut}) {
    SCOPED_TRACE(markers);
    std::unique_ptr<TestController> controller = Controller(markers);
    controller->AnimateIn();
    ASSERT_NE(controller->GetInTimeline(), nullptr);
    ASSERT_NE(controller->GetOutTimeline(), nullptr);
    EXPECT_NE(controller->GetInTimeline(), controller->GetOutTimeline());
    CQXSceneView* view = controller->GetView();
    // Five steps of 10 ms make 50 ms, half of the 100 ms fade, hence 0.5 below; the next five
    // reach the end at 1.
    Advance(10, 5);
    EXPECT_NEAR(view->GetOpacity(), 0.5f, 1e-5f);
    Advance(10, 5);
    EXPECT_FLOAT_EQ(view->GetOpacity(), 1.0f);
    // The completion waits for the dispatcher: it never runs inside the timeline's update.
    EXPECT_EQ(controller->lines, std::vector<std::string>{"build"});
    m_dispatcher->ProcessEvents();
    EXPECT_EQ(controller->lines.back(), "in completed");

    // Shown is cleared when the Out animation starts, not when it ends.
    controller->AnimateOut();
    EXPECT_FALSE(controller->IsShown());
    Advance(10, 10);
    EXPECT_FLOAT_EQ(view->GetOpacity(), 0.0f);
    m_dispatcher->ProcessEvents();
    EXPECT_EQ(controller->lines.back(), "out completed");
    // The controller goes and its queue is emptied inside the pass, so the next one can add its
    // own "controlled" scene with no old view waiting for deletion.
    controller.reset();
    m_dispatcher->ProcessEvents();
  }
}

// Focus is given up when two things hold together: the controller is asked to clear it and the
// focused node lies below the view. Each case after the first takes one of them away.
TEST_F(ViewControllerTest, HidingGivesUpAFocusHeldInsideTheViewButNotOnTheViewItself) {
  struct Case {
    const char* name;
    bool inner;
    bool clears;
    bool cleared;
  };
  for (const Case& c : {Case{"inside", true, true, true}, Case{"the view itself", false, true, false},
                        Case{"inside, not asked to", true, false, false}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestController> controller = Controller(kNone);
    controller->SetClearsFocusOnHide(c.clears);
    controller->AnimateIn();
    CQXSceneNode* focused = c.inner ? controller->GetView()->FindNode("inner") : controller->GetView();
    // Set after AnimateIn, because the nodes do not exist until the view has been built.
    NamedFocusEngine::focused = focused;
    controller->AnimateOut();
    // Checked without running the dispatcher: the focus goes during the AnimateOut call, not with
    // the queued completion.
    EXPECT_EQ(NamedFocusEngine::focused, c.cleared ? nullptr : focused);
    // In two of the cases the pointer still names a node of this view, which the lines below
    // delete, so it is dropped first.
    NamedFocusEngine::focused = nullptr;
    controller.reset();
    m_dispatcher->ProcessEvents();
  }
}

TEST_F(ViewControllerTest, GoingRemovesItsRootSceneAndDeletesTheViewLater) {
  std::unique_ptr<TestController> controller = Controller(kNone);
  ASSERT_TRUE(controller->Init());
  // The proxy outlives its node and answers null once the node is deleted, so the test can watch
  // the deletion without touching a freed view.
  std::shared_ptr<CQXSceneNodeProxy> view = controller->GetView()->CQXSceneNode::GetProxy();
  controller.reset();
  // Removal has two stages: the manager no longer finds the scene as soon as the controller is
  // gone, while the node itself lives until the dispatcher next runs.
  EXPECT_EQ(m_manager->GetScene("controlled"), nullptr);
  EXPECT_NE(view->GetNode(), nullptr);
  m_dispatcher->ProcessEvents();
  EXPECT_EQ(view->GetNode(), nullptr);

  // Without a dispatcher (the application shutting down) it goes at once.
  controller = Controller(kNone);
  ASSERT_TRUE(controller->Init());
  view = controller->GetView()->CQXSceneNode::GetProxy();
  // Done after Init, so that the controller's going is the step that meets no dispatcher.
  CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
  {
    LogCapture log;
    controller.reset();
    // No ProcessEvents comes before this check, so the view must have been deleted inside the
    // reset.
    EXPECT_EQ(view->GetNode(), nullptr);
    EXPECT_TRUE(qxtest::Logged(
        log, "QxDeleteLater", CQXLogSeverity::Debug,
        "No event dispatcher. QxDeleteLater called while the application is shutting down, " "so deleting ptr immediately."));
  }
  // The rest of the test needs queued deletion again: the last check would prove little if nothing
  // could be waiting in the queue.
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);

  // A view that is no root scene is not the controller's to delete.
  CQXSceneNode holder;
  controller = std::make_unique<TestController>(m_manager.get(), [this] { return MakeView(kNone); }, &holder);
  ASSERT_TRUE(controller->Init());
  view = controller->GetView()->CQXSceneNode::GetProxy();
  controller.reset();
  m_dispatcher->ProcessEvents();
  // The queue has been run, so a deletion wrongly left to the dispatcher would show here as a null
  // node.
  EXPECT_EQ(view->GetNode(), holder.GetChild(0));
}

TEST_F(ViewControllerTest, AFailedBuildIsLoggedAndTheInAnimationStillCompletes) {
  // A null make becomes an empty std::function, which BuildView turns into a null view.
  auto controller = std::make_unique<TestController>(m_manager.get(), nullptr);
  LogCapture log;
  EXPECT_FALSE(controller->Init());
  EXPECT_TRUE(qxtest::Logged(log, "CQXViewController::Init", CQXLogSeverity::Error, "Failed to build view."));
  controller->AnimateIn();
  EXPECT_TRUE(controller->IsShown());
  m_dispatcher->ProcessEvents();
  // There are two "build" lines because a failed build is not remembered: Init tries once and
  // AnimateIn tries again. With no view there is no timeline to wait for, yet the completion is
  // queued as usual.
  EXPECT_EQ(controller->lines, (std::vector<std::string>{"build", "build", "in completed"}));
}

// ---- Screen controllers ----

// Writes down each hook as "<name>.<hook>"; its view is scene "<name>" of the manager, staged and
// unstaged by the stage hooks.
class TestScreen : public CQXAbstractScreenViewController {
 public:
  // The name is set here because it serves both as the scene's name in the manager and as the
  // prefix of the written lines. The vector is held by reference and must outlive the screen.
  TestScreen(CQXSceneManager* manager, const char* name, std::vector<std::string>& lines,
             std::function<std::unique_ptr<CQXSceneView>()> make)
      : CQXAbstractScreenViewController(manager, nullptr), m_lines(lines), m_make(std::move(make)) {
    SetName(name);
  }

 protected:
  void OnInitialized(bool initialised) override { Write(initialised ? "initialised" : "not initialised"); }
  void OnValidatePreload(CQXBundle bundle) override {
    Write("validate");
    // The base hook is what emits PreloadValidated, and it does so before returning. Without this
    // call a transition would stop after "validate".
    CQXAbstractScreenViewController::OnValidatePreload(bundle);
  }
  void OnPreload(CQXBundle bundle, CQXPersistentStore& store) override {
    Write("preload");
    // As with validation, the base hook emits PreloadCompleted, on which the transition manager
    // goes on to Load.
    CQXAbstractScreenViewController::OnPreload(bundle, store);
  }
  void OnLoad(CQXPersistentStore&) override { Write("load"); }
  // Nothing is passed on to the base here, and UnloadCompleted is still emitted: that signal does
  // not depend on this hook.
  void OnUnload(CQXPersistentStore&) override { Write("unload"); }
  void StageScreen() override {
    Write("stage");
    GetSceneManager()->StageScene(GetName());
  }
  void UnstageScreen() override {
    Write("unstage");
    GetSceneManager()->UnstageScene(GetName());
  }
  CQXSceneView* BuildView() override {
    Write("build");
    std::unique_ptr<CQXSceneNode> view = m_make();
    auto* raw = static_cast<CQXSceneView*>(view.get());
    // The scene is added but not staged; it reaches the stage when StageScreen names it, so a
    // screen can be built and loaded unseen.
    GetSceneManager()->AddScene(GetName(), view, 0, false, nullptr);
    return raw;
  }

 private:
  void Write(const char* hook) { m_lines.push_back(GetName().GetStdString() + "." + hook); }

  // Shared with the other screens, the transition manager and the fixture, which is what puts
  // their lines in one common order.
  std::vector<std::string>& m_lines;
  std::function<std::unique_ptr<CQXSceneView>()> m_make;
};

// What the screen transition manager does with two screens, in its order, and no more: the
// entering screen is initialised and validates the bundle; the leaving one unloads; the entering
// one preloads and loads; then the leaving one hides and the entering one is staged and shown.
class FakeTransitionManager : public CQXSignalHandler {
 public:
  explicit FakeTransitionManager(std::vector<std::string>& lines) : m_lines(lines) {}

  // The signals are connected before Init and ValidatePreload because the screens answer from
  // inside those calls. The whole chain, from validation to StageAndShow, therefore runs within
  // the last line here, and the entering screen is already staged when Start returns.
  void Start(CQXAbstractScreenViewController* from, CQXAbstractScreenViewController* to, const CQXBundle& bundle) {
    m_from = from;
    m_to = to;
    // Kept as a member because the signals carry the screen and no bundle, and Preload needs it
    // two steps later.
    m_bundle = bundle;
    m_lines.emplace_back("transition");
    to->PreloadValidated.Connect(*this, &FakeTransitionManager::OnPreloadValidated);
    to->PreloadCompleted.Connect(*this, &FakeTransitionManager::OnPreloadCompleted);
    if (from != nullptr) from->UnloadCompleted.Connect(*this, &FakeTransitionManager::OnUnloadCompleted);
    to->Init();
    to->ValidatePreload(bundle);
  }

 private:
  void OnPreloadValidated(CQXAbstractScreenViewController*) {
    m_lines.emplace_back("validated");
    if (m_from != nullptr) {
      m_from->Unload(m_fromStore);
    } else {
      // With no leaving screen there is nobody to emit UnloadCompleted, so the step is called
      // directly. That is why the first transition also writes "unloaded".
      OnUnloadCompleted(nullptr);
    }
  }
  void OnUnloadCompleted(CQXAbstractScreenViewController*) {
    m_lines.emplace_back("unloaded");
    m_to->Preload(m_bundle, m_toStore);
  }
  void OnPreloadCompleted(CQXAbstractScreenViewController*) {
    m_lines.emplace_back("preloaded");
    m_to->Load(m_toStore);
    // Hiding is asked for before the entering screen is staged, but its completion is queued, so
    // "home.unstage" comes after "details.stage" in the trace.
    if (m_from != nullptr) m_from->HideScreen();
    m_to->StageAndShow();
  }

  std::vector<std::string>& m_lines;
  CQXAbstractScreenViewController* m_from = nullptr;
  CQXAbstractScreenViewController* m_to = nullptr;
  CQXBundle m_bundle;
  CQXPersistentStore m_fromStore;
  CQXPersistentStore m_toStore;
};

class ScreenViewControllerTest : public ControllerFixture {
 protected:
  // Hooks are written with a dot and these signals with a space, as in "home.stage" and "home
  // shown", so a trace tells the two apart.
  std::unique_ptr<TestScreen> Screen(const char* name, int markers) {
    auto screen =
        std::make_unique<TestScreen>(m_manager.get(), name, lines, [this, markers] { return MakeView(markers); });
    screen->ShowAnimationCompleted.Connect(
        [this](CQXAbstractScreenViewController* s) { lines.push_back(s->GetName().GetStdString() + " shown"); });
    screen->HideAnimationCompleted.Connect(
        [this](CQXAbstractScreenViewController* s) { lines.push_back(s->GetName().GetStdString() + " hidden"); });
    return screen;
  }

  std::vector<std::string> lines;
};

TEST_F(ScreenViewControllerTest, TheHooksRunInTheTransitionManagersOrder) {
  std::unique_ptr<TestScreen> home = Screen("home", kNone);
  std::unique_ptr<TestScreen> details = Screen("details", kInOut);
  FakeTransitionManager manager(lines);
  manager.Start(nullptr, home.get(), CQXBundle());
  // The screen has no In animation, so its "home shown" is already queued and needs a dispatch but
  // no time.
  m_dispatcher->ProcessEvents();
  EXPECT_TRUE(home->IsLoaded());
  EXPECT_TRUE(m_manager->IsSceneStaged("home"));
  EXPECT_EQ(lines, (std::vector<std::string>{"transition", "home.build", "home.initialised", "home.validate",
                                             "validated", "unloaded", "home.preload", "preloaded", "home.load",
                                             "home.stage", "home shown"}));
  lines.clear();

  // The leaving screen has no Out animation: its unload takes it off the stage at once.
  FakeTransitionManager second(lines);
  second.Start(home.get(), details.get(), CQXBundle());
  EXPECT_FALSE(home->IsLoaded());
  // Checked before any dispatch: the scene has left the stage although the "home.unstage" hook is
  // not due until the hide completes.
  EXPECT_FALSE(m_manager->IsSceneStaged("home"));
  EXPECT_TRUE(m_manager->IsSceneStaged("details"));
  // Ten steps of 10 ms finish the 100 ms In animation and queue its completion. Home's was queued
  // during Start, so "home hidden" comes before "details shown".
  Advance(10, 10);
  m_dispatcher->ProcessEvents();
  EXPECT_EQ(lines, (std::vector<std::string>{"transition", "details.build", "details.initialised", "details.validate",
                                             "validated", "home.unload", "unloaded", "details.preload", "preloaded",
                                             "details.load", "details.stage", "home.unstage", "home hidden",
                                             "details shown"}));
}

TEST_F(ScreenViewControllerTest, AScreenWithAnOutAnimationLeavesTheStageWhenItEnds) {
  std::unique_ptr<TestScreen> details = Screen("details", kInOut);
  details->Init();
  details->StageAndShow();
  Advance(10, 10);
  m_dispatcher->ProcessEvents();
  lines.clear();

  CQXPersistentStore store;
  int unloads = 0;
  details->UnloadCompleted.Connect([&unloads](CQXAbstractScreenViewController*) { ++unloads; });
  // Unloading with an Out animation reports completion at once but leaves the scene staged, since
  // the view still has to be seen fading.
  details->Unload(store);
  EXPECT_EQ(unloads, 1);
  EXPECT_TRUE(m_manager->IsSceneStaged("details"));
  details->HideScreen();
  Advance(10, 10);
  // The fade has ended, but the scene stays staged until the queued completion is dispatched, and
  // then the unstage hook runs before the hidden signal.
  EXPECT_TRUE(m_manager->IsSceneStaged("details"));
  m_dispatcher->ProcessEvents();
  EXPECT_FALSE(m_manager->IsSceneStaged("details"));
  EXPECT_EQ(lines, (std::vector<std::string>{"details.unload", "details.unstage", "details hidden"}));
}

TEST_F(ScreenViewControllerTest, InitRunsOnceAndTheDefaultHooksAnswerBeforeReturning) {
  std::unique_ptr<TestScreen> home = Screen("home", kNone);
  EXPECT_FALSE(home->IsInitialised());
  EXPECT_TRUE(home->Init());
  // The second call answers true again without building or notifying, as the single pair of lines
  // below shows.
  EXPECT_TRUE(home->Init());
  EXPECT_TRUE(home->IsInitialised());
  EXPECT_EQ(lines, (std::vector<std::string>{"home.build", "home.initialised"}));

  std::vector<std::string> answers;
  home->PreloadValidated.Connect([&answers](CQXAbstractScreenViewController*) { answers.emplace_back("validated"); });
  home->PreloadCompleted.Connect([&answers](CQXAbstractScreenViewController*) { answers.emplace_back("preloaded"); });
  CQXPersistentStore store;
  home->ValidatePreload(CQXBundle());
  // Neither answer needs a dispatch. A caller must therefore be connected, and ready to go on,
  // before it calls ValidatePreload or Preload.
  EXPECT_EQ(answers, std::vector<std::string>{"validated"});
  home->Preload(CQXBundle(), store);
  EXPECT_EQ(answers, (std::vector<std::string>{"validated", "preloaded"}));

  // Without an application the presentation defaults are 0; the transition attributes have theirs.
  EXPECT_EQ(home->GetOrientation(), 0);
  EXPECT_EQ(home->IsStatusBarHidden(), 0);
  EXPECT_FALSE(home->GetHistoryFlag());
  EXPECT_TRUE(home->UsesLoadingScreen());
  EXPECT_EQ(home->GetHistoryMode(), 0);
  EXPECT_EQ(home->ClearsHistory(), 0);
}

// ---- The activity indicator's controller ----

// Builds the scenes of "spinner": a 640 × 360 activity indicator with a camera and a render target,
// like a composition's root, whose In and Out fade it over 100 ms and whose "Loop" runs 100 ms.
class SpinnerBuilder : public IQXRootViewBuilder {
 public:
  std::unique_ptr<CQXSceneNode> BuildRootView(CQXSceneManager* manager, const CQXString& templateName, int32_t,
                                              bool) override {
    // Answering null for other names means a wrong template name shows up as a missing indicator.
    if (templateName != CQXString("spinner")) return nullptr;
    auto description = std::make_shared<qxtest::WidgetTemplate>();
    description->width = 640.0f;
    description->height = 360.0f;
    description->children = {WidgetChild{"wheel", {}, {}, {}}};
    // The wheel's keys lie at 200 to 300, past the fades' 0 to 200, so the three markers share one
    // timeline without overlapping. A loop takes the rotation from 0 to 360, which ends where the
    // next run begins.
    description->store =
        StoreBuilder()
            .Track(CQXTimelineTrack::Opacity, "self",
                   Keys{{0, CQXVariant(0.0f)}, {100, CQXVariant(1.0f)}, {200, CQXVariant(0.0f)}})
            .Track(CQXTimelineTrack::RotationZ, "wheel", Keys{{200, CQXVariant(0.0f)}, {300, CQXVariant(360.0f)}})
            .Marker("In", 0, 100, {}, {0})
            .Marker("Out", 100, 100, {}, {0})
            .Marker("Loop", 200, 100, {}, {1})
            .Build();
    auto asset = std::make_shared<CQXAssetViewTemplate>();
    asset->SetTemplate(description);
    auto view = std::make_unique<CQXActivityIndicatorView>();
    view->BuildTree(manager, asset, 0);
    view->SetRenderTarget(std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::ColorOnly));
    auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
    camera->SetSceneManager(manager);
    // Centred on the 640 × 360 view: 320 and 180 are half its width and height.
    camera->SetPosition(glm::vec3(320.0f, 180.0f, -1000.0f));
    view->AddChild(std::move(camera));
    return view;
  }
  CQXString GetTemplateName(CQXSceneNode*) const override { return "spinner"; }
};

class ActivityIndicatorViewControllerTest : public ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    // The builder is set for the class as a whole, as a raw pointer to a fixture member. TearDown
    // has to clear it before the member is destroyed, or later tests would reach a dead builder.
    CQXSceneManager::SetRootViewBuilder(&m_builder);
    CQXAppContext::GetInstance()->SetSurface(m_surface.get());
  }
  void TearDown() override {
    // Both settings outlast a single test, so they are taken back before the base fixtures are
    // torn down.
    CQXAppContext::GetInstance()->SetSurface(nullptr);
    CQXSceneManager::SetRootViewBuilder(nullptr);
    ControllerFixture::TearDown();
  }
  std::unique_ptr<CQXActivityIndicatorViewController> Controller() {
    // "busy" names the scene and "spinner" the template to build; 7 is the scene layer, which the
    // first test reads back from the manager.
    auto controller = std::make_unique<CQXActivityIndicatorViewController>(m_manager.get(), "busy", "spinner", 7);
    controller->TimedOut.Connect([this] { events.emplace_back("timed out"); });
    controller->IndicatorHidden.Connect([this] { events.emplace_back("hidden"); });
    return controller;
  }

  SpinnerBuilder m_builder;
  std::vector<std::string> events;
};

TEST_F(ActivityIndicatorViewControllerTest, ShownWithATimeOutItReportsTheTimeOutAfterIt) {
  std::unique_ptr<CQXActivityIndicatorViewController> controller = Controller();
  controller->ShowWithTimeout(3000);
  CQXActivityIndicatorView* indicator = controller->GetIndicator();
  ASSERT_NE(indicator, nullptr);
  EXPECT_TRUE(controller->IsShown());
  EXPECT_TRUE(m_manager->IsSceneStaged("busy"));
  uint32_t layer = 0;
  EXPECT_TRUE(m_manager->GetSceneLayer("busy", layer));
  EXPECT_EQ(layer, 7u);
  // No region given: the whole surface.
  const CQXViewport viewport = indicator->GetRenderTarget()->GetViewport();
  EXPECT_EQ(viewport.width, 1280);
  EXPECT_EQ(viewport.height, 720);
  Advance(10);
  EXPECT_TRUE(indicator->IsVisible());

  // With the 10 ms above this makes 2910 ms, short of 3000; the next 100 ms reach 3010 and the
  // signal comes from the update itself, with no dispatch.
  Advance(100, 29);
  EXPECT_TRUE(events.empty());
  Advance(100);
  EXPECT_EQ(events, std::vector<std::string>{"timed out"});
  // Showing again with a time-out counts it from zero.
  controller->ShowWithTimeout(3000);
  Advance(100, 20);
  // By the last check before the signal 4900 ms have passed since the earlier call but only 2900
  // since this one, so a time-out that kept its first count would already have fired.
  controller->ShowWithTimeout(3000);
  Advance(100, 29);
  EXPECT_EQ(events, std::vector<std::string>{"timed out"});
  Advance(100);
  EXPECT_EQ(events, (std::vector<std::string>{"timed out", "timed out"}));
}

TEST_F(ActivityIndicatorViewControllerTest, HidingBeforeTheTimeOutStopsItAndUnstagesTheSceneOnceHidden) {
  // The last four numbers are the region, which here takes the place of the whole surface: the
  // viewport is 640 wide, not 1280.
  auto controller =
      std::make_unique<CQXActivityIndicatorViewController>(m_manager.get(), "busy", "spinner", 0, 0, 0, 640, 360);
  controller->TimedOut.Connect([this] { events.emplace_back("timed out"); });
  controller->IndicatorHidden.Connect([this] { events.emplace_back("hidden"); });
  controller->ShowWithTimeout(3000);
  CQXActivityIndicatorView* indicator = controller->GetIndicator();
  ASSERT_NE(indicator, nullptr);
  EXPECT_EQ(indicator->GetRenderTarget()->GetViewport().width, 640);
  // 200 ms see the 100 ms In animation through, so hiding starts from a fully shown indicator.
  Advance(10, 20);
  controller->AnimateOut();
  EXPECT_FALSE(controller->IsShown());
  // The indicator plays its Out animation first.
  EXPECT_TRUE(m_manager->IsSceneStaged("busy"));
  Advance(10, 10);
  // Unlike the screens above, the scene leaves the stage and the hidden signal arrives as the Out
  // animation ends, without a dispatch.
  EXPECT_FALSE(m_manager->IsSceneStaged("busy"));
  EXPECT_FALSE(indicator->IsVisible());
  EXPECT_EQ(events, std::vector<std::string>{"hidden"});
  // Another 4000 ms take the total since showing to 4300, well past 3000, so a time-out still
  // running would have reported itself.
  Advance(100, 40);
  EXPECT_EQ(events, std::vector<std::string>{"hidden"});
  // Hiding what is hidden does nothing.
  controller->AnimateOut();
  Advance(10, 20);
  EXPECT_EQ(events, std::vector<std::string>{"hidden"});
}

}  // namespace

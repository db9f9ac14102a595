// Screen transitions and the screen transition manager over real screen controllers whose views are
// built in code, on a fixed-step clock, with an event dispatcher on the test's thread for the
// queued completions: the order of screens' hooks and of the transition's signals, waiting for a
// screen that is still hiding, stopping, a loading screen, the clock registration, and the first
// and second pushes of the manager with the history they leave.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../view/QxWidgetTestSupport.h"
#include "signal/event/QxEventDispatcher.h"
#include "storage/QxPersistentStore.h"
#include "viewcontroller/QxAbstractScreenViewController.h"
#include "viewcontroller/QxScreenTransition.h"
#include "viewcontroller/QxScreenTransitionManager.h"

namespace qxscreentransitiontest {

using Lines = std::vector<std::string>;

std::string BundleText(const CQXBundle& bundle, const char* key) {
  const CQXString* text = bundle.Get(key).Get<CQXString>();
  return text != nullptr ? text->GetStdString() : "";
}

// Writes its hooks down as "<name>.<hook>" and its completed animations as "<name> shown" and
// "<name> hidden"; its view is scene "<name>", staged and unstaged by the stage hooks. A screen told
// to reject refuses its bundle; the hook (the loading screen's cue) shows the screen.
class RecordingScreen : public CQXAbstractScreenViewController {
 public:
  RecordingScreen(CQXSceneManager* manager, const char* name, Lines& lines,
                  std::function<std::unique_ptr<CQXSceneView>()> make)
      : CQXAbstractScreenViewController(manager, nullptr), m_lines(lines), m_make(std::move(make)) {
    SetName(name);
    ShowAnimationCompleted.Connect([this](CQXAbstractScreenViewController*) { Write(" shown"); });
    HideAnimationCompleted.Connect([this](CQXAbstractScreenViewController*) { Write(" hidden"); });
  }

  void OnControllerHook(int32_t value) override {
    Write(".hook " + std::to_string(value));
    StageAndShow();
  }

  bool rejects = false;
  // Never answers its validation.
  bool holdsValidation = false;

 protected:
  void OnValidatePreload(CQXBundle bundle) override {
    Write(".validate");
    if (holdsValidation) return;
    if (!rejects) {
      CQXAbstractScreenViewController::OnValidatePreload(bundle);
      return;
    }
    CQXBundle reason;
    reason.Set("reason", CQXString("refused"));
    PreloadValidateFailed.Emit(this, reason);
  }
  void OnPreload(CQXBundle bundle, CQXPersistentStore& store) override {
    Write(".preload");
    CQXAbstractScreenViewController::OnPreload(bundle, store);
  }
  void OnLoad(CQXPersistentStore&) override { Write(".load"); }
  void OnUnload(CQXPersistentStore& store) override {
    Write(".unload");
    store.Add("left", GetName().GetStdString());
  }
  void StageScreen() override {
    Write(".stage");
    // A screen hidden without unloading is still on the stage.
    if (!GetSceneManager()->IsSceneStaged(GetName())) GetSceneManager()->StageScene(GetName());
  }
  void UnstageScreen() override {
    Write(".unstage");
    GetSceneManager()->UnstageScene(GetName());
  }
  CQXSceneView* BuildView() override {
    std::unique_ptr<CQXSceneNode> view = m_make();
    auto* raw = static_cast<CQXSceneView*>(view.get());
    GetSceneManager()->AddScene(GetName(), view, 0, false, nullptr);
    return raw;
  }

 private:
  void Write(const std::string& what) { m_lines.push_back(GetName().GetStdString() + what); }

  Lines& m_lines;
  std::function<std::unique_ptr<CQXSceneView>()> m_make;
};

class ScreenTransitionFixture : public qxtest::WidgetFixture {
 protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
  }
  void TearDown() override {
    m_dispatcher->ProcessEvents();
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
    WidgetFixture::TearDown();
  }

  // A screen whose view fades in (marker "In") and out ("Out") over 100 ms each when animated;
  // initialised (its view built) unless the screen transition manager is to do it.
  std::unique_ptr<RecordingScreen> Screen(const char* name, bool animated, bool initialised = true) {
    auto screen = std::make_unique<RecordingScreen>(m_manager.get(), name, lines, [this, name, animated] {
      auto description = Widget(300.0f, 200.0f);
      if (animated) {
        using Keys = std::vector<std::pair<uint32_t, CQXVariant>>;
        description->store = qxtest::StoreBuilder()
                                 .Track(CQXTimelineTrack::Opacity, "self",
                                        Keys{{0, CQXVariant(0.0f)}, {100, CQXVariant(1.0f)}, {200, CQXVariant(0.0f)}})
                                 .Marker("In", 0, 100)
                                 .Marker("Out", 100, 100)
                                 .Build();
      }
      std::unique_ptr<CQXSceneView> view = BuildWidget<CQXSceneView>(description, name);
      EXPECT_TRUE(view->Init());
      view->SetRenderTarget(std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::ColorOnly));
      return view;
    });
    if (initialised) screen->Init();
    return screen;
  }

  // Writes the transition's four signals down.
  void Follow(CQXScreenTransition& transition) {
    transition.UnloadAnimationCompleted.Connect([this] { lines.emplace_back("unload animation completed"); });
    transition.LoadAnimationStarted.Connect([this] { lines.emplace_back("load animation started"); });
    transition.LoadAnimationCompleted.Connect([this] { lines.emplace_back("load animation completed"); });
    transition.Cancelled.Connect([this] { lines.emplace_back("cancelled"); });
  }

  // Plays every animation to its end and runs what that queued.
  void Settle() {
    for (int i = 0; i < 3; ++i) {
      Advance(50, 5);
      while (m_dispatcher->GetQueuedEventCount() != 0) m_dispatcher->ProcessEvents();
    }
  }

  // Runs the clock for the time in steps of 10 ms, with what each step queued.
  void Run(int milliseconds) {
    for (int elapsed = 0; elapsed < milliseconds; elapsed += 10) {
      Advance(10, 1);
      while (m_dispatcher->GetQueuedEventCount() != 0) m_dispatcher->ProcessEvents();
    }
  }

  std::shared_ptr<CQXEventDispatcher> m_dispatcher = std::make_shared<CQXEventDispatcher>();
  Lines lines;
};

using ScreenTransitionTest = ScreenTransitionFixture;

TEST_F(ScreenTransitionTest, WithoutAFromScreenTheToScreenShowsOnceUnblocked) {
  std::unique_ptr<RecordingScreen> home = Screen("home", false);
  CQXScreenTransition transition(nullptr, 0);
  Follow(transition);
  transition.Start(nullptr, home.get());
  // Nothing to hide: the unload animation is over before Start returns.
  EXPECT_EQ(lines, Lines{"unload animation completed"});
  EXPECT_EQ(transition.GetState(), CQXScreenTransition::Loading);
  EXPECT_EQ(transition.GetClock(), &m_clock);
  m_dispatcher->ProcessEvents();
  EXPECT_FALSE(m_manager->IsSceneStaged("home"));

  transition.UnblockLoadingAnimation();
  EXPECT_EQ(transition.GetState(), CQXScreenTransition::Completing);
  EXPECT_TRUE(m_manager->IsSceneStaged("home"));
  Settle();
  EXPECT_EQ(lines, (Lines{"unload animation completed", "load animation started", "home.stage", "home shown",
                          "load animation completed"}));
  EXPECT_EQ(transition.GetState(), CQXScreenTransition::Idle);
  EXPECT_EQ(transition.GetClock(), nullptr);
  EXPECT_EQ(transition.GetToScreen(), home.get());
}

TEST_F(ScreenTransitionTest, TheToScreenWaitsForTheFromScreenToFinishHiding) {
  std::unique_ptr<RecordingScreen> home = Screen("home", true);
  std::unique_ptr<RecordingScreen> details = Screen("details", false);
  home->StageAndShow();
  Settle();
  lines.clear();

  CQXScreenTransition transition(nullptr, 0);
  Follow(transition);
  transition.Start(home.get(), details.get());
  // Unblocked while home still fades out: only the state moves on.
  transition.UnblockLoadingAnimation();
  EXPECT_EQ(transition.GetState(), CQXScreenTransition::Unblocked);
  Advance(50, 1);
  m_dispatcher->ProcessEvents();
  EXPECT_FALSE(m_manager->IsSceneStaged("details"));
  EXPECT_TRUE(lines.empty());
  Settle();
  // Home has an Out animation: it leaves the stage when that ends.
  EXPECT_EQ(lines, (Lines{"home.unstage", "home hidden", "unload animation completed", "load animation started",
                          "details.stage", "details shown", "load animation completed"}));
}

TEST_F(ScreenTransitionTest, AStoppedTransitionBringsTheFromScreenBack) {
  std::unique_ptr<RecordingScreen> home = Screen("home", false);
  std::unique_ptr<RecordingScreen> details = Screen("details", false);
  home->StageAndShow();
  m_dispatcher->ProcessEvents();
  lines.clear();

  CQXScreenTransition transition(nullptr, 0);
  Follow(transition);
  transition.Start(home.get(), details.get());
  transition.Stop();
  Settle();
  EXPECT_EQ(lines, (Lines{"home hidden", "unload animation completed", "home.stage", "home shown", "cancelled"}));
  EXPECT_TRUE(home->IsShown());
  EXPECT_FALSE(details->IsShown());
  EXPECT_EQ(transition.GetState(), CQXScreenTransition::Idle);
  EXPECT_EQ(transition.GetClock(), nullptr);

  // A transition to no screen ends as soon as it is unblocked.
  lines.clear();
  transition.Start(nullptr, nullptr);
  transition.UnblockLoadingAnimation();
  EXPECT_EQ(lines, (Lines{"unload animation completed", "load animation started", "load animation completed"}));
  EXPECT_EQ(transition.GetState(), CQXScreenTransition::Idle);
}

TEST_F(ScreenTransitionTest, CallsInTheWrongStateAreRefusedWithADebugLine) {
  std::unique_ptr<RecordingScreen> home = Screen("home", false);
  std::unique_ptr<RecordingScreen> details = Screen("details", false);
  CQXScreenTransition transition(nullptr, 0);
  qxtest::LogCapture log;
  transition.UnblockLoadingAnimation();
  transition.Stop();
  EXPECT_EQ(transition.GetState(), CQXScreenTransition::Idle);

  transition.Start(nullptr, home.get());
  transition.Start(nullptr, details.get());
  EXPECT_EQ(transition.GetToScreen(), home.get());
  transition.UnblockLoadingAnimation();
  transition.Stop();
  transition.UnblockLoadingAnimation();
  EXPECT_EQ(transition.GetState(), CQXScreenTransition::Completing);
  EXPECT_TRUE(qxtest::Logged(log, "CQXScreenTransition", CQXLogSeverity::Debug,
                             "Start called when a transition is currently in progress. This will have no effect."));
  EXPECT_EQ(
      log.Count(
          "UnblockLoadingAnimation called when the screen transition has not yet been started or has " "already been unblocked. This will have no effect."),
      2u);
  EXPECT_EQ(
      log.Count(
          "Stop called when the screen transition has not yet been started or the load animation for the " "'to screen' has already started. This will have no effect."),
      2u);
  Settle();
  EXPECT_TRUE(home->IsShown());
}

TEST_F(ScreenTransitionTest, ALoadingScreenCoversTheWaitBetweenTwoScreens) {
  std::unique_ptr<RecordingScreen> home = Screen("home", false);
  std::unique_ptr<RecordingScreen> details = Screen("details", false);
  std::unique_ptr<RecordingScreen> loading = Screen("loading", false);
  home->StageAndShow();
  m_dispatcher->ProcessEvents();
  lines.clear();

  CQXScreenTransition transition(loading.get(), 7);
  Follow(transition);
  transition.Start(home.get(), details.get());
  Settle();
  EXPECT_EQ(lines,
            (Lines{"home hidden", "unload animation completed", "loading.hook 7", "loading.stage", "loading shown"}));
  lines.clear();
  transition.UnblockLoadingAnimation();
  Settle();
  EXPECT_EQ(lines, (Lines{"loading hidden", "load animation started", "details.stage", "details shown",
                          "load animation completed"}));
  EXPECT_FALSE(loading->IsShown());

  // A to screen that does without one is shown straight after the from screen has hidden.
  home->SetUsesLoadingScreen(false);
  lines.clear();
  transition.Start(details.get(), home.get());
  Settle();
  transition.UnblockLoadingAnimation();
  Settle();
  EXPECT_EQ(lines, (Lines{"details hidden", "unload animation completed", "load animation started", "home.stage",
                          "home shown", "load animation completed"}));
}

TEST_F(ScreenTransitionTest, SuspendedFrameRequestsTakeARunningTransitionOffTheClock) {
  std::unique_ptr<RecordingScreen> home = Screen("home", false);
  CQXScreenTransition transition(nullptr, 0);
  transition.SuspendFrameRequests();
  transition.Start(nullptr, home.get());
  EXPECT_TRUE(transition.AreFrameRequestsSuspended());
  EXPECT_EQ(transition.GetClock(), nullptr);
  transition.ResumeFrameRequests();
  EXPECT_EQ(transition.GetClock(), &m_clock);
  transition.SuspendFrameRequests();
  EXPECT_EQ(transition.GetClock(), nullptr);
  transition.UnblockLoadingAnimation();
  Settle();
  // An idle transition stays off the clock when resumed.
  transition.ResumeFrameRequests();
  EXPECT_EQ(transition.GetClock(), nullptr);
}

TEST_F(ScreenTransitionTest, AFromScreenStillHidingEndsATransitionToNoScreen) {
  // Unblocked or stopped while the from screen fades out, a transition without a to screen used to
  // wait for ever once the from screen had hidden.
  struct Case {
    bool stop;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {false,
       {"home.unstage", "home hidden", "unload animation completed", "load animation started",
        "load animation completed"}},
      {true, {"home.unstage", "home hidden", "unload animation completed", "home.stage", "home shown", "cancelled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop ? "stopped" : "unblocked");
    std::unique_ptr<RecordingScreen> home = Screen("home", true);
    home->StageAndShow();
    Settle();
    lines.clear();
    CQXScreenTransition transition(nullptr, 0);
    Follow(transition);
    transition.Start(home.get(), nullptr);
    if (c.stop) {
      transition.Stop();
    } else {
      transition.UnblockLoadingAnimation();
    }
    Settle();
    EXPECT_EQ(lines, c.expected);
    EXPECT_EQ(transition.GetState(), CQXScreenTransition::Idle);
    EXPECT_EQ(transition.GetClock(), nullptr);
  }
}

TEST_F(ScreenTransitionTest, AScreenDestroyedMidTransitionIsLetGoOf) {
  // The victim is destroyed half-way through its animation (the one animated screen); the
  // transition takes it as having finished and ends once.
  struct Case {
    const char* victim;
    bool stop;
    bool withLoadingScreen;
    int runMilliseconds;
    const char* last;
  };
  const std::vector<Case> cases = {
      {"home", false, false, 50, "load animation completed"},     // hiding: counts as hidden
      {"details", false, false, 50, "load animation completed"},  // showing: counts as shown
      {"home", true, false, 150, "cancelled"},                    // coming back: counts as shown
      {"loading", false, true, 50, "load animation completed"},   // the loading screen showing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.victim) + (c.stop ? " stopped" : ""));
    const std::string victim = c.victim;
    std::unique_ptr<RecordingScreen> home = Screen("home", victim == "home");
    std::unique_ptr<RecordingScreen> details = Screen("details", victim == "details");
    std::unique_ptr<RecordingScreen> loading = Screen("loading", victim == "loading");
    home->StageAndShow();
    Settle();
    lines.clear();
    CQXScreenTransition transition(c.withLoadingScreen ? loading.get() : nullptr, 0);
    Follow(transition);
    transition.Start(home.get(), details.get());
    if (c.stop) {
      transition.Stop();
    } else if (!c.withLoadingScreen) {
      transition.UnblockLoadingAnimation();
    }
    Run(c.runMilliseconds);
    ASSERT_NE(transition.GetState(), CQXScreenTransition::Idle);
    (victim == "home" ? home : victim == "details" ? details : loading).reset();
    if (c.withLoadingScreen) transition.UnblockLoadingAnimation();
    Settle();
    EXPECT_EQ(transition.GetState(), CQXScreenTransition::Idle);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.last)), 1);
    // The next transition runs as usual.
    std::unique_ptr<RecordingScreen> next = Screen("next", false);
    lines.clear();
    transition.Start(nullptr, next.get());
    transition.UnblockLoadingAnimation();
    Settle();
    EXPECT_EQ(lines.back(), "load animation completed");
  }
}

// ---- The manager ----

class TransitionManagerTest : public ScreenTransitionFixture {
 protected:
  void SetUp() override {
    ScreenTransitionFixture::SetUp();
    m_screens.SetTransition(&m_transition);
    m_screens.TransitionStarted.Connect([this](const CQXPersistentStore*) { lines.emplace_back("started"); });
    m_screens.TransitionCompleted.Connect([this] { lines.emplace_back("completed"); });
    m_screens.TransitionCancelled.Connect([this] { lines.emplace_back("cancelled"); });
    m_screens.TransitionFailed.Connect(
        [this](const CQXBundle& bundle) { lines.push_back("failed " + BundleText(bundle, "reason")); });
  }

  std::unique_ptr<RecordingScreen> Connected(const char* name) {
    std::unique_ptr<RecordingScreen> screen = Screen(name, false, false);
    EXPECT_TRUE(m_screens.ConnectToController(screen.get()));
    return screen;
  }

  CQXScreenTransition m_transition{nullptr, 0};
  CQXScreenTransitionManager m_screens;
};

TEST_F(TransitionManagerTest, TheFirstPushValidatesPreloadsShowsAndLoadsTheScreen) {
  EXPECT_FALSE(m_screens.ConnectToController(nullptr));
  std::unique_ptr<RecordingScreen> home = Connected("home");
  std::unique_ptr<RecordingScreen> other = Connected("other");
  CQXBundle bundle;
  bundle.Set("id", CQXString("42"));
  m_screens.PushScreen(home.get(), bundle);
  EXPECT_TRUE(m_screens.IsTransitionInProgress());
  // Refused while the first runs.
  m_screens.PushScreen(other.get());
  Settle();
  EXPECT_EQ(lines,
            (Lines{"started", "home.validate", "home.preload", "home.stage", "home shown", "home.load", "completed"}));
  EXPECT_FALSE(m_screens.IsTransitionInProgress());
  EXPECT_TRUE(home->IsLoaded());
  EXPECT_EQ(m_screens.GetHistorySize(), 1u);
  EXPECT_EQ(m_screens.GetCurrentScreen(), home.get());
  EXPECT_EQ(BundleText(m_screens.GetCurrentBundle(), "id"), "42");
  EXPECT_FALSE(other->IsInitialised());
}

TEST_F(TransitionManagerTest, TheNextPushKeepsTheStateTheLeavingScreenSaved) {
  std::unique_ptr<RecordingScreen> home = Connected("home");
  std::unique_ptr<RecordingScreen> details = Connected("details");
  m_screens.PushScreen(home.get());
  Settle();
  lines.clear();
  const CQXPersistentStore* unloadState = nullptr;
  m_screens.TransitionStarted.Connect([&](const CQXPersistentStore* store) { unloadState = store; });

  m_screens.PushScreen(details.get());
  Settle();
  EXPECT_EQ(lines, (Lines{"started", "details.validate", "home.unload", "home.unstage", "home hidden",
                          "details.preload", "details.stage", "details shown", "details.load", "completed"}));
  EXPECT_FALSE(home->IsLoaded());
  EXPECT_EQ(m_screens.GetHistorySize(), 2u);
  EXPECT_EQ(m_screens.GetCurrentScreen(), details.get());
  // The leaving screen saved into the manager's unload state, which its history entry keeps.
  ASSERT_NE(unloadState, nullptr);
  EXPECT_EQ(unloadState->GetEntries().at("left"), "home");
}

TEST_F(TransitionManagerTest, AScreenThatRefusesItsBundleLeavesTheHistoryAsItWas) {
  std::unique_ptr<RecordingScreen> home = Connected("home");
  std::unique_ptr<RecordingScreen> details = Connected("details");
  details->rejects = true;
  m_screens.PushScreen(home.get());
  Settle();
  lines.clear();

  m_screens.PushScreen(details.get());
  Settle();
  EXPECT_EQ(lines, (Lines{"started", "details.validate", "home hidden", "home.stage", "home shown", "cancelled",
                          "failed refused"}));
  EXPECT_FALSE(m_screens.IsTransitionInProgress());
  EXPECT_EQ(m_screens.GetHistorySize(), 1u);
  EXPECT_EQ(m_screens.GetCurrentScreen(), home.get());
  EXPECT_TRUE(home->IsShown());
  EXPECT_FALSE(details->IsShown());
}

// Writes down the screen properties it is asked to apply, the screens that left the history and
// the application loading it is asked for, which it ends at once unless told to hold it.
class RecordingDelegate : public CQXScreenTransitionManager::ScreenTransitionDelegate {
 public:
  explicit RecordingDelegate(Lines& lines) : m_lines(lines) {}

  void ApplyScreenProperties(CQXScreenTransitionManager*, int32_t orientation, int32_t statusBarHidden,
                             int32_t navigationBarHidden) override {
    m_lines.push_back("apply properties" + PropertiesText(orientation, statusBarHidden, navigationBarHidden));
  }
  void ApplyInitialScreenProperties(CQXScreenTransitionManager*, int32_t orientation, int32_t statusBarHidden,
                                    int32_t navigationBarHidden) override {
    m_lines.push_back("apply initial properties" + PropertiesText(orientation, statusBarHidden, navigationBarHidden));
  }
  void OnScreenRemovedFromHistory(CQXScreenTransitionManager*, CQXAbstractScreenViewController* screen) override {
    m_lines.push_back("removed " + screen->GetName().GetStdString());
  }
  void StartAppSpecificLoading(CQXScreenTransitionManager* manager, CQXAbstractScreenViewController* to,
                               CQXPersistentStore& loadState) override {
    m_lines.emplace_back("app loading");
    if (!holdsLoading) ScreenTransitionDelegate::StartAppSpecificLoading(manager, to, loadState);
  }

  bool holdsLoading = false;

 private:
  static std::string PropertiesText(int32_t orientation, int32_t statusBarHidden, int32_t navigationBarHidden) {
    return " " + std::to_string(orientation) + "/" + std::to_string(statusBarHidden) + "/" +
           std::to_string(navigationBarHidden);
  }
  Lines& m_lines;
};

Lines HistoryNames(const CQXScreenTransitionManager& manager) {
  Lines names;
  for (const CQXScreenTransitionManager::HistoryEntry& entry : manager.GetHistory()) {
    names.push_back(entry.name.GetStdString());
  }
  return names;
}

Lines Removed(const Lines& lines) {
  Lines removed;
  for (const std::string& line : lines) {
    if (line.rfind("removed ", 0) == 0) removed.push_back(line.substr(8));
  }
  return removed;
}

TEST_F(TransitionManagerTest, NavigationKeepsTheHistoryAndReportsScreensThatLeaveIt) {
  // Scripts of steps on screens A, B and C (all fading in and out), each step settled: "push X",
  // "extra X Y" (push X with Y as an extra step below it), "pop", "popall", "clear", and the
  // settings "mode X n", "clears X", "rejects X".
  struct Case {
    const char* script;
    uint32_t maxHistorySize;
    Lines history;
    Lines removed;
  };
  const std::vector<Case> cases = {
      {"push A", 0, {"A"}, {}},
      {"mode B 2; push A; push B; push C; pop", 0, {"A"}, {"B", "C"}},
      {"push A; pop", 0, {"A"}, {}},
      {"pop", 0, {}, {}},
      {"push A; push B; push C", 2, {"B", "C"}, {"A"}},
      // A is on show again: its older entry leaving says nothing.
      {"push A; push B; push A", 2, {"B", "A"}, {}},
      {"mode A 1; push A; push A; pop", 0, {"A"}, {}},
      {"push A; clear", 0, {"A"}, {}},
      {"push A; push B; push C; clear", 0, {"C"}, {"B", "A"}},
      // B fades out after the history is emptied; it is reported once the transition ends.
      {"push A; push B; popall", 0, {}, {"A", "B"}},
      {"clears C; push A; push B; push C", 0, {"C"}, {"A", "B"}},
      {"push A; extra C B; pop", 0, {"A", "B"}, {"C"}},
      {"push A; push B; rejects A; pop", 0, {"A", "B"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    lines.clear();
    CQXScreenTransition transition(nullptr, 0);
    CQXScreenTransitionManager manager;
    manager.SetTransition(&transition);
    RecordingDelegate delegate(lines);
    manager.SetDelegate(&delegate);
    manager.SetMaxHistorySize(c.maxHistorySize);
    std::map<std::string, std::unique_ptr<RecordingScreen>> screens;
    for (const char* name : {"A", "B", "C"}) {
      screens[name] = Screen(name, true, false);
      manager.ConnectToController(screens[name].get());
    }
    std::istringstream steps(c.script);
    std::string step;
    while (std::getline(steps, step, ';')) {
      std::istringstream words(step);
      std::string verb, first, second;
      words >> verb >> first >> second;
      if (verb == "push") manager.PushScreen(screens[first].get());
      if (verb == "extra")
        manager.PushScreen(screens[first].get(), CQXBundle(), {{screens[second].get(), CQXBundle()}});
      if (verb == "pop") manager.PopScreen();
      if (verb == "popall") manager.PopAllScreens();
      if (verb == "clear") manager.ClearScreenNavigationHistory();
      if (verb == "mode") screens[first]->SetHistoryMode(std::stoi(second));
      if (verb == "clears") screens[first]->SetClearsHistory(1);
      if (verb == "rejects") screens[first]->rejects = true;
      Settle();
      ASSERT_FALSE(manager.IsTransitionInProgress()) << step;
    }
    EXPECT_EQ(HistoryNames(manager), c.history);
    EXPECT_EQ(Removed(lines), c.removed);
    manager.SetDelegate(nullptr);
  }
}

TEST_F(TransitionManagerTest, TheDelegateAppliesTheShownScreensPropertiesWhenTheyDiffer) {
  RecordingDelegate delegate(lines);
  m_screens.SetDelegate(&delegate);
  struct Case {
    const char* name;
    int32_t orientation, statusBarHidden, navigationBarHidden;
    const char* applied;  // nothing when the properties are those of the screen before
  };
  const Case cases[] = {
      {"first", 1, 0, 0, "apply initial properties 1/0/0"},
      {"same", 1, 0, 0, nullptr},
      {"turned", 2, 0, 0, "apply properties 2/0/0"},
      {"no status bar", 2, 1, 0, "apply properties 2/1/0"},
      {"no navigation bar", 2, 1, 1, "apply properties 2/1/1"},
  };
  std::vector<std::unique_ptr<RecordingScreen>> screens;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screens.push_back(Connected(c.name));
    screens.back()->SetOrientation(c.orientation);
    screens.back()->SetStatusBarHidden(c.statusBarHidden);
    screens.back()->SetNavigationBarHidden(c.navigationBarHidden);
    lines.clear();
    m_screens.PushScreen(screens.back().get());
    Settle();
    Lines applied;
    for (const std::string& line : lines) {
      if (line.rfind("apply", 0) == 0) applied.push_back(line);
    }
    EXPECT_EQ(applied, c.applied != nullptr ? Lines{c.applied} : Lines{});
  }
  m_screens.SetDelegate(nullptr);
}

TEST_F(TransitionManagerTest, AppSpecificLoadingCountsOnceForTheRunningTransition) {
  RecordingDelegate delegate(lines);
  delegate.holdsLoading = true;
  m_screens.SetDelegate(&delegate);
  std::unique_ptr<RecordingScreen> home = Connected("home");
  const char* refused =
      "AppSpecificLoadingCompleted called when no app specific loading is in progress. This will " "have no effect.";
  qxtest::LogCapture log;
  m_screens.AppSpecificLoadingCompleted();
  m_screens.PushScreen(home.get());
  // Before the transition asked for it: not counted.
  m_screens.AppSpecificLoadingCompleted();
  Settle();
  EXPECT_TRUE(home->IsShown());
  EXPECT_FALSE(home->IsLoaded());
  EXPECT_TRUE(m_screens.IsTransitionInProgress());
  m_screens.AppSpecificLoadingCompleted();
  m_screens.AppSpecificLoadingCompleted();
  Settle();
  EXPECT_EQ(lines, (Lines{"started", "home.validate", "home.preload", "home.stage", "apply initial properties 0/0/0",
                          "app loading", "home shown", "home.load", "completed"}));
  EXPECT_TRUE(qxtest::Logged(log, "CQXScreenTransitionManager", CQXLogSeverity::Debug, refused));
  EXPECT_EQ(log.Count(refused), 3u);

  // To no screen the load animation completes before the transition asks for the application's
  // loading: the completion waits for it all the same, and the next push runs as usual.
  delegate.holdsLoading = false;
  lines.clear();
  m_screens.PopAllScreens();
  Settle();
  EXPECT_FALSE(m_screens.IsTransitionInProgress());
  EXPECT_EQ(m_screens.GetHistorySize(), 0u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "completed"), 1);
  m_screens.PushScreen(home.get());
  Settle();
  EXPECT_FALSE(m_screens.IsTransitionInProgress());
  EXPECT_TRUE(home->IsLoaded());
  m_screens.SetDelegate(nullptr);
}

TEST_F(TransitionManagerTest, AScreenDestroyedDuringNavigationIsNeverTouchedAgain) {
  RecordingDelegate delegate(lines);
  m_screens.SetDelegate(&delegate);
  std::unique_ptr<RecordingScreen> a = Screen("A", true, false);
  std::unique_ptr<RecordingScreen> b = Connected("B");
  std::unique_ptr<RecordingScreen> c = Connected("C");
  std::unique_ptr<RecordingScreen> d = Connected("D");
  m_screens.ConnectToController(a.get());
  m_screens.PushScreen(a.get());
  Settle();
  m_screens.PushScreen(b.get());
  Settle();
  m_screens.PushScreen(c.get());
  Settle();
  // In the history: its entry goes, unreported, and going back skips it.
  b.reset();
  EXPECT_EQ(HistoryNames(m_screens), (Lines{"A", "C"}));
  m_screens.PopScreen();
  Settle();
  EXPECT_EQ(HistoryNames(m_screens), Lines{"A"});
  EXPECT_EQ(Removed(lines), Lines{"C"});

  // The to screen, while it validates: the transition stops, A comes back, the manager goes idle.
  d->holdsValidation = true;
  lines.clear();
  m_screens.PushScreen(d.get());
  Run(50);
  d.reset();
  Settle();
  EXPECT_FALSE(m_screens.IsTransitionInProgress());
  EXPECT_TRUE(a->IsShown());
  EXPECT_EQ(lines.back(), "failed ");
  EXPECT_EQ(HistoryNames(m_screens), Lines{"A"});

  // The from screen, while it fades out: the push goes on without it.
  lines.clear();
  m_screens.PushScreen(c.get());
  Run(50);
  a.reset();
  Settle();
  EXPECT_FALSE(m_screens.IsTransitionInProgress());
  EXPECT_TRUE(c->IsLoaded());
  EXPECT_EQ(HistoryNames(m_screens), Lines{"C"});
  EXPECT_EQ(Removed(lines), Lines{});

  // The to screen, while it fades in: it counts as shown and is not loaded; the screen it replaced
  // stays hidden, and the next push goes on from it.
  std::unique_ptr<RecordingScreen> e = Screen("E", true, false);
  ASSERT_TRUE(m_screens.ConnectToController(e.get()));
  m_screens.PushScreen(e.get());
  Run(50);
  ASSERT_TRUE(m_screens.IsTransitionInProgress());
  e.reset();
  Settle();
  EXPECT_FALSE(m_screens.IsTransitionInProgress());
  EXPECT_EQ(HistoryNames(m_screens), Lines{"C"});
  std::unique_ptr<RecordingScreen> f = Connected("F");
  m_screens.PushScreen(f.get());
  Settle();
  EXPECT_FALSE(m_screens.IsTransitionInProgress());
  EXPECT_TRUE(f->IsLoaded());
  EXPECT_EQ(HistoryNames(m_screens), (Lines{"C", "F"}));
  m_screens.SetDelegate(nullptr);
}

TEST_F(TransitionManagerTest, APushWhoseScreenIsDestroyedBeforeTheHistoryTakesItInLeavesTheHistoryAsItWas) {
  // B is destroyed once its loading is unblocked but before the push is committed.
  struct Case {
    const char* when;
    bool fromFades;
    bool withLoadingScreen;
  };
  const std::vector<Case> cases = {
      {"while A fades out", true, false},
      {"while the loading screen shows", false, true},
      {"as the final animation begins, its commit still queued", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    lines.clear();
    std::unique_ptr<RecordingScreen> loading = Screen("loading", true);
    CQXScreenTransition transition(c.withLoadingScreen ? loading.get() : nullptr, 0);
    RecordingDelegate delegate(lines);
    CQXScreenTransitionManager manager;
    manager.SetTransition(&transition);
    manager.SetDelegate(&delegate);
    manager.TransitionCompleted.Connect([this] { lines.emplace_back("completed"); });
    std::unique_ptr<RecordingScreen> a = Screen("A", c.fromFades, false);
    std::unique_ptr<RecordingScreen> b = Screen("B", false, false);
    std::unique_ptr<RecordingScreen> next = Screen("C", false, false);
    for (RecordingScreen* screen : {a.get(), b.get(), next.get()}) manager.ConnectToController(screen);
    manager.PushScreen(a.get());
    Settle();
    lines.clear();

    manager.PushScreen(b.get());
    if (c.fromFades || c.withLoadingScreen) {
      Run(50);
      ASSERT_EQ(transition.GetState(), CQXScreenTransition::Unblocked);
      b.reset();
    } else {
      transition.LoadAnimationStarted.Connect([&b] { b.reset(); });
    }
    Settle();
    ASSERT_EQ(b, nullptr);
    EXPECT_FALSE(manager.IsTransitionInProgress());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "completed"), 1);
    EXPECT_EQ(HistoryNames(manager), Lines{"A"});
    EXPECT_EQ(manager.GetHistory().front().savedState.GetEntries(), (CQXPersistentStore::Entries{{"left", "A"}}));
    EXPECT_EQ(Removed(lines), Lines{});
    EXPECT_FALSE(loading->IsShown());

    manager.PushScreen(next.get());
    Settle();
    EXPECT_FALSE(manager.IsTransitionInProgress());
    EXPECT_TRUE(next->IsLoaded());
    EXPECT_EQ(HistoryNames(manager), (Lines{"A", "C"}));
    manager.SetDelegate(nullptr);
  }
}

TEST_F(TransitionManagerTest, AFromScreenDestroyedDuringAPushLeavesTheStateOfTheStepBelowAlone) {
  std::unique_ptr<RecordingScreen> a = Connected("A");
  std::unique_ptr<RecordingScreen> b = Screen("B", true, false);
  ASSERT_TRUE(m_screens.ConnectToController(b.get()));
  std::unique_ptr<RecordingScreen> c = Connected("C");
  m_screens.PushScreen(a.get());
  Settle();
  m_screens.PushScreen(b.get());
  Settle();
  // B has saved its state and fades out when it is destroyed.
  m_screens.PushScreen(c.get());
  Run(50);
  b.reset();
  Settle();
  EXPECT_EQ(HistoryNames(m_screens), (Lines{"A", "C"}));
  EXPECT_EQ(m_screens.GetHistory().front().savedState.GetEntries(), (CQXPersistentStore::Entries{{"left", "A"}}));
}

TEST_F(TransitionManagerTest, ATransitionDestroyedBeforeItsManagerIsNotTouchedAgain) {
  // The manager's connections to the transition went with it (a sanitizer build shows any read).
  auto transition = std::make_unique<CQXScreenTransition>(nullptr, 0);
  auto manager = std::make_unique<CQXScreenTransitionManager>();
  manager->SetTransition(transition.get());
  std::unique_ptr<RecordingScreen> home = Screen("home", false, false);
  manager->ConnectToController(home.get());
  manager->PushScreen(home.get());
  Settle();
  ASSERT_TRUE(home->IsLoaded());
  transition.reset();
  manager.reset();
}

}  // namespace qxscreentransitiontest

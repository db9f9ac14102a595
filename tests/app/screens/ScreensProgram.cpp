// The application of a test program made from the program's own main (app/main.cpp): full screens
// built from the compositions "screen_<colour>" of its asset folder, navigated by one screen
// transition manager on a clock that advances a fixed 20 ms per update, so that every frame of a
// transition shows a known moment of its animations.
//
// Keys: Right pushes the next of the screens "red", "green" and "blue"; Up pushes "yellow", which
// refuses its bundle; Return pushes "white", which preloads while the loading screen "grey" shows;
// Down pops every screen;
// the back key (Left Control) pops one, and is left unhandled at the first screen. The program
// reports on standard output, each line starting "screens: ": the clock (in milliseconds) of every
// drawn frame and of every screen's In and Out animation, the manager's signals and the history.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "App.h"
#include "app/QxApp.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxEventHandler.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTime.h"
#include "storage/QxPersistentStore.h"
#include "view/QxSceneView.h"
#include "viewcontroller/QxAbstractScreenViewController.h"
#include "viewcontroller/QxScreenTransition.h"
#include "viewcontroller/QxScreenTransitionManager.h"

namespace {

constexpr uint64_t kStepMicroseconds = 20000;
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

unsigned long long ClockMs() { return static_cast<unsigned long long>(QxGetFrameworkTime().GetCurrentTimeMs()); }

void Report(const std::string& line) { printf("screens: %s\n", line.c_str()); }

class ProgramScreen : public CQXAbstractScreenViewController {
 public:
  ProgramScreen(CQXApp& app, std::string name) : CQXAbstractScreenViewController(app.GetSceneManager(), &app) {
    SetName(CQXString(name));
    SetUsesLoadingScreen(false);
  }

  bool rejects = false;
  bool leavesStageWhenHidden = false;
  // Preloads until FinishPreload.
  bool slowPreload = false;

  void FinishPreload() {
    if (!m_preloading) return;
    m_preloading = false;
    PreloadCompleted.Emit(this);
  }

  void AnimateIn() override {
    Report("in " + GetName().GetStdString() + " " + std::to_string(ClockMs()));
    CQXAbstractScreenViewController::AnimateIn();
  }
  void AnimateOut() override {
    if (IsShown()) Report("out " + GetName().GetStdString() + " " + std::to_string(ClockMs()));
    CQXAbstractScreenViewController::AnimateOut();
  }
  // The loading screen's cue.
  void OnControllerHook(int32_t /*value*/) override { StageAndShow(); }
  // Only the screens the manager unloads leave the stage when they hide without an Out animation;
  // the loading screen leaves it itself.
  void OnHideAnimationCompleted() override {
    if (leavesStageWhenHidden && GetOutTimeline() == nullptr) UnstageScreen();
    CQXAbstractScreenViewController::OnHideAnimationCompleted();
  }

 protected:
  CQXSceneView* BuildView() override {
    CQXSceneManager& manager = *GetSceneManager();
    CQXSceneManager::Rect area{0, 0, kWidth, kHeight};
    std::unique_ptr<CQXSceneNode> root =
        manager.LoadScene(CQXString("screen_" + GetName().GetStdString() + ".layout"), area, CQXSceneManager::Stretch,
                          CQXSceneManager::Center, CQXSceneManager::Center, CQXSceneManager::SubstituteSceneView);
    auto* view = dynamic_cast<CQXSceneView*>(root.get());
    if (view == nullptr || !manager.AddScene(GetName(), root, 0, false, nullptr)) return nullptr;
    return view;
  }
  // A screen that comes back without having been unloaded is still on the stage.
  void StageScreen() override {
    if (!GetSceneManager()->IsSceneStaged(GetName())) GetSceneManager()->StageScene(GetName());
  }
  void UnstageScreen() override { GetSceneManager()->UnstageScene(GetName()); }
  void OnValidatePreload(CQXBundle bundle) override {
    if (!rejects) {
      CQXAbstractScreenViewController::OnValidatePreload(bundle);
      return;
    }
    CQXBundle reason;
    reason.Set("reason", CQXString("refused"));
    PreloadValidateFailed.Emit(this, reason);
  }
  void OnPreload(CQXBundle bundle, CQXPersistentStore& store) override {
    if (slowPreload) {
      m_preloading = true;
      return;
    }
    CQXAbstractScreenViewController::OnPreload(bundle, store);
  }

 private:
  bool m_preloading = false;
};

class ScreensApp : public CQXApp, public CQXEventHandler, public CQXBackButtonHandler::Listener {
 public:
  bool UserInit() override {
    QxGetFrameworkTime().SetFixedTimeStep(kStepMicroseconds);
    for (const char* name : {"red", "green", "blue", "yellow", "white"}) {
      m_screens.push_back(std::make_unique<ProgramScreen>(*this, name));
      m_navigation.ConnectToController(m_screens.back().get());
    }
    Screen("yellow")->rejects = true;
    // White takes its time to preload: the loading screen shows meanwhile, and once it is on show
    // white is ready.
    Screen("white")->SetUsesLoadingScreen(true);
    Screen("white")->slowPreload = true;
    m_loading = std::make_unique<ProgramScreen>(*this, "grey");
    // Nothing else builds the loading screen's view before it is staged.
    m_loading->Init();
    m_loading->leavesStageWhenHidden = true;
    m_loading->ShowAnimationCompleted.Connect(
        [this](CQXAbstractScreenViewController*) { Screen("white")->FinishPreload(); });
    m_transition = std::make_unique<CQXScreenTransition>(m_loading.get(), 0);
    m_navigation.SetTransition(m_transition.get());
    m_navigation.TransitionStarted.Connect([](const CQXPersistentStore*) { Report("started"); });
    m_navigation.TransitionCompleted.Connect([this] { Settled("completed"); });
    m_navigation.TransitionCancelled.Connect([] { Report("cancelled"); });
    m_navigation.TransitionFailed.Connect([this](const CQXBundle& bundle) {
      const CQXString* reason = bundle.Get("reason").Get<CQXString>();
      Settled("failed " + (reason != nullptr ? reason->GetStdString() : std::string()));
    });
    CQXBackButtonHandler::AddListener(this);
    return GetSceneManager()->GetLogicalRoot()->AddEventHandler(CQXEvent::KeyDown, this, false);
  }
  bool UserStart() override { return true; }
  void OnPostDraw() override { Report("drawn " + std::to_string(ClockMs())); }

  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/, CQXEvent* event) override {
    if (event->GetType() != CQXEvent::KeyDown) return false;
    switch (static_cast<CQXKeyEvent*>(event)->m_eKeyCode) {
      case CQXKeyEvent::ArrowRight: {
        // The manager refuses a push while a transition runs: the next screen stays the next one.
        const bool refused = m_navigation.IsTransitionInProgress();
        m_navigation.PushScreen(Screen(kCycle[m_next % 3]));
        if (!refused) ++m_next;
        return true;
      }
      case CQXKeyEvent::ArrowUp:
        m_navigation.PushScreen(Screen("yellow"));
        return true;
      case CQXKeyEvent::Select:
        m_navigation.PushScreen(Screen("white"));
        return true;
      case CQXKeyEvent::ArrowDown:
        m_navigation.PopAllScreens();
        return true;
      default:
        return false;
    }
  }

  // One back is one pop, while there is a screen to go back to.
  bool OnBackButtonPressed() override {
    if (m_navigation.GetHistorySize() <= 1) {
      Report("back unhandled");
      return false;
    }
    Report("back");
    m_navigation.PopScreen();
    return true;
  }

 private:
  static constexpr const char* kCycle[] = {"red", "green", "blue"};

  ProgramScreen* Screen(const std::string& name) {
    for (const std::unique_ptr<ProgramScreen>& screen : m_screens) {
      if (screen->GetName().GetStdString() == name) return screen.get();
    }
    return nullptr;
  }

  void Settled(const std::string& what) {
    std::string history;
    for (const CQXScreenTransitionManager::HistoryEntry& entry : m_navigation.GetHistory()) {
      history += " " + entry.name.GetStdString();
    }
    Report(what + " history" + history);
  }

  std::vector<std::unique_ptr<ProgramScreen>> m_screens;
  std::unique_ptr<ProgramScreen> m_loading;
  std::unique_ptr<CQXScreenTransition> m_transition;
  // Goes first: it holds the screens and the transition without owning them.
  CQXScreenTransitionManager m_navigation;
  size_t m_next = 0;
};

}  // namespace

CQXApp* CreateApp(const AutomationSettings& /*automation*/, const std::string& /*lookupUrl*/,
                  const std::string& /*catalogUrl*/) {
  return new ScreensApp();
}

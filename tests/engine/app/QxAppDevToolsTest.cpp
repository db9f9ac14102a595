// The application drives the developer panel and the statistics overlay: it makes them, offers
// them every input first, lets them update before the frame and draw over it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "QxLogCapture.h"
#include "app/QxApp.h"
#include "app/QxFramework.h"
#include "devtools/QxDevPanel.h"
#include "devtools/QxDevTools.h"
#include "devtools/QxDevWidget.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxSurface.h"
#include "overlay/hud/QxHud.h"
#include "renderer/QxRenderSystem.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxEventHandler.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTime.h"

namespace {

class PlainApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

class NullSurface : public CQXSurface {
 public:
  NullSurface() { Resize(1280, 720); }
  void SwapBuffers() override {}
};

// Keeps the types of what reaches the application loop.
class TypeRecorder : public CQXEventHandler {
 public:
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) override {
    types.push_back(event->GetType());
    return true;
  }
  std::vector<CQXEvent::Type> types;
};

CQXKeyEvent Key(CQXEvent::Type type, CQXKeyEvent::KeyCode code, uint32_t character = 0) {
  CQXKeyEvent key(type);
  key.m_eKeyCode = code;
  key.character = character;
  return key;
}

class AppDevTools : public ::testing::Test {
 protected:
  void SetUp() override {
    CQXRenderSystem::SetNullRenderer(true);
    app = std::make_unique<PlainApp>();
    app->SetTools(std::make_unique<CQXDevTools>());
    app->SetSurfaceSize(1280, 720, 120, 120);
    app->SetSurface(&surface);
    ASSERT_TRUE(app->Init());
    app->SetRenderingThrottled(false);
    // Each update moves the engine clock by 10 ms, so the panel's slides end on a known frame.
    app->GetFramework()->GetTime()->SetFixedTimeStep(10000);
    CQXEventDispatcher::GetDefaultDispatcher()->AddEventHandler(&recorder);
  }
  void TearDown() override {
    app.reset();
    CQXRenderSystem::SetNullRenderer(false);
  }
  // Delivers what the application posted.
  std::vector<CQXEvent::Type> Posted() {
    recorder.types.clear();
    app->Update(true, true);
    return recorder.types;
  }

  qxtest::LogCapture capture;
  NullSurface surface;
  TypeRecorder recorder;
  std::unique_ptr<PlainApp> app;
};

TEST_F(AppDevTools, ThePanelIsMadeOnceAndItsLogHistoryLastsAsLongAsIt) {
  EXPECT_EQ(app->GetDevPanel(), nullptr);
  app->DestroyDevPanel();
  EXPECT_TRUE(capture.Contains("No dev panel instance currently exists."));

  app->InitializeDevPanel();
  CQXDevPanel* panel = app->GetDevPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetApp(), app.get());
  EXPECT_EQ(panel->GetSceneManager(), app->GetSceneManager());
  QX_LOG("AppDevTools", CQXLogSeverity::Error, "a line for the console");
  QxLogFlush();
  EXPECT_FALSE(QxLogGetPolicy()->GetHistoryLines(500).empty());

  app->InitializeDevPanel();
  EXPECT_TRUE(capture.Contains("The dev panel is already initialized."));
  EXPECT_EQ(app->GetDevPanel(), panel);

  app->DestroyDevPanel();
  EXPECT_EQ(app->GetDevPanel(), nullptr);
  EXPECT_TRUE(QxLogGetPolicy()->GetHistoryLines(500).empty());
}

TEST_F(AppDevTools, ThePanelTakesItsOpeningKeysAndEverythingWhileOpenTheRestIsPosted) {
  app->InitializeDevPanel();
  CQXDevPanel* panel = app->GetDevPanel();

  EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowLeft)));
  EXPECT_EQ(Posted(), std::vector<CQXEvent::Type>{CQXEvent::KeyDown});

  // F3 opens the panel; neither it nor its key-up reaches the application.
  EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyDown, CQXKeyEvent::F3)));
  EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyUp, CQXKeyEvent::F3)));
  EXPECT_TRUE(panel->IsOpen());
  EXPECT_TRUE(Posted().empty());
  // The panel's views are laid out when drawn.
  app->Draw();
  app->FinishFrame();

  // While open, the panel has every key. Its first row is the statistics overlay's switch, which
  // reaches the application's overlay: Select on the focused row, or the row's shortcut "1".
  // The first move of the focus lands on the header's close button, the next on the first row.
  for (int move = 0; move < 2; ++move) {
    EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowDown)));
    EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyUp, CQXKeyEvent::ArrowDown)));
  }
  EXPECT_FALSE(app->IsHUDEnabled());
  EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyDown, CQXKeyEvent::Select)));
  EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyUp, CQXKeyEvent::Select)));
  EXPECT_TRUE(app->IsHUDEnabled());
  EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyDown, CQXKeyEvent::Alphanumeric, '1')));
  EXPECT_FALSE(app->IsHUDEnabled());
  EXPECT_TRUE(Posted().empty());

  // Escape closes it; the keys after the closing slide reach the application again.
  EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyDown, CQXKeyEvent::Escape)));
  EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyUp, CQXKeyEvent::Escape)));
  for (int frame = 0; frame < 200 && panel->IsOpen(); ++frame) {
    app->Update(true, true);
  }
  EXPECT_FALSE(panel->IsOpen());
  EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyDown, CQXKeyEvent::Enter)));
  EXPECT_EQ(Posted(), std::vector<CQXEvent::Type>{CQXEvent::KeyDown});
}

// Counts the back presses it is told of and takes each.
class CountingBackListener : public CQXBackButtonHandler::Listener {
 public:
  bool OnBackButtonPressed() override {
    ++presses;
    return true;
  }
  int presses = 0;
};

TEST_F(AppDevTools, EachPressOfTheBackKeyTellsTheBackButtonListenersOnceWhetherTypedOrSynthesised) {
  app->InitializeDevPanel();
  CountingBackListener listener;
  CQXBackButtonHandler::AddListener(&listener);
  CQXKeyEvent repeat = Key(CQXEvent::KeyDown, CQXKeyEvent::SystemBack);
  repeat.repeat = true;
  const struct {
    const char* name;
    std::vector<CQXKeyEvent> keys;
    int presses;
  } cases[] = {
      {"press and release",
       {Key(CQXEvent::KeyDown, CQXKeyEvent::SystemBack), Key(CQXEvent::KeyUp, CQXKeyEvent::SystemBack)},
       1},
      {"held with repeats", {Key(CQXEvent::KeyDown, CQXKeyEvent::SystemBack), repeat, repeat}, 1},
      {"a release alone", {Key(CQXEvent::KeyUp, CQXKeyEvent::SystemBack)}, 0},
      {"another key", {Key(CQXEvent::KeyDown, CQXKeyEvent::Select), Key(CQXEvent::KeyUp, CQXKeyEvent::Select)}, 0},
  };
  for (const auto& c : cases) {
    listener.presses = 0;
    for (const CQXKeyEvent& key : c.keys) EXPECT_TRUE(app->HandleKeyEvent(key)) << c.name;
    Posted();
    EXPECT_EQ(listener.presses, c.presses) << c.name;
  }

  // The automation server's key press takes the keyboard's road: the key reaches the application
  // and the listeners hear of it once.
  capture.Clear();
  listener.presses = 0;
  EXPECT_TRUE(QxPostKeyPress(std::make_unique<CQXKeyEvent>(Key(CQXEvent::KeyDown, CQXKeyEvent::SystemBack))));
  EXPECT_EQ(Posted(), (std::vector<CQXEvent::Type>{CQXEvent::KeyDown, CQXEvent::KeyUp}));
  EXPECT_EQ(listener.presses, 1);
  // Every press is logged, for debugging only.
  const std::vector<qxtest::CapturedLine> lines = capture.Lines();
  const auto notified = std::find_if(lines.begin(), lines.end(), [](const qxtest::CapturedLine& line) {
    return line.message == "MAIN: NotifyBackButtonPressed()";
  });
  ASSERT_NE(notified, lines.end());
  EXPECT_EQ(notified->severity, CQXLogSeverity::Debug);

  // The open developer panel takes every key, yet it hears the back key as a listener first and
  // closes, typed or synthesised.
  listener.presses = 0;
  for (const bool synthesised : {false, true}) {
    app->GetDevPanel()->Open();
    if (synthesised) {
      EXPECT_TRUE(QxPostKeyPress(std::make_unique<CQXKeyEvent>(Key(CQXEvent::KeyDown, CQXKeyEvent::SystemBack))));
    } else {
      EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyDown, CQXKeyEvent::SystemBack)));
      EXPECT_TRUE(app->HandleKeyEvent(Key(CQXEvent::KeyUp, CQXKeyEvent::SystemBack)));
    }
    for (int frame = 0; frame < 200 && app->GetDevPanel()->IsOpen(); ++frame) app->Update(true, true);
    EXPECT_FALSE(app->GetDevPanel()->IsOpen()) << synthesised;
  }
  EXPECT_EQ(listener.presses, 0);
  CQXBackButtonHandler::RemoveListener(&listener);
}

TEST_F(AppDevTools, ThreeCornerTapsOpenThePanelAndAreNotPosted) {
  app->InitializeDevPanel();
  app->HandleActionEvent(640, 360, CQXEvent::ActionDown, 0, 0);
  app->HandleActionEvent(640, 360, CQXEvent::ActionUp, 0, 0);
  EXPECT_EQ(Posted(), (std::vector<CQXEvent::Type>{CQXEvent::ActionDown, CQXEvent::ActionUp}));
  for (int tap = 0; tap < 3; ++tap) {
    app->HandleActionEvent(5, 5, CQXEvent::ActionDown, 0, 0);
    app->HandleActionEvent(5, 5, CQXEvent::ActionUp, 0, 0);
  }
  EXPECT_TRUE(app->GetDevPanel()->IsOpen());
  // The first two taps went on to the application; the third opened the panel, which then took
  // its release.
  EXPECT_EQ(Posted(), (std::vector<CQXEvent::Type>{CQXEvent::ActionDown, CQXEvent::ActionUp, CQXEvent::ActionDown,
                                                   CQXEvent::ActionUp}));
}

TEST_F(AppDevTools, TheOverlayIsMadeWhenAskedForAndUpdatesOnlyWhileSwitchedOn) {
  CQXHud* hud = app->GetHUD();
  ASSERT_NE(hud, nullptr);
  EXPECT_FALSE(app->IsHUDEnabled());
  EXPECT_EQ(app->GetHUD(), hud);

  app->Update(true, true);
  app->Draw();
  app->FinishFrame();
  // Switched off, a frame with nothing changed is not drawn; switched on, the overlay's first
  // refresh asks for one.
  EXPECT_FALSE(app->Update(false, true));
  app->SetHUDEnabled(true);
  EXPECT_TRUE(app->Update(false, true));
  app->Draw();
  app->FinishFrame();
  app->SetHUDEnabled(false);
  EXPECT_FALSE(app->IsHUDEnabled());
  EXPECT_EQ(app->GetHUD(), hud);
}

TEST_F(AppDevTools, AnOpenPanelRedrawsEveryFrameAndOneMoreAfterItCloses) {
  app->InitializeDevPanel();
  app->Update(true, true);
  app->FinishFrame();
  EXPECT_FALSE(app->Update(false, true));
  app->GetDevPanel()->Open();
  EXPECT_TRUE(app->Update(false, true));
  EXPECT_TRUE(app->Update(false, true));
  app->GetDevPanel()->Close();
  int redraws = 0;
  for (int frame = 0; frame < 200; ++frame) {
    if (!app->Update(false, true)) break;
    ++redraws;
  }
  EXPECT_FALSE(app->GetDevPanel()->IsOpen());
  EXPECT_GT(redraws, 0);
  EXPECT_FALSE(app->Update(false, true));
}

}  // namespace

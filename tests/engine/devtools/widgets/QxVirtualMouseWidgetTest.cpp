#include "devtools/widgets/QxVirtualMouseWidget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "signal/event/QxInputEvent.h"

namespace {

using qxtest::devwidgets::MakeKey;

class VirtualMouse : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    auto owned = std::make_unique<CQXVirtualMouseWidget>();
    widget = owned.get();
    panel->AddWidget(std::move(owned), true);
    Listen();
    widget->OnClicked();
  }

  bool Key(CQXEvent::Type type, CQXKeyEvent::KeyCode code) { return widget->HandleKeyEvent(MakeKey(type, code)); }
  bool Trackpad(CQXEvent::Type type, float x, float y) {
    CQXTrackpadEvent event(type);
    event.positionX = x;
    event.positionY = y;
    return widget->FilterEvent(nullptr, &event);
  }
  // The x positions after each of n frames.
  std::vector<float> XsOver(int n) {
    std::vector<float> xs;
    for (int i = 0; i < n; ++i) {
      Frame();
      xs.push_back(widget->GetCursorX());
    }
    return xs;
  }

  CQXVirtualMouseWidget* widget = nullptr;
};

TEST_F(VirtualMouse, SwitchedOnItStartsAtTheCentreOfTheSurface) {
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_FLOAT_EQ(widget->GetCursorX(), 640.0f);
  EXPECT_FLOAT_EQ(widget->GetCursorY(), 360.0f);
  EXPECT_EQ(widget->GetTitle(), CQXString("Virtual Mouse"));
  EXPECT_EQ(widget->GetDescription(), CQXString("A mouse cursor controlled by arrow keys."));
  EXPECT_FALSE(widget->IsConfigurable());
  widget->OnClicked();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  // Off, it takes no key.
  EXPECT_FALSE(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowRight));
  EXPECT_EQ(CQXRuntimeTypeInfo::FindByName("CQXVirtualMouseWidget"), &CQXVirtualMouseWidget::GetClassTypeInfo());
}

TEST_F(VirtualMouse, AHeldArrowAcceleratesOnePixelPerStepUpToTenAndStopsOnRelease) {
  EXPECT_TRUE(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowRight));
  EXPECT_FLOAT_EQ(widget->GetCursorX(), 641.0f);
  // Repeats of the held key do not restart the movement.
  EXPECT_TRUE(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowRight));
  EXPECT_FLOAT_EQ(widget->GetCursorX(), 641.0f);
  const std::vector<float> xs = XsOver(11);
  const std::vector<float> expected = {643, 646, 650, 655, 661, 668, 676, 685, 695, 705, 715};
  EXPECT_EQ(xs, expected);
  EXPECT_FLOAT_EQ(widget->GetCursorY(), 360.0f);
  EXPECT_TRUE(Key(CQXEvent::KeyUp, CQXKeyEvent::ArrowRight));
  XsOver(5);
  EXPECT_FLOAT_EQ(widget->GetCursorX(), 715.0f);
  // Every step reached the application as a pointer move at the cursor.
  const auto actions = handler.ActionEvents();
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(actions.back()->GetType(), CQXEvent::ActionMove);
  EXPECT_EQ(actions.back()->x, 715);
  EXPECT_EQ(actions.back()->y, 360);
  EXPECT_EQ(actions.size(), 12u);
}

TEST_F(VirtualMouse, TwoHeldAxesMoveDiagonallyAndReleasingOneKeepsTheOther) {
  Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowLeft);
  Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowDown);
  XsOver(3);
  EXPECT_LT(widget->GetCursorX(), 640.0f);
  EXPECT_GT(widget->GetCursorY(), 360.0f);
  Key(CQXEvent::KeyUp, CQXKeyEvent::ArrowLeft);
  const float x = widget->GetCursorX();
  const float y = widget->GetCursorY();
  XsOver(3);
  EXPECT_FLOAT_EQ(widget->GetCursorX(), x);
  EXPECT_GT(widget->GetCursorY(), y);
  Key(CQXEvent::KeyUp, CQXKeyEvent::ArrowDown);
  const float stopped = widget->GetCursorY();
  XsOver(3);
  EXPECT_FLOAT_EQ(widget->GetCursorY(), stopped);
}

TEST_F(VirtualMouse, TheCursorNeverLeavesTheSurface) {
  // Up and left, held long enough to pass the corner.
  Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowUp);
  Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowLeft);
  XsOver(100);
  EXPECT_FLOAT_EQ(widget->GetCursorX(), 0.0f);
  EXPECT_FLOAT_EQ(widget->GetCursorY(), 0.0f);
  Key(CQXEvent::KeyUp, CQXKeyEvent::ArrowUp);
  Key(CQXEvent::KeyUp, CQXKeyEvent::ArrowLeft);
  // The trackpad moves by the scaled difference: two halves of the surface per unit.
  EXPECT_TRUE(Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f));
  EXPECT_TRUE(Trackpad(CQXEvent::TrackpadMove, 0.5f, 0.25f));
  EXPECT_FLOAT_EQ(widget->GetCursorX(), 320.0f);
  EXPECT_FLOAT_EQ(widget->GetCursorY(), 90.0f);
  EXPECT_TRUE(Trackpad(CQXEvent::TrackpadMove, 5.0f, 5.0f));
  EXPECT_FLOAT_EQ(widget->GetCursorX(), 1280.0f);
  EXPECT_FLOAT_EQ(widget->GetCursorY(), 720.0f);
  EXPECT_TRUE(Trackpad(CQXEvent::TrackpadUp, 0.0f, 0.0f));
  // A new gesture starts from its own first position.
  EXPECT_TRUE(Trackpad(CQXEvent::TrackpadDown, -1.0f, -1.0f));
  EXPECT_TRUE(Trackpad(CQXEvent::TrackpadMove, -1.25f, -1.0f));
  EXPECT_FLOAT_EQ(widget->GetCursorX(), 1120.0f);
  EXPECT_FLOAT_EQ(widget->GetCursorY(), 720.0f);
  // Other events pass.
  CQXKeyEvent key(CQXEvent::KeyDown);
  EXPECT_FALSE(widget->FilterEvent(nullptr, &key));
}

TEST_F(VirtualMouse, TrackpadEventsPostedToTheApplicationReachTheCursorThroughThePanelsFilter) {
  // The first opening installs the panel as a filter of the application loop.
  OpenAndClosePanel();
  const struct {
    CQXEvent::Type type;
    float x;
  } gestures[] = {{CQXEvent::TrackpadDown, 0.0f}, {CQXEvent::TrackpadMove, 0.25f}, {CQXEvent::TrackpadUp, 0.25f}};
  for (const auto& gesture : gestures) {
    auto event = std::make_unique<CQXTrackpadEvent>(gesture.type);
    event->positionX = gesture.x;
    ASSERT_TRUE(app->PostEvent(std::move(event)));
  }
  handler.events.clear();
  Frame();
  EXPECT_FLOAT_EQ(widget->GetCursorX(), 800.0f);
  // The widget consumed them: the application's handler saw none of them.
  for (const auto& event : handler.events) {
    EXPECT_EQ(CQXTrackpadEvent::Cast(event.get()), nullptr);
  }
}

TEST_F(VirtualMouse, TheConfirmKeyPressesAndReleasesAtTheCursor) {
  Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f);
  Trackpad(CQXEvent::TrackpadMove, 0.25f, -0.5f);
  Frame();
  handler.events.clear();
  for (CQXKeyEvent::KeyCode code : {CQXKeyEvent::Enter, CQXKeyEvent::Select, CQXKeyEvent::Gamepad0}) {
    EXPECT_TRUE(Key(CQXEvent::KeyDown, code));
    EXPECT_TRUE(Key(CQXEvent::KeyUp, code));
    EXPECT_FALSE(Key(CQXEvent::KeyInput, code));
  }
  Frame();
  const auto actions = handler.ActionEvents();
  ASSERT_EQ(actions.size(), 6u);
  for (size_t i = 0; i < actions.size(); ++i) {
    EXPECT_EQ(actions[i]->GetType(), i % 2 == 0 ? CQXEvent::ActionDown : CQXEvent::ActionUp) << i;
    EXPECT_EQ(actions[i]->x, 800) << i;
    EXPECT_EQ(actions[i]->y, 180) << i;
    EXPECT_EQ(actions[i]->pointerId, 0) << i;
  }
}

TEST_F(VirtualMouse, SwitchedOffMidMoveTheCursorStopsAndStartsAfreshWhenOnAgain) {
  Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowDown);
  XsOver(4);
  widget->OnClicked();
  const float y = widget->GetCursorY();
  XsOver(4);
  EXPECT_FLOAT_EQ(widget->GetCursorY(), y);
  widget->OnClicked();
  EXPECT_FLOAT_EQ(widget->GetCursorY(), 360.0f);
  // The key-up never came, yet a new press is not taken for a repeat.
  EXPECT_TRUE(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowDown));
  EXPECT_FLOAT_EQ(widget->GetCursorY(), 361.0f);
}

TEST_F(VirtualMouse, OtherKeysPassAndKeysOfDeviceKindFiveAreSwallowed) {
  EXPECT_FALSE(Key(CQXEvent::KeyDown, CQXKeyEvent::Escape));
  CQXKeyEvent arrow = MakeKey(CQXEvent::KeyDown, CQXKeyEvent::ArrowRight);
  arrow.deviceId = 5;
  EXPECT_TRUE(widget->HandleKeyEvent(arrow));
  XsOver(3);
  EXPECT_FLOAT_EQ(widget->GetCursorX(), 640.0f);
  // Other event types of an arrow are taken without effect.
  EXPECT_TRUE(Key(CQXEvent::KeyInput, CQXKeyEvent::ArrowRight));
  EXPECT_FLOAT_EQ(widget->GetCursorX(), 640.0f);
}

TEST_F(VirtualMouse, AMoveAsksForOneRedraw) {
  bool stop = false;
  EXPECT_FALSE(widget->Update(&stop));
  Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f);
  Trackpad(CQXEvent::TrackpadMove, 0.1f, 0.0f);
  EXPECT_TRUE(widget->Update(&stop));
  EXPECT_FALSE(widget->Update(&stop));
  EXPECT_FALSE(stop);
}

TEST_F(VirtualMouse, WhileThePanelIsOpenTheCursorStaysAndAsksForNoRedraw) {
  OpenAndClosePanel();
  Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowRight);
  panel->Open();
  // The key-up goes to the open panel, never to the widget.
  EXPECT_TRUE(panel->HandleKeyEvent(MakeKey(CQXEvent::KeyUp, CQXKeyEvent::ArrowRight)));
  const float x = widget->GetCursorX();
  XsOver(10);
  EXPECT_FLOAT_EQ(widget->GetCursorX(), x);
  bool stop = false;
  EXPECT_FALSE(widget->Update(&stop));
  // Closed again, a fresh press moves from the start speed.
  panel->Close();
  Run(600);
  ASSERT_FALSE(panel->IsOpen());
  EXPECT_TRUE(panel->HandleKeyEvent(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::ArrowRight)));
  EXPECT_FLOAT_EQ(widget->GetCursorX(), x + 1.0f);
}

// The cursor drawn on a headless GL context.
class VirtualMouseGL : public qxtest::GeometryBatchGLTest {
 protected:
  VirtualMouseGL() {
    m_surfaceWidth = 120;
    m_surfaceHeight = 80;
  }
};

TEST_F(VirtualMouseGL, TheCursorIsADarkSquareUnderAPinkCross) {
  CQXVirtualMouseWidget widget;
  widget.OnClicked();
  ASSERT_FLOAT_EQ(widget.GetCursorX(), 60.0f);
  PushFrame(CQXColor(0.0f, 0.0f, 1.0f, 1.0f));
  widget.Draw();
  PopFrame();
  EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath("devtools_virtual_mouse.png")));
  const std::vector<uint8_t> pixels = m_gl->ReadPixels();
  auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * m_surfaceWidth + x) * 4;
    return std::vector<int>{pixels[i], pixels[i + 1], pixels[i + 2]};
  };
  // The bars cross at the cursor and reach 10 pixels out, past the square's 6.7.
  EXPECT_EQ(at(60, 40), (std::vector<int>{255, 128, 255}));
  EXPECT_EQ(at(60, 32), (std::vector<int>{255, 128, 255}));
  EXPECT_EQ(at(68, 40), (std::vector<int>{255, 128, 255}));
  // Inside the square beside the bars: black at 0.75 over the blue.
  EXPECT_EQ(at(55, 35), (std::vector<int>{0, 0, 64}));
  // Outside everything, and past the bars' ends.
  EXPECT_EQ(at(60, 28), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(at(20, 20), (std::vector<int>{0, 0, 255}));
}

}  // namespace

// Focus through the scene manager and the default engine: a 4 × 3 grid of push buttons walked by
// arrows and Tab, focus roots and their rules, the per-frame repair of a focus that became
// impossible, trackpad drags and swipes, and the keyboard hidden on focus changes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../support/QxLogCapture.h"
#include "QxViewFocusTestSupport.h"
#include "appcontext/QxInputBridgeLocator.h"
#include "appcontext/QxKeyboardInputBridge.h"
#include "list/QxListTestSupport.h"
#include "view/button/QxPushButtonView.h"
#include "view/focus/QxFocusState.h"
#include "view/focus/QxFocusZoneView.h"
#include "view/list/QxListView.h"
#include "view/scroll/QxScrollingView.h"

namespace {

using Trace = std::vector<std::string>;

using qxtest::NameOf;

class FocusFixture : public qxtest::ViewFocusFixture {
 protected:
  std::string FocusedName() { return NameOf(Focused()); }

  // Focus events as the views receive them, and the engine's signal, in one trace.
  void Watch(CQXSceneView* view) {
    view->FocusGained.Connect([this](CQXSceneView* v) { m_trace.push_back("in " + NameOf(v)); });
    view->FocusLost.Connect([this](CQXSceneView* v) { m_trace.push_back("out " + NameOf(v)); });
  }
  void WatchSignal() {
    Engine().FocusChanged.Connect([this](CQXSceneView* v) { m_trace.push_back("signal " + NameOf(v)); });
  }
  Trace Take() {
    Trace taken;
    taken.swap(m_trace);
    return taken;
  }

  void Trackpad(CQXEvent::Type type, float x, float y, float vx, float vy) {
    CQXTrackpadEvent event(type);
    event.positionX = x;
    event.positionY = y;
    event.velocityX = vx;
    event.velocityY = vy;
    m_manager->HandleEvent(m_dispatcher, &event);
    m_dispatcher->ProcessEvents();
  }

  Trace m_trace;
};

// Buttons 150 × 80 in four columns 250 px apart and three rows 160 px apart; in each row the
// tops differ by up to 14 px, less than the 15 px tolerance. A focus-root panel with two buttons
// side by side stands below the grid.
class FocusGrid : public FocusFixture {
 protected:
  void SetUp() override {
    FocusFixture::SetUp();
    const float jitter[4] = {0.0f, 14.0f, 6.0f, 9.0f};
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) {
        const std::string name = "r" + std::to_string(row) + "c" + std::to_string(column);
        m_grid[row][column] = Built<CQXPushButtonView>(name.c_str(), 80.0f + 250.0f * static_cast<float>(column),
                                                       60.0f + 160.0f * static_cast<float>(row) + jitter[column],
                                                       {"FocusIn", "FocusOut"}, 150.0f, 80.0f);
        Watch(m_grid[row][column]);
      }
    }
    m_panel = Box("panel", 80.0f, 540.0f, 600.0f, 120.0f, false);
    m_panel->SetFocusRoot(true);
    m_panelButtons[0] = Built<CQXPushButtonView>("p0", 20.0f, 20.0f, {"FocusIn"}, 150.0f, 80.0f, m_panel);
    m_panelButtons[1] = Built<CQXPushButtonView>("p1", 300.0f, 20.0f, {"FocusIn"}, 150.0f, 80.0f, m_panel);
    Frame();
  }

  CQXPushButtonView* m_grid[3][4] = {};
  CQXSceneView* m_panel = nullptr;
  CQXPushButtonView* m_panelButtons[2] = {};
};

TEST_F(FocusGrid, ArrowsAndTabWalkTheGridInReadingOrder) {
  // Tab with nothing focused starts at the top left.
  Press(CQXKeyEvent::Tab);
  EXPECT_EQ(FocusedName(), "r0c0");
  // Down from the last row reaches the panel below, a focus root that arrows do not leave.
  const std::pair<CQXKeyEvent::KeyCode, const char*> walk[] = {
      {CQXKeyEvent::ArrowRight, "r0c1"}, {CQXKeyEvent::ArrowDown, "r1c1"},  {CQXKeyEvent::ArrowRight, "r1c2"},
      {CQXKeyEvent::ArrowRight, "r1c3"}, {CQXKeyEvent::ArrowRight, "r1c3"}, {CQXKeyEvent::ArrowDown, "r2c3"},
      {CQXKeyEvent::ArrowLeft, "r2c2"},  {CQXKeyEvent::ArrowUp, "r1c2"},    {CQXKeyEvent::ArrowUp, "r0c2"},
      {CQXKeyEvent::ArrowUp, "r0c2"},    {CQXKeyEvent::ArrowDown, "r1c2"},  {CQXKeyEvent::ArrowDown, "r2c2"},
      {CQXKeyEvent::ArrowDown, "p1"},    {CQXKeyEvent::ArrowUp, "p1"},      {CQXKeyEvent::ArrowLeft, "p0"},
  };
  for (const auto& [key, expected] : walk) {
    Press(key);
    EXPECT_EQ(FocusedName(), expected) << "after key " << static_cast<int>(key);
  }

  // Tab walks the rows, each from the left, into the panel below; a focus root keeps Tab inside.
  ASSERT_TRUE(Request(m_grid[0][0], CQXSceneView::ForcedFocusRoot));
  Trace order;
  for (int i = 0; i < 14; ++i) {
    Press(CQXKeyEvent::Tab);
    order.push_back(FocusedName());
  }
  EXPECT_EQ(order, (Trace{"r0c1", "r0c2", "r0c3", "r1c0", "r1c1", "r1c2", "r1c3", "r2c0", "r2c1", "r2c2", "r2c3", "p0",
                          "p1", "p0"}));
  Press(CQXKeyEvent::Tab, true);
  EXPECT_EQ(FocusedName(), "p1");
  // Shift+Tab from the first view wraps to the last.
  ASSERT_TRUE(Request(m_grid[1][0], CQXSceneView::ForcedFocusRoot));
  Press(CQXKeyEvent::Tab, true);
  EXPECT_EQ(FocusedName(), "r0c3");
  ASSERT_TRUE(Request(m_grid[0][0], CQXSceneView::ForcedFocusRoot));
  Press(CQXKeyEvent::Tab, true);
  EXPECT_EQ(FocusedName(), "p1");
  Press(CQXKeyEvent::Tab, true);
  EXPECT_EQ(FocusedName(), "p0");
  // Other keys do not move focus.
  Press(CQXKeyEvent::PageDown);
  EXPECT_EQ(FocusedName(), "p0");
}

TEST_F(FocusGrid, AFocusZoneWithNothingFocusableIsSkipped) {
  auto* zone = Box<CQXFocusZoneView>("empty zone", 245.0f, 60.0f, 70.0f, 80.0f, false);
  Box("unfocusable", 10.0f, 10.0f, 40.0f, 40.0f, false, zone);
  Frame();
  ASSERT_TRUE(Request(m_grid[0][0]));
  Press(CQXKeyEvent::ArrowRight);
  EXPECT_EQ(FocusedName(), "r0c1");
  Press(CQXKeyEvent::Tab, true);
  EXPECT_EQ(FocusedName(), "r0c0");
  Press(CQXKeyEvent::Tab);
  EXPECT_EQ(FocusedName(), "r0c1");
}

TEST_F(FocusGrid, FocusRootRulesRefuseRecordOrForce) {
  qxtest::LogCapture log;
  CQXPushButtonView* p0 = m_panelButtons[0];
  CQXPushButtonView* p1 = m_panelButtons[1];
  CQXPushButtonView* outside = m_grid[0][0];
  ASSERT_TRUE(Request(p0));

  // Strict: refused, focus stays.
  EXPECT_FALSE(Request(outside, CQXSceneView::StrictFocusRoot));
  EXPECT_TRUE(
      log.Contains(
          "The CQXSceneView named [r0c0] is not a descendant of the currently active focus root and " "the strict focus root rule is enabled. See CQXSceneView::SetFocusRootRule for more " "details."));
  EXPECT_EQ(FocusedName(), "p0");
  // Relaxed: recorded as the last focused view of its root, focus stays.
  EXPECT_TRUE(Request(outside, CQXSceneView::RelaxedFocusRoot));
  EXPECT_EQ(FocusedName(), "p0");
  EXPECT_EQ(m_manager->FindNextFocus(nullptr, CQXFocus::Forward, CQXFocusCandidateFilter()), outside);
  // Forced: focus moves.
  EXPECT_TRUE(Request(outside, CQXSceneView::ForcedFocusRoot));
  EXPECT_EQ(FocusedName(), "r0c0");

  // Focus going back into the panel's root drops the roots above it: with p1 hidden, the panel's
  // first view takes over, not the grid's.
  EXPECT_TRUE(Request(p1, CQXSceneView::ForcedFocusRoot));
  p1->Hide();
  Frame();
  EXPECT_EQ(FocusedName(), "p0");

  // A move whose target lies outside the active root, reached by an explicit link, is refused.
  p0->SetNextFocus(m_grid[0][3], CQXFocus::Left);
  EXPECT_FALSE(Move(CQXFocus::Left));
  EXPECT_EQ(FocusedName(), "p0");
}

TEST_F(FocusGrid, ADestroyedFocusedViewIsReplacedOnTheNextFrame) {
  qxtest::LogCapture log;
  ASSERT_TRUE(Request(m_grid[1][1]));
  WatchSignal();
  Take();
  std::unique_ptr<CQXSceneNode> gone = m_scene->RemoveChild(m_grid[1][1]);
  gone.reset();
  EXPECT_EQ(Focused(), nullptr);
  Frame();
  // No FocusOut for the dead view and no empty focus in between; the replacement is the first
  // view in reading order of the root.
  EXPECT_EQ(Take(), (Trace{"signal r0c0", "in r0c0"}));
  EXPECT_TRUE(log.Contains("View 'NULL' (0x"));
  EXPECT_TRUE(log.Contains(") will lose focus: VIEW_NULL."));
  EXPECT_TRUE(log.Contains("Moving focus to eligible focus root 'r0c0'"));
}

TEST_F(FocusGrid, AHiddenFocusedViewGoesOutThenItsReplacementComesIn) {
  ASSERT_TRUE(Request(m_grid[0][1]));
  ASSERT_TRUE(Request(m_grid[0][2]));
  WatchSignal();
  Take();
  m_grid[0][2]->Hide();
  Frame();
  // The root's last focused view was the hidden one, so the search gives the first in order.
  EXPECT_EQ(Take(), (Trace{"signal none", "signal r0c0", "out r0c2", "in r0c0"}));
  // Disabled buttons stop being focusable: the next frame moves focus on again.
  m_grid[0][0]->Disable();
  Frame();
  EXPECT_EQ(FocusedName(), "r0c1");
}

TEST_F(FocusGrid, RefusedRequestsNameTheReason) {
  qxtest::LogCapture log;
  CQXPushButtonView* disabled = m_grid[0][0];
  CQXPushButtonView* hidden = m_grid[0][1];
  CQXPushButtonView* both = m_grid[0][2];
  disabled->Disable();
  hidden->Hide();
  both->Disable();
  both->Hide();
  const std::pair<CQXSceneView*, const char*> cases[] = {
      {nullptr, "The CQXSceneView named [] cannot be focused because it is NULL."},
      {disabled, "The CQXSceneView named [r0c0] cannot be focused because it is not focusable."},
      {hidden, "The CQXSceneView named [r0c1] cannot be focused because it is not visible."},
  };
  for (const auto& [view, message] : cases) {
    EXPECT_FALSE(Request(view, CQXSceneView::RelaxedFocusRoot));
    EXPECT_TRUE(log.Contains(message)) << message;
  }
  // Several reasons at once give an empty one.
  log.Clear();
  EXPECT_FALSE(Request(both));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].message, "The CQXSceneView named [r0c2] cannot be focused because it is ");
  // The focused view is taken again without events.
  ASSERT_TRUE(Request(m_grid[1][0]));
  Take();
  EXPECT_TRUE(Request(m_grid[1][0]));
  EXPECT_TRUE(Take().empty());
}

// ---- Focus lost next to a container ----

// Rows of a list that take focus.
class FocusableRows final : public qxtest::CountedAdapter {
 public:
  using CountedAdapter::CountedAdapter;
  void PopulateItem(uint32_t index, CQXSceneView& view) override {
    CountedAdapter::PopulateItem(index, view);
    view.SetFocusable(true);
  }
};

// A container at the top of the scene, first in reading order, holds focusable views; the
// focused view stands below it. When the focused view goes, focus goes into the container as a
// move would take it there: to the first view inside.
class FocusRepair : public FocusFixture {
 protected:
  enum Container { Scrolling, List, Zone };
  enum Loss { Removed, Hidden, Disabled };

  // The container named "container" and its views "item0", "item1" in a column.
  void BuildContainer(Container kind) {
    if (kind == Zone) {
      auto* zone = Box<CQXFocusZoneView>("container", 100.0f, 40.0f, 400.0f, 300.0f, false);
      for (int i = 0; i < 2; ++i)
        Box(("item" + std::to_string(i)).c_str(), 0.0f, 120.0f * static_cast<float>(i), 300.0f, 100.0f, true, zone);
      return;
    }
    if (kind == Scrolling) {
      auto* scrolling = Built<CQXScrollingView>("container", 100.0f, 40.0f, {}, 400.0f, 300.0f, nullptr, false);
      for (int i = 0; i < 2; ++i)
        Box(("item" + std::to_string(i)).c_str(), 0.0f, 120.0f * static_cast<float>(i), 300.0f, 100.0f, true,
            scrolling);
      ASSERT_TRUE(scrolling->Init());
      return;
    }
    auto* list = Built<CQXListView>("container", 100.0f, 40.0f, {}, 400.0f, 300.0f);
    m_row = std::make_shared<qxtest::ItemTemplate>("row", 300.0f, 100.0f);
    list->SetAdapter(std::make_unique<FocusableRows>(2, qxtest::AssetOf(m_row, "row.layout")));
  }

  std::shared_ptr<qxtest::ItemTemplate> m_row;
};

TEST_F(FocusRepair, FocusLostNextToAContainerGoesToTheFirstViewInside) {
  const char* const containers[] = {"scrolling view", "list view", "focus zone"};
  const char* const losses[] = {"removed", "hidden", "disabled"};
  for (const Container container : {Scrolling, List, Zone}) {
    for (const Loss loss : {Removed, Hidden, Disabled}) {
      SCOPED_TRACE(std::string(containers[container]) + ", focused view " + losses[loss]);
      BuildContainer(container);
      CQXSceneView* focused = Box("focused", 100.0f, 500.0f, 300.0f, 100.0f);
      Frame();
      ASSERT_TRUE(Request(focused));
      if (loss == Removed) m_scene->RemoveChild(focused).reset();
      if (loss == Hidden) focused->Hide();
      if (loss == Disabled) focused->SetFocusable(false);
      Frame();
      EXPECT_EQ(FocusedName(), "item0");
      // Found on the first frame, kept on the next.
      Frame();
      EXPECT_EQ(FocusedName(), "item0");
      m_manager->ClearFocus();
      m_scene->RemoveChild(m_scene->FindNode(CQXString("container"))).reset();
      if (loss != Removed) m_scene->RemoveChild(focused).reset();
      Frame();
    }
  }
}

// ---- Trackpad ----

// Five 150 × 80 views in a row and five in a column, 200 px apart, focus on the shared corner.
class FocusTrackpad : public FocusFixture {
 protected:
  void SetUp() override {
    FocusFixture::SetUp();
    for (int i = 0; i < 5; ++i) {
      const float step = 200.0f * static_cast<float>(i);
      Box(("row" + std::to_string(i)).c_str(), 100.0f + step, 40.0f, 150.0f, 80.0f);
      if (i > 0)
        Box(("column" + std::to_string(i)).c_str(), 100.0f, 40.0f + 130.0f * static_cast<float>(i), 150.0f, 80.0f);
    }
    Frame();
    ASSERT_TRUE(Request(static_cast<CQXSceneView*>(m_scene->FindNode(CQXString("row0")))));
  }

  // The frames (1 ms each, counted from 1) at which the focus changed, over count frames.
  std::vector<int> FramesOfChanges(int count) {
    std::vector<int> frames;
    std::string focused = FocusedName();
    for (int frame = 1; frame <= count; ++frame) {
      Frame();
      if (FocusedName() != focused) frames.push_back(frame);
      focused = FocusedName();
    }
    return frames;
  }
};

TEST_F(FocusTrackpad, ADragMovesOneViewPerStepAndKeepsTheRemainder) {
  Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f, 0.0f, 0.0f);
  Trackpad(CQXEvent::TrackpadMove, 0.45f, 0.02f, 1.0f, 0.1f);
  EXPECT_EQ(FocusedName(), "row2");
  // The anchor stayed at 0.4: 0.22 further is one more step.
  Trackpad(CQXEvent::TrackpadMove, 0.62f, 0.02f, 1.0f, 0.1f);
  EXPECT_EQ(FocusedName(), "row3");
  Trackpad(CQXEvent::TrackpadMove, 0.15f, 0.02f, -1.0f, 0.1f);
  EXPECT_EQ(FocusedName(), "row1");
  // A slow release is no swipe, and 0.1 is less than a vertical step of 0.25.
  Trackpad(CQXEvent::TrackpadUp, 0.15f, 0.1f, 0.1f, 0.5f);
  EXPECT_EQ(FocusedName(), "row1");
  EXPECT_TRUE(FramesOfChanges(600).empty());
}

TEST_F(FocusTrackpad, AGestureAViewHandlesMovesNothing) {
  struct Taker : CQXEventHandler {
    bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*) override { return true; }
  } taker;
  CQXSceneNode* row0 = m_scene->FindNode(CQXString("row0"));
  for (CQXEvent::Type type : {CQXEvent::TrackpadDown, CQXEvent::TrackpadMove, CQXEvent::TrackpadUp})
    row0->AddEventHandler(type, &taker, false);
  Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f, 0.0f, 0.0f);
  Trackpad(CQXEvent::TrackpadMove, 0.9f, 0.0f, 1.0f, 0.0f);
  Trackpad(CQXEvent::TrackpadUp, 0.9f, 0.0f, 20.0f, 0.0f);
  EXPECT_TRUE(FramesOfChanges(600).empty());
  EXPECT_EQ(FocusedName(), "row0");
  for (CQXEvent::Type type : {CQXEvent::TrackpadDown, CQXEvent::TrackpadMove, CQXEvent::TrackpadUp})
    row0->RemoveEventHandler(type, &taker, false);
}

TEST_F(FocusTrackpad, AFastVerticalSwipeMovesThreeTimesBunchedAtTheStart) {
  Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f, 0.0f, 0.0f);
  Trackpad(CQXEvent::TrackpadUp, 0.0f, 0.1f, 0.0f, 45.5f);
  // Due at 0, 500 ms × E(1/8) / E(1/4) ≈ 123.5 ms and 500 ms.
  EXPECT_EQ(FramesOfChanges(600), (std::vector<int>{1, 124, 500}));
  EXPECT_EQ(FocusedName(), "column3");
  EXPECT_NEAR(CQXFocusStateInterpolator().Interpolate(0.5f) * 500.0f, 123.5f, 0.05f);

  // Across: six moves at full scale 15, as far as the row goes.
  Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f, 0.0f, 0.0f);
  Trackpad(CQXEvent::TrackpadUp, 0.0f, 0.0f, 15.0f, 1.0f);
  EXPECT_EQ(FramesOfChanges(600).size(), 4u);
  // Speeds of 0.7 or less queue nothing.
  Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f, 0.0f, 0.0f);
  Trackpad(CQXEvent::TrackpadUp, 0.0f, 0.0f, -0.75f, 0.0f);
  EXPECT_TRUE(FramesOfChanges(600).empty());
}

TEST_F(FocusTrackpad, ANewGestureDropsTheQueuedSwipeAndWarnsWhenOneIsTracked) {
  qxtest::LogCapture log;
  Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f, 0.0f, 0.0f);
  Trackpad(CQXEvent::TrackpadUp, 0.0f, 0.1f, 0.0f, 45.5f);
  EXPECT_EQ(FramesOfChanges(10), (std::vector<int>{1}));
  Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(FramesOfChanges(600).empty());
  EXPECT_FALSE(log.Contains("TrackpadDown event received while a gesture is already being tracked"));
  Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(log.Contains(
      "CQXEvent::Type::TrackpadDown event received while a gesture is already being tracked! Has " "the CQXEvent::Type::TrackpadUp not been sent? The previous gesture will be discarded."));
  // A move without a start is taken as one from where it is.
  Trackpad(CQXEvent::TrackpadUp, 0.0f, 0.0f, 0.0f, 0.0f);
  Trackpad(CQXEvent::TrackpadMove, 5.0f, 0.0f, 1.0f, 0.0f);
  EXPECT_TRUE(log.Contains("Received trackpad event while not in a gesture. An 'event start' will be simulated."));
  EXPECT_EQ(FocusedName(), "column1");
}

// ---- Keyboard ----

class RecordingKeyboard : public CQXKeyboardInputBridge {
 public:
  int hides = 0;

 protected:
  void OnReceiverChanged(Receiver*) override {}
  bool OnShowKeyboard(Receiver*) override { return true; }
  bool OnHideKeyboard() override {
    ++hides;
    return false;
  }
  bool OnIsKeyboardShown() override { return false; }
  void OnReceiverUpdated(Receiver*) override {}
  void OnSelectionChanged(int32_t, int32_t) override {}
  void OnTextChanged(const CQXString&, Receiver*) override {}
  void OnReceiverGeometryChanged(int32_t, float, float, float, float) override {}
  void OnEditing() override {}
};

class FocusState : public FocusFixture {};

TEST_F(FocusState, EveryFocusChangeHidesTheKeyboardAndStaysOnTheMainThreadsQueue) {
  CQXSceneView* a = Box("a", 100.0f, 100.0f, 100.0f, 100.0f);
  CQXSceneView* b = Box("b", 300.0f, 100.0f, 100.0f, 100.0f);
  Watch(a);
  Watch(b);
  WatchSignal();
  Frame();
  RecordingKeyboard keyboard;
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&keyboard);
  EXPECT_TRUE(m_manager->RequestFocus(a, CQXSceneView::StrictFocusRoot));
  EXPECT_TRUE(m_manager->RequestFocus(b, CQXSceneView::StrictFocusRoot));
  // The signal comes at once; the views hear of it when the dispatcher runs, out before in.
  EXPECT_EQ(Take(), (Trace{"signal a", "signal b"}));
  m_dispatcher->ProcessEvents();
  EXPECT_EQ(Take(), (Trace{"in a", "out a", "in b"}));
  m_manager->ClearFocus();
  EXPECT_EQ(keyboard.hides, 3);
  EXPECT_EQ(m_manager->GetKeyEventTarget(), nullptr);
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
}

TEST_F(FocusState, WithNoViewToFocusTheLossIsReportedEveryFrame) {
  qxtest::LogCapture log;
  CQXSceneView* only = Box("only", 100.0f, 100.0f, 100.0f, 100.0f);
  Frame();
  ASSERT_TRUE(Request(only));
  std::unique_ptr<CQXSceneNode> gone = m_scene->RemoveChild(only);
  gone.reset();
  Frames(3);
  EXPECT_EQ(log.Count("will lose focus: VIEW_NULL."), 3u);
  EXPECT_EQ(log.Count("Failed to find an eligible focus target."), 0u);
  // A live view made unfocusable gives up the proxy: the failure is reported once.
  CQXSceneView* other = Box("other", 100.0f, 100.0f, 100.0f, 100.0f);
  Frame();
  EXPECT_EQ(FocusedName(), "other");
  other->SetFocusable(false);
  Frames(3);
  EXPECT_EQ(log.Count("Failed to find an eligible focus target."), 1u);
  EXPECT_EQ(log.Count("will lose focus: VIEW_NOT_FOCUSABLE."), 1u);
}

}  // namespace

// The Geo controls' behaviour: button clicks by pointer and key, the scrolling list driven by
// keys, drags, the wheel and focus requests, on a stepped engine clock.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QxGeoTestSupport.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoList.h"
#include "overlay/geo/QxGeoScene.h"

using qxtest::Key;
using qxtest::Pointer;
using qxtest::Press;

namespace {

class GeoButton : public qxtest::GeoClockTest {
 protected:
  void SetUp() override {
    GeoClockTest::SetUp();
    m_button = std::make_shared<CQXGeoButton>(glm::vec2(10.0f), glm::vec2(100.0f, 50.0f));
    m_button->Clicked.Connect([this](const std::shared_ptr<CQXGeoButton>& button) { m_clicks.push_back(button); });
  }

  std::shared_ptr<CQXGeoButton> m_button;
  std::vector<std::shared_ptr<CQXGeoButton>> m_clicks;
};

}  // namespace

TEST_F(GeoButton, PressAndReleaseInsideClicksOnce) {
  EXPECT_EQ(m_button->focusState, CQXGeoView::Focusable);
  EXPECT_TRUE(Pointer(*m_button, CQXEvent::ActionDown, 20, 20));
  EXPECT_TRUE(m_button->IsPressed());
  EXPECT_FALSE(Pointer(*m_button, CQXEvent::ActionMove, 30, 30));  // moves inside keep the press
  EXPECT_TRUE(m_button->IsPressed());
  EXPECT_TRUE(Pointer(*m_button, CQXEvent::ActionUp, 109, 59));
  ASSERT_EQ(m_clicks.size(), 1u);
  EXPECT_EQ(m_clicks[0], m_button);
  EXPECT_FALSE(m_button->IsPressed());
  // A release without a press is not the button's.
  EXPECT_FALSE(Pointer(*m_button, CQXEvent::ActionUp, 20, 20));
  EXPECT_EQ(m_clicks.size(), 1u);
}

TEST_F(GeoButton, PressesEndWithoutAClick) {
  struct Case {
    const char* what;
    CQXEvent::Type type;
    int32_t x;
    uint8_t button;
    bool consumed;
  } cases[] = {
      {"move off the button", CQXEvent::ActionMove, 200, 0, false},
      {"out", CQXEvent::ActionOut, 20, 0, true},
      {"leave", CQXEvent::ActionLeave, 20, 0, true},
      {"another button", CQXEvent::ActionMove, 20, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Pointer(*m_button, CQXEvent::ActionDown, 20, 20)) << c.what;
    EXPECT_EQ(Pointer(*m_button, c.type, c.x, 20, c.button), c.consumed) << c.what;
    EXPECT_FALSE(m_button->IsPressed()) << c.what;
    EXPECT_FALSE(Pointer(*m_button, CQXEvent::ActionUp, 20, 20)) << c.what;
  }
  // Secondary buttons never press.
  EXPECT_FALSE(Pointer(*m_button, CQXEvent::ActionDown, 20, 20, 2));
  EXPECT_FALSE(Pointer(*m_button, CQXEvent::ActionUp, 20, 20, 2));
  EXPECT_TRUE(m_clicks.empty());
}

TEST_F(GeoButton, AChildThatTakesTheEventCancelsThePress) {
  auto inner = std::make_shared<CQXGeoButton>(glm::vec2(0.0f), glm::vec2(20.0f));
  m_button->AddChild(inner);
  EXPECT_TRUE(Pointer(*m_button, CQXEvent::ActionDown, 50, 50));
  EXPECT_TRUE(m_button->IsPressed());
  EXPECT_TRUE(Pointer(*m_button, CQXEvent::ActionDown, 15, 15));  // the inner button's
  EXPECT_FALSE(m_button->IsPressed());
  EXPECT_TRUE(inner->IsPressed());
  EXPECT_FALSE(Pointer(*m_button, CQXEvent::ActionUp, 50, 50));
  EXPECT_TRUE(m_clicks.empty());
}

TEST_F(GeoButton, ActivationKeysClickOnlyTheFocusedButton) {
  for (CQXKeyEvent::KeyCode code : {CQXKeyEvent::Enter, CQXKeyEvent::Select, CQXKeyEvent::Gamepad0}) {
    EXPECT_FALSE(Press(*m_button, code));  // not focused
  }
  m_button->focusState = CQXGeoView::Focused;
  EXPECT_FALSE(Press(*m_button, CQXKeyEvent::Space));
  size_t clicks = 0;
  for (CQXKeyEvent::KeyCode code : {CQXKeyEvent::Enter, CQXKeyEvent::Select, CQXKeyEvent::Gamepad0}) {
    EXPECT_TRUE(Press(*m_button, code));
    EXPECT_TRUE(m_button->IsKeyHeld());
    EXPECT_EQ(m_clicks.size(), clicks);  // the release clicks, not the press
    EXPECT_TRUE(m_button->HandleKeyEvent(Key(CQXEvent::KeyUp, code)));
    EXPECT_FALSE(m_button->IsKeyHeld());
    EXPECT_EQ(m_clicks.size(), ++clicks);
  }
  EXPECT_EQ(m_clicks.size(), 3u);
  // A release whose press went elsewhere still clicks.
  EXPECT_TRUE(m_button->HandleKeyEvent(Key(CQXEvent::KeyUp, CQXKeyEvent::Enter)));
  EXPECT_EQ(m_clicks.size(), 4u);
  EXPECT_FALSE(m_button->HandleKeyEvent(Key(CQXEvent::KeyInput, CQXKeyEvent::Enter)));
}

TEST_F(GeoButton, ASlotMayDropTheButton) {
  // A close button's slot tears its page down while the button is still clicking.
  auto page = std::make_shared<CQXGeoScene>(glm::vec2(0.0f), glm::vec2(400.0f));
  std::weak_ptr<CQXGeoButton> weak;
  {
    auto close = std::make_shared<CQXGeoCloseButton>(50.0f);
    weak = close;
    page->AddChild(close);
    close->Clicked.Connect([&page](const std::shared_ptr<CQXGeoButton>&) { page->RemoveAllChildren(); });
  }
  EXPECT_TRUE(Pointer(*page, CQXEvent::ActionDown, 25, 25));
  EXPECT_TRUE(Pointer(*page, CQXEvent::ActionUp, 25, 25));
  EXPECT_TRUE(page->GetChildren().empty());
  EXPECT_TRUE(weak.expired());
}

// ---- List ----

namespace {

// A vertical list of 100 × 100 with five rows of 100 × 40 and no spacing: 200 of content.
class GeoList : public qxtest::GeoClockTest {
 protected:
  void SetUp() override {
    GeoClockTest::SetUp();
    m_scene = std::make_shared<CQXGeoScene>(glm::vec2(0.0f), glm::vec2(400.0f));
    m_list = std::make_shared<CQXGeoList>(glm::vec2(0.0f), glm::vec2(100.0f));
    m_list->spacing = 0.0f;
    m_scene->AddChild(m_list);
    for (int i = 0; i < 5; ++i) {
      auto row = std::make_shared<CQXGeoButton>(glm::vec2(0.0f), glm::vec2(100.0f, 40.0f));
      row->Clicked.Connect([this](const std::shared_ptr<CQXGeoButton>&) { ++m_clicks; });
      m_list->AddChild(row);
      m_rows.push_back(row);
    }
    Settle();
  }

  // Lets running scroll animations end and lays the tree out again.
  void Settle(int frames = 15) {
    Step(frames);
    m_scene->Layout(Batch());
  }
  // The scroll position: the first row's offset from its stacked place at 0, which both the
  // layout and every scroll step keep.
  float Position() { return m_list->GetChildren().front()->GetPosition().y; }

  std::shared_ptr<CQXGeoScene> m_scene;
  std::shared_ptr<CQXGeoList> m_list;
  std::vector<std::shared_ptr<CQXGeoButton>> m_rows;
  int m_clicks = 0;
};

}  // namespace

TEST_F(GeoList, StacksRowsAndMeasuresItsTravel) {
  EXPECT_EQ(m_list->layoutFlags, CQXGeoView::Vertical);
  EXPECT_EQ(m_list->focusState, CQXGeoView::NotFocusable);
  EXPECT_EQ(m_rows[3]->GetPosition(), glm::vec2(0, 120));
  EXPECT_FLOAT_EQ(m_list->GetVisibleLength(), 100.0f);
  EXPECT_FLOAT_EQ(m_list->GetContentLength(), 200.0f);
  EXPECT_FLOAT_EQ(m_list->GetScrollFraction(), 0.0f);
  // At scale 2 both lengths are in pixels.
  m_list->SetScale(2.0f);
  EXPECT_FLOAT_EQ(m_list->GetVisibleLength(), 200.0f);
  EXPECT_FLOAT_EQ(m_list->GetContentLength(), 400.0f);
}

TEST_F(GeoList, ArrowKeysScrollByFortyPercentAndStopAtTheEnds) {
  // Not focused: the keys are not the list's.
  EXPECT_FALSE(Press(*m_list, CQXKeyEvent::ArrowDown));
  m_list->focusState = CQXGeoView::Focused;
  EXPECT_FALSE(Press(*m_list, CQXKeyEvent::ArrowUp));  // already at the start
  EXPECT_TRUE(Press(*m_list, CQXKeyEvent::ArrowDown));
  Step(5);  // half way: the rows already move with the controller
  EXPECT_LT(m_rows[0]->GetPosition().y, 0.0f);
  EXPECT_GT(m_rows[0]->GetPosition().y, -40.0f);
  Settle();
  EXPECT_NEAR(Position(), -40.0f, 1e-3);
  EXPECT_NEAR(m_rows[1]->GetPosition().y, 0.0f, 1e-3);
  EXPECT_NEAR(m_rows[1]->GetWorldPosition().y, 0.0f, 1e-3);
  EXPECT_NEAR(m_list->GetScrollFraction(), 0.4f, 1e-5);

  EXPECT_TRUE(Press(*m_list, CQXKeyEvent::ArrowDown));
  Settle();
  EXPECT_TRUE(Press(*m_list, CQXKeyEvent::ArrowDown));
  Settle();
  // The controller stops at the end of the travel.
  EXPECT_NEAR(Position(), -100.0f, 1e-3);
  EXPECT_NEAR(m_list->GetScrollFraction(), 1.0f, 1e-5);
  EXPECT_FALSE(Press(*m_list, CQXKeyEvent::ArrowDown));
  EXPECT_FALSE(m_list->HandleKeyEvent(Key(CQXEvent::KeyUp, CQXKeyEvent::ArrowUp)));
  EXPECT_TRUE(Press(*m_list, CQXKeyEvent::ArrowUp));
  Settle();
  EXPECT_NEAR(Position(), -60.0f, 1e-3);
  // Rows that lie wholly outside the list are skipped for input.
  EXPECT_FALSE(m_list->IsChildInBounds(m_rows[0]));
  EXPECT_TRUE(m_list->IsChildInBounds(m_rows[1]));

  // A list whose content fits leaves the keys alone.
  m_list->size.y = 250.0f;
  Settle();
  EXPECT_FALSE(Press(*m_list, CQXKeyEvent::ArrowUp));
  EXPECT_FALSE(Press(*m_list, CQXKeyEvent::ArrowDown));
}

TEST_F(GeoList, FocusMovingThroughTheListScrollsByTheOverhang) {
  // Row 2 spans 80–120: half below the list.
  m_scene->FocusView(m_rows[1]);
  EXPECT_NEAR(Position(), 0.0f, 1e-6);
  EXPECT_TRUE(Press(*m_scene, CQXKeyEvent::ArrowDown));
  EXPECT_EQ(m_scene->FindFocusedView(), m_rows[2]);
  Settle();
  EXPECT_NEAR(Position(), -20.0f, 1e-3);
  EXPECT_NEAR(m_rows[2]->GetWorldPosition().y + 40.0f, 100.0f, 1e-3);
  // Back up to row 0, which now lies 20 above the list: its top meets the list's top.
  EXPECT_TRUE(Press(*m_scene, CQXKeyEvent::ArrowUp));
  EXPECT_TRUE(Press(*m_scene, CQXKeyEvent::ArrowUp));
  EXPECT_EQ(m_scene->FindFocusedView(), m_rows[0]);
  Settle();
  EXPECT_NEAR(Position(), 0.0f, 1e-3);
  EXPECT_NEAR(m_rows[0]->GetWorldPosition().y, 0.0f, 1e-3);
}

TEST_F(GeoList, TheFocusedRowTakesItsClickBeforeItsScrollHasMoved) {
  // Row 3 spans 120–160, wholly below the list: its scroll has started but not yet moved when the
  // activation key comes, as on a busy box that handles two keys before the next frame.
  m_scene->FocusView(m_rows[1]);
  EXPECT_TRUE(Press(*m_scene, CQXKeyEvent::ArrowDown));
  EXPECT_TRUE(Press(*m_scene, CQXKeyEvent::ArrowDown));
  ASSERT_EQ(m_scene->FindFocusedView(), m_rows[3]);
  ASSERT_FALSE(m_list->IsChildInBounds(m_rows[3]));
  EXPECT_TRUE(m_scene->HandleKeyEvent(Key(CQXEvent::KeyDown, CQXKeyEvent::Enter)));
  EXPECT_TRUE(m_scene->HandleKeyEvent(Key(CQXEvent::KeyUp, CQXKeyEvent::Enter)));
  EXPECT_EQ(m_clicks, 1);
  Settle();
  EXPECT_NEAR(m_rows[3]->GetWorldPosition().y + 40.0f, 100.0f, 1e-3);
}

TEST_F(GeoList, DragScrollsAndCancelsTheRowsPress) {
  EXPECT_TRUE(Pointer(*m_scene, CQXEvent::ActionDown, 50, 50));
  EXPECT_TRUE(m_rows[1]->IsPressed());
  EXPECT_TRUE(Pointer(*m_scene, CQXEvent::ActionMove, 50, 35));  // 15 along the axis: a drag
  EXPECT_FALSE(m_rows[1]->IsPressed());
  EXPECT_NEAR(Position(), 0.0f, 1e-6);  // the gesture starts where the drag was recognised
  EXPECT_TRUE(Pointer(*m_scene, CQXEvent::ActionMove, 50, 20));
  EXPECT_NEAR(Position(), -15.0f, 1e-4);
  EXPECT_NEAR(m_rows[1]->GetWorldPosition().y, 25.0f, 1e-4);
  EXPECT_TRUE(Pointer(*m_scene, CQXEvent::ActionUp, 50, 20));
  Settle(120);
  EXPECT_EQ(m_clicks, 0);
  EXPECT_LE(Position(), -15.0f + 1e-4);
  EXPECT_GE(Position(), -100.0f - 1e-4);
}

TEST_F(GeoList, ShortMovesStayWithTheRows) {
  std::vector<std::string> trace;
  auto probe = std::make_shared<qxtest::RecordingGeoView>("probe", trace, glm::vec2(0.0f), glm::vec2(100.0f, 40.0f));
  m_list->AddChild(probe, 0);
  Settle();
  EXPECT_TRUE(Pointer(*m_scene, CQXEvent::ActionDown, 50, 30));  // on the probe; the scene blocks
  EXPECT_TRUE(Pointer(*m_scene, CQXEvent::ActionMove, 50, 16));  // 14 along the axis
  EXPECT_TRUE(Pointer(*m_scene, CQXEvent::ActionMove, 80, 30));  // across the axis: no drag either
  EXPECT_NEAR(Position(), 0.0f, 1e-6);
  EXPECT_EQ(trace, (std::vector<std::string>{"probe:pointer2", "probe:pointer1", "probe:pointer1"}));
  EXPECT_TRUE(Pointer(*m_scene, CQXEvent::ActionUp, 80, 30));
  EXPECT_NEAR(Position(), 0.0f, 1e-6);
}

TEST_F(GeoList, WheelScrollsTenPixelsAStep) {
  EXPECT_FALSE(Pointer(*m_list, CQXEvent::ActionWheel, 150, 50, 0, -3));  // outside
  EXPECT_TRUE(Pointer(*m_list, CQXEvent::ActionWheel, 50, 50, 0, -3));
  Settle();
  EXPECT_NEAR(Position(), -30.0f, 1e-3);
  EXPECT_TRUE(Pointer(*m_list, CQXEvent::ActionWheel, 50, 50, 0, 1));
  Settle();
  EXPECT_NEAR(Position(), -20.0f, 1e-3);
}

TEST_F(GeoList, HorizontalListsScrollAlongX) {
  auto list = std::make_shared<CQXGeoList>(glm::vec2(0.0f, 200.0f), glm::vec2(100.0f, 40.0f));
  list->layoutFlags = CQXGeoView::Horizontal;
  list->spacing = 0.0f;
  list->focusState = CQXGeoView::Focused;
  m_scene->AddChild(list);
  std::vector<std::shared_ptr<CQXGeoView>> cells;
  for (int i = 0; i < 3; ++i) {
    cells.push_back(std::make_shared<CQXGeoView>(glm::vec2(0.0f), glm::vec2(50.0f, 40.0f)));
    list->AddChild(cells.back());
  }
  Settle();
  EXPECT_FLOAT_EQ(list->GetContentLength(), 150.0f);
  EXPECT_FALSE(Press(*list, CQXKeyEvent::ArrowDown));
  EXPECT_TRUE(Press(*list, CQXKeyEvent::ArrowRight));
  Settle();
  EXPECT_NEAR(cells[1]->GetWorldPosition().x, 10.0f, 1e-3);
  EXPECT_NEAR(cells[1]->GetWorldPosition().y, 200.0f, 1e-6);
  // Neither axis flag: keys are ignored.
  list->layoutFlags = 0;
  EXPECT_FALSE(Press(*list, CQXKeyEvent::ArrowLeft));
}

TEST_F(GeoList, ScrollStepsAndLayoutAgreeAtAnyScale) {
  // The panel runs at scales 0.5 to 2: a scroll step must move the rows by as many pixels as the
  // next layout puts them at, or the rows jump back and forth while an animation runs.
  m_scene->SetScale(2.0f);
  Settle();
  m_list->focusState = CQXGeoView::Focused;
  EXPECT_TRUE(Press(*m_list, CQXKeyEvent::ArrowDown));  // 40 % of 200 pixels
  Step(4);
  const float stepped = m_rows[2]->GetWorldPosition().y;
  EXPECT_LT(stepped, 160.0f);
  EXPECT_GT(stepped, 80.0f);
  m_scene->Layout(Batch());
  EXPECT_NEAR(m_rows[2]->GetWorldPosition().y, stepped, 1e-3);
  Settle();
  EXPECT_NEAR(m_rows[2]->GetWorldPosition().y, 160.0f - 80.0f, 1e-3);
  EXPECT_NEAR(m_list->GetScrollFraction(), 0.4f, 1e-5);
}

TEST_F(GeoList, EveryEnclosingListBringsItsPartIntoView) {
  // A vertical list of 100 × 100 holding a filler and a horizontal list whose third cell gets the
  // focus: the inner list scrolls the cell in, the outer one the inner list.
  auto outer = std::make_shared<CQXGeoList>(glm::vec2(200.0f, 0.0f), glm::vec2(100.0f));
  outer->spacing = 0.0f;
  m_scene->AddChild(outer);
  outer->AddChild(std::make_shared<CQXGeoView>(glm::vec2(0.0f), glm::vec2(100.0f, 90.0f)));
  auto inner = std::make_shared<CQXGeoList>(glm::vec2(0.0f), glm::vec2(100.0f, 40.0f));
  inner->layoutFlags = CQXGeoView::Horizontal;
  inner->spacing = 0.0f;
  outer->AddChild(inner);
  std::vector<std::shared_ptr<CQXGeoButton>> cells;
  for (int i = 0; i < 3; ++i) {
    cells.push_back(std::make_shared<CQXGeoButton>(glm::vec2(0.0f), glm::vec2(60.0f, 40.0f)));
    inner->AddChild(cells.back());
  }
  Settle();
  m_scene->FocusView(cells[2]);
  Settle();
  // The cell's right edge meets the inner list's, the inner list's bottom the outer list's.
  EXPECT_NEAR(cells[2]->GetWorldPosition().x + 60.0f, 300.0f, 1e-3);
  EXPECT_NEAR(inner->GetWorldPosition().y + 40.0f, 100.0f, 1e-3);
}

TEST_F(GeoList, AnInvisibleSceneNeitherLaysOutNorDraws) {
  m_scene->visible = false;
  m_list->AddChild(std::make_shared<CQXGeoView>(glm::vec2(0.0f), glm::vec2(100.0f, 40.0f)));
  m_scene->Draw(Batch());
  EXPECT_FLOAT_EQ(m_list->GetContentSize().y, 200.0f);  // the last layout's, not a new one
  m_scene->visible = true;
  m_scene->Draw(Batch());
  EXPECT_FLOAT_EQ(m_list->GetContentSize().y, 240.0f);
}

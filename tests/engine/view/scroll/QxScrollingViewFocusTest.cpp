// Scrolling views in focus navigation through the scene manager and the default focus engine:
// arrows and Tab move through the whole content, children scrolled out of the window included, and
// leave it at its ends; focus coming from outside lands on a child in the window; each move reveals
// the focused child.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../QxViewFocusTestSupport.h"
#include "view/scroll/QxScrollingView.h"

namespace {

using qxtest::NameOf;

// A vertical scrolling view "list" at (100, 100), 400 × 300, holding eight focusable items 300 ×
// 100 at 120-unit steps (content 940 high). Outside it: "above" over it, "below" 5 px under its
// window, and "side" at its right.
class ScrollingViewFocus : public qxtest::ViewFocusFixture {
 protected:
  void SetUp() override {
    ViewFocusFixture::SetUp();
    m_list = Built<CQXScrollingView>("list", 100.0f, 100.0f, {}, 400.0f, 300.0f, nullptr, false);
    for (int i = 0; i < 8; ++i)
      Box(("item" + std::to_string(i)).c_str(), 0.0f, 120.0f * static_cast<float>(i), 300.0f, 100.0f, true, m_list);
    ASSERT_TRUE(m_list->Init());
    Box("above", 100.0f, 0.0f, 300.0f, 60.0f);
    Box("below", 100.0f, 405.0f, 300.0f, 60.0f);
    Box("side", 700.0f, 100.0f, 200.0f, 100.0f);
    Frame();
  }

  std::string FocusedName() { return NameOf(Focused()); }
  CQXSceneView* Named(const char* name) { return static_cast<CQXSceneView*>(m_scene->FindNode(CQXString(name))); }
  // Where the window starts in the content.
  float WindowY() const { return m_list->GetCameraRoot()->GetPosition().y; }

  CQXScrollingView* m_list = nullptr;
};

TEST_F(ScrollingViewFocus, DownKeysWalkTheWholeContentRevealingEachItemBeforeFocusLeaves) {
  m_list->SetRevealDuration(0);
  ASSERT_TRUE(Request(Named("above")));
  // Each item comes to the window's end when it lies below it; item3 wins over "below" although
  // "below" stands 15 px nearer on screen: the list's content goes first.
  const std::pair<const char*, float> walk[] = {{"item0", 0.0f},   {"item1", 0.0f},   {"item2", 40.0f},
                                                {"item3", 160.0f}, {"item4", 280.0f}, {"item5", 400.0f},
                                                {"item6", 520.0f}, {"item7", 640.0f}, {"below", 640.0f}};
  for (const auto& [name, window] : walk) {
    Press(CQXKeyEvent::ArrowDown);
    Frame();
    EXPECT_EQ(FocusedName(), name);
    EXPECT_FLOAT_EQ(WindowY(), window) << name;
  }
  // Back up into the list: the item nearest "below" in the window.
  Press(CQXKeyEvent::ArrowUp);
  EXPECT_EQ(FocusedName(), "item7");
  // Upwards the items come to the window's start.
  Press(CQXKeyEvent::ArrowUp);
  Frame();
  EXPECT_EQ(FocusedName(), "item6");
  EXPECT_FLOAT_EQ(WindowY(), 640.0f);
  Press(CQXKeyEvent::ArrowUp);
  Press(CQXKeyEvent::ArrowUp);
  Frame();
  EXPECT_EQ(FocusedName(), "item4");
  EXPECT_FLOAT_EQ(WindowY(), 480.0f);
}

TEST_F(ScrollingViewFocus, AFocusedItemIsRevealedOverTheRevealDurationEasingOut) {
  ASSERT_TRUE(Request(Named("item1")));
  Press(CQXKeyEvent::ArrowDown);
  EXPECT_EQ(FocusedName(), "item2");
  EXPECT_TRUE(m_list->IsVerticalControllerActive());
  // Halfway through the 300 ms the quadratic ease-out has covered three quarters of the 40 units.
  Frames(150);
  EXPECT_NEAR(WindowY(), 30.0f, 1.0f);
  Frames(200);
  EXPECT_FLOAT_EQ(WindowY(), 40.0f);
  EXPECT_FALSE(m_list->IsVerticalControllerActive());
}

TEST_F(ScrollingViewFocus, TabMovesThroughTheContentAndLeavesItAtEitherEnd) {
  m_list->SetRevealDuration(0);
  ASSERT_TRUE(Request(Named("above")));
  std::vector<std::string> order;
  for (int i = 0; i < 10; ++i) {
    Press(CQXKeyEvent::Tab);
    Frame();
    order.push_back(FocusedName());
  }
  // Tab leaves the list at its last item, below "side" in reading order, which it passes by.
  EXPECT_EQ(order, (std::vector<std::string>{"item0", "item1", "item2", "item3", "item4", "item5", "item6", "item7",
                                             "below", "above"}));
  ASSERT_TRUE(Request(Named("item1")));
  Frame();
  Press(CQXKeyEvent::Tab, true);
  Frame();
  EXPECT_EQ(FocusedName(), "item0");
  Press(CQXKeyEvent::Tab, true);
  EXPECT_EQ(FocusedName(), "above");
}

// Where focus lands when it comes from outside: among the children in the window, through the
// window of a horizontal carousel too.
TEST_F(ScrollingViewFocus, FocusFromOutsideLandsOnAChildInTheWindow) {
  // A tall view at the list's left: its box overlaps item2, scrolled out above the window, as much
  // as item3 in it.
  Box("tall", 0.0f, 0.0f, 80.0f, 200.0f);
  m_list->ScrollToVerticalFraction(350.0f / 640.0f);
  Frame();
  ASSERT_TRUE(Request(Named("tall")));
  Press(CQXKeyEvent::ArrowRight);
  EXPECT_EQ(FocusedName(), "item3");

  auto* carousel = Built<CQXScrollingView>("carousel", 100.0f, 520.0f, {}, 400.0f, 100.0f, nullptr, false);
  carousel->SetHorizontalCarouselMode(CQXScrollingView::CarouselAlways);
  for (int i = 0; i < 6; ++i)
    Box(("tile" + std::to_string(i)).c_str(), 100.0f * static_cast<float>(i), 0.0f, 90.0f, 100.0f, true, carousel);
  ASSERT_TRUE(carousel->Init());
  ASSERT_TRUE(carousel->IsCarouselActive(CQXScrollingView::Horizontal));
  Box("before carousel", 0.0f, 520.0f, 60.0f, 100.0f);
  Frame();
  ASSERT_TRUE(Request(Named("before carousel")));
  Press(CQXKeyEvent::ArrowRight);
  EXPECT_EQ(FocusedName(), "tile0");
}

TEST_F(ScrollingViewFocus, OnlyAWindowWithSomethingFocusableTakesFocusUnlessTheViewTakesItItself) {
  // Only an unfocusable header shows in the window of "scrolled": Down from "below" passes it over.
  auto* scrolled = Built<CQXScrollingView>("scrolled", 100.0f, 480.0f, {}, 300.0f, 30.0f, nullptr, false);
  Box("header", 0.0f, 0.0f, 300.0f, 30.0f, false, scrolled);
  Box("scrolled out", 0.0f, 40.0f, 300.0f, 30.0f, true, scrolled);
  ASSERT_TRUE(scrolled->Init());
  // A scrolling view that takes the focus itself, over content that does not.
  auto* reader = Built<CQXScrollingView>("reader", 100.0f, 560.0f, {}, 300.0f, 100.0f, nullptr, false);
  Box("page", 0.0f, 0.0f, 300.0f, 400.0f, false, reader);
  ASSERT_TRUE(reader->Init());
  reader->SetFocusable(true);
  Frame();
  EXPECT_TRUE(scrolled->HasDefaultFocus());
  EXPECT_FALSE(reader->HasDefaultFocus());

  ASSERT_TRUE(Request(Named("below")));
  Press(CQXKeyEvent::ArrowDown);
  EXPECT_EQ(FocusedName(), "reader");
  // Scrolled to show it, the focusable child takes the focus.
  scrolled->ScrollToVerticalFraction(1.0f);
  Frame();
  ASSERT_TRUE(Request(Named("below")));
  Press(CQXKeyEvent::ArrowDown);
  EXPECT_EQ(FocusedName(), "scrolled out");
}

}  // namespace

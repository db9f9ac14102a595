// Focus zones: one candidate from outside, the view last focused inside when focus comes back,
// and moves inside kept to the zone's own rectangle.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QxViewFocusTestSupport.h"
#include "view/focus/QxFocusZoneView.h"

namespace {

// A 400 × 300 zone at (600, 100) holding "top" and "bottom" in a column, "outlier" placed beyond
// the zone's right edge, and "left" and "right" outside the zone on either side.
class FocusZone : public qxtest::ViewFocusFixture {
 protected:
  void SetUp() override {
    ViewFocusFixture::SetUp();
    m_zone = Box<CQXFocusZoneView>("zone", 600.0f, 100.0f, 400.0f, 300.0f, false);
    m_top = Box("top", 10.0f, 10.0f, 150.0f, 80.0f, true, m_zone);
    m_bottom = Box("bottom", 10.0f, 150.0f, 150.0f, 80.0f, true, m_zone);
    Box("outlier", 450.0f, 10.0f, 100.0f, 80.0f, true, m_zone);
    m_left = Box("left", 100.0f, 250.0f, 150.0f, 80.0f);
    Box("right", 1150.0f, 110.0f, 100.0f, 80.0f);
    Frame();
    ASSERT_TRUE(Request(m_left));
  }
  std::string FocusedName() { return Focused() != nullptr ? Focused()->GetName().GetStdString() : "none"; }

  CQXFocusZoneView* m_zone = nullptr;
  CQXSceneView* m_top = nullptr;
  CQXSceneView* m_bottom = nullptr;
  CQXSceneView* m_left = nullptr;
};

TEST_F(FocusZone, FocusComingBackGoesToTheViewLastFocusedInside) {
  // First entry: the best view inside for the move.
  ASSERT_TRUE(Move(CQXFocus::Right));
  EXPECT_EQ(FocusedName(), "bottom");
  ASSERT_TRUE(Move(CQXFocus::Up));
  EXPECT_EQ(FocusedName(), "top");
  ASSERT_TRUE(Move(CQXFocus::Left));
  EXPECT_EQ(FocusedName(), "left");
  // Geometry alone would give "bottom".
  ASSERT_TRUE(Move(CQXFocus::Right));
  EXPECT_EQ(FocusedName(), "top");
}

TEST_F(FocusZone, WithTheRememberedViewGoneTheDefaultOrTheBestViewInsideTakesFocus) {
  ASSERT_TRUE(Request(m_top));
  ASSERT_TRUE(Request(m_left));
  std::unique_ptr<CQXSceneNode> gone = m_zone->RemoveChild(m_top);
  gone.reset();
  m_zone->SetDefaultFocusView(m_bottom);
  Frame();
  ASSERT_TRUE(Move(CQXFocus::Right));
  EXPECT_EQ(FocusedName(), "bottom");
}

TEST_F(FocusZone, MovesInsideStayWithinTheZonesRectangle) {
  ASSERT_TRUE(Request(m_top));
  // "outlier" is the zone's child but lies right of its rectangle: the move leaves the zone for
  // the next view outside instead.
  ASSERT_TRUE(Move(CQXFocus::Right));
  EXPECT_EQ(FocusedName(), "right");
}

}  // namespace

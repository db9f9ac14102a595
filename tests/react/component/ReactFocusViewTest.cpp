// The engine views of React views under the engine's own focus search: a decorated focus view is a
// plain target until it is made a focus container, a scroll item always is one, and a search
// inside either runs from the view that had focus, within the container's box.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "QxViewFocusTestSupport.h"
#include "component/DecoratedFocusView.h"
#include "component/ScrollItemView.h"

namespace {

using qx::react::CQXDecoratedFocusView;
using qx::react::ScrollItemView;
using qxtest::NameOf;

// A 400 × 300 candidate at (600, 100) right of "start", with "far" further right; the candidate
// itself is focusable.
class DecoratedFocusViewTest : public qxtest::ViewFocusFixture {
 protected:
  void SetUp() override {
    ViewFocusFixture::SetUp();
    m_start = Box("start", 100.0f, 150.0f, 150.0f, 80.0f);
    m_item = Box<CQXDecoratedFocusView>("item", 600.0f, 100.0f, 400.0f, 300.0f);
    Box("far", 1100.0f, 150.0f, 150.0f, 80.0f);
  }
  // Where focus goes from "start" on a move right.
  std::string MoveRightFromStart() {
    Frame();
    EXPECT_TRUE(Request(m_start));
    EXPECT_TRUE(Move(CQXFocus::Right));
    return NameOf(Focused());
  }

  CQXSceneView* m_start = nullptr;
  CQXDecoratedFocusView* m_item = nullptr;
};

TEST_F(DecoratedFocusViewTest, AViewNeverMadeAContainerIsAPlainTarget) {
  EXPECT_FALSE(m_item->IsFocusContainer());
  EXPECT_FALSE(m_item->HasDefaultFocus());
  EXPECT_EQ(MoveRightFromStart(), "item");
}

TEST_F(DecoratedFocusViewTest, AsAContainerItIsATargetOnlyWithAFocusableViewInside) {
  m_item->SetFocusContainer(true);
  EXPECT_TRUE(m_item->HasDefaultFocus());
  EXPECT_EQ(MoveRightFromStart(), "far");

  // The same move takes it once something inside can be focused (it is focusable itself, so it
  // keeps the focus).
  Box("inner", 20.0f, 20.0f, 100.0f, 80.0f, true, m_item);
  EXPECT_EQ(MoveRightFromStart(), "item");
}

TEST(ScrollItemView, IsMadeByItsQualifiedNameAndIsAlwaysAFocusContainer) {
  const CQXRuntimeTypeInfo* record = CQXRuntimeTypeInfo::FindByName("qx::react::ScrollItemView");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record, &ScrollItemView::GetClassTypeInfo());
  EXPECT_TRUE(record->IsA(&CQXSceneView::GetClassTypeInfo()));
  std::unique_ptr<CQXSceneView> view = QxCreateByName<CQXSceneView>("qx::react::ScrollItemView");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetTypedObject().typeInfo, record);
  EXPECT_TRUE(view->HasDefaultFocus());

  const CQXRuntimeTypeInfo* decorated = CQXRuntimeTypeInfo::FindByName("CQXDecoratedFocusView");
  ASSERT_NE(decorated, nullptr);
  EXPECT_TRUE(decorated->IsA(&CQXDecoratedView::GetClassTypeInfo()));
  EXPECT_NE(QxCreateByName<CQXSceneView>("CQXDecoratedFocusView"), nullptr);
}

// Both kinds of container, 400 × 300 at (600, 100), holding "a" and "b" side by side; "next"
// lies right of it.
class ReactFocusContainerTest : public qxtest::ViewFocusFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ViewFocusFixture::SetUp();
    if (std::string(GetParam()) == "ScrollItemView") {
      m_container = Box<ScrollItemView>("container", 600.0f, 100.0f, 400.0f, 300.0f, false);
    } else {
      auto* view = Box<CQXDecoratedFocusView>("container", 600.0f, 100.0f, 400.0f, 300.0f, false);
      view->SetFocusContainer(true);
      m_container = view;
    }
    m_a = Box("a", 10.0f, 10.0f, 100.0f, 80.0f, true, m_container);
    m_b = Box("b", 200.0f, 10.0f, 100.0f, 80.0f, true, m_container);
    Box("next", 1150.0f, 110.0f, 100.0f, 80.0f);
    Frame();
  }

  CQXSceneView* m_container = nullptr;
  CQXSceneView* m_a = nullptr;
  CQXSceneView* m_b = nullptr;
};

TEST_P(ReactFocusContainerTest, SearchesOnlyInsideFromTheFocusedView) {
  // The caller's region and filter do not narrow the search: every view inside is a candidate.
  const CQXFocusCandidateFilter refuseAll([](CQXSceneView*) { return false; });
  EXPECT_EQ(NameOf(m_container->FindFocusWithin(m_a, CQXFocus::Right, CQXFocusRegion(), refuseAll)), "b");
  EXPECT_EQ(NameOf(m_container->FindFocusWithin(m_b, CQXFocus::Left, CQXFocusRegion(), refuseAll)), "a");
  // The search stays inside: "next" is not among its candidates.
  EXPECT_EQ(NameOf(m_container->FindFocusWithin(m_b, CQXFocus::Right, CQXFocusRegion(), refuseAll)), "none");

  ASSERT_TRUE(Request(m_a));
  ASSERT_TRUE(Move(CQXFocus::Right));
  EXPECT_EQ(NameOf(Focused()), "b");
}

INSTANTIATE_TEST_SUITE_P(ScrollItemView, ReactFocusContainerTest, ::testing::Values("ScrollItemView"));
INSTANTIATE_TEST_SUITE_P(DecoratedFocusView, ReactFocusContainerTest, ::testing::Values("CQXDecoratedFocusView"));

}  // namespace

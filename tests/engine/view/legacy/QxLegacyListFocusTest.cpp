// Focus in the older list view under the focus engine: entering the list, moving to an item that
// is out of view (shown for the search) and revealing it, and moving round the wrap of a wrapping
// list to the last item, which stands before the first.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../QxViewFocusTestSupport.h"
#include "QxLegacyListTestSupport.h"

namespace {

using namespace qxtest::legacy;

class LegacyListFocus : public qxtest::ViewFocusFixture {
 protected:
  // A vertical list 400 × 400 at (100, 100) with count focusable items 400 × 100.
  CQXListView* MakeList(int count) {
    auto description = std::make_shared<ListTemplate>("list", 400.0f, 400.0f);
    description->children = {NodeSpec{"ListRoot"}};
    auto owned = std::make_unique<CQXListView>();
    EXPECT_TRUE(owned->BuildTree(m_manager.get(), Asset(description), 0));
    owned->SetPosition(glm::vec3(100.0f, 100.0f, 0.0f));
    EXPECT_TRUE(owned->Init());
    auto* list = static_cast<CQXListView*>(m_scene->AddChild(std::move(owned)));
    m_item = std::make_shared<ListTemplate>("item", 400.0f, 100.0f);
    m_item->focusable = true;
    for (int i = 0; i < count; ++i)
      list->AddItem(std::make_unique<Item>("item" + std::to_string(i), Asset(m_item)), false);
    return list;
  }
  // The frames of an animation of the given length, 16 ms each.
  void Run(int milliseconds) {
    m_clock.SetFixedTimeStep(16000);
    Frames(milliseconds / 16 + 2);
  }

  std::shared_ptr<ListTemplate> m_item;
};

TEST_F(LegacyListFocus, FocusEntersTheListAndRevealsAnItemOutOfView) {
  CQXSceneView* above = Box("above", 100.0f, 0.0f, 400.0f, 50.0f);
  CQXListView* list = MakeList(10);
  Frame();
  ASSERT_TRUE(Request(above));
  ASSERT_TRUE(Move(CQXFocus::Down));
  EXPECT_EQ(Focused(), list->GetItem(0)->GetView());
  EXPECT_EQ(list->GetFocusedItem(), list->GetItem(0));

  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(Move(CQXFocus::Down)) << i;
  EXPECT_EQ(Focused(), list->GetItem(3)->GetView());
  EXPECT_EQ(list->GetListRoot()->GetPosition().y, 0.0f);

  // Item 4 lies below the window: streamed, but hidden, until the search shows it.
  ASSERT_FALSE(list->GetItem(4)->IsVisible());
  ASSERT_TRUE(Move(CQXFocus::Down));
  EXPECT_EQ(Focused(), list->GetItem(4)->GetView());
  Run(300);
  EXPECT_EQ(list->GetListRoot()->GetPosition().y, -100.0f);
  EXPECT_TRUE(list->GetItem(4)->IsVisible());
  EXPECT_FALSE(list->GetItem(0)->IsVisible());
}

TEST_F(LegacyListFocus, UpFromTheFirstItemOfAWrappingListGoesRoundToTheLast) {
  CQXListView* list = MakeList(0);
  list->SetLayout(std::make_unique<CQXListLayoutGrid>(list, 1, 4, 100.0f));
  list->SetOrientation(CQXListView::Vertical, true);
  for (int i = 0; i < 10; ++i) list->AddItem(std::make_unique<Item>("item" + std::to_string(i), Asset(m_item)), false);
  ASSERT_TRUE(list->IsWrapping());
  Frame();
  ASSERT_TRUE(Request(list->GetItem(0)->GetView()));
  // Round the wrap item 9 stands just before item 0, out of view.
  ASSERT_EQ(list->GetItem(9)->GetPositionY(), -100.0f);
  ASSERT_FALSE(list->GetItem(9)->GetView()->IsVisible());
  ASSERT_TRUE(Move(CQXFocus::Up));
  EXPECT_EQ(Focused(), list->GetItem(9)->GetView());
  Run(300);
  // The list moved on by one item to show it.
  EXPECT_EQ(list->GetListRoot()->GetPosition().y, 100.0f);
  EXPECT_EQ(list->GetItem(9)->GetLayoutRecord().row, -1);
  EXPECT_EQ(list->GetItem(9)->GetPositionY() + 100.0f, 0.0f);
  EXPECT_TRUE(list->GetItem(9)->IsVisible());
  EXPECT_TRUE(list->GetItem(9)->GetView()->IsVisible());
}

}  // namespace

// Focus searches inside lists of many items, which pass over the runs of placeholders that cannot
// be chosen: the choice is the one the full search makes over every candidate, for lists of mixed
// item sizes laid out in columns and rows, moved, scaled and turned, scrolled anywhere, with
// hidden items, a focused item, clip boxes and origins of any size; and the arrow keys walk such
// a list item by item while it streams and scrolls the focused item into view.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../QxViewFocusTestSupport.h"
#include "QxListTestSupport.h"
#include "view/QxFocus.h"
#include "view/list/QxListView.h"
#include "view/list/QxStreamableView.h"

namespace {

// Items of a few templates by index, each item's view focusable.
class MixedItems final : public CQXViewAdapter {
 public:
  MixedItems(uint32_t count, std::vector<std::shared_ptr<CQXAssetViewTemplate>> templates)
      : CQXViewAdapter(std::make_shared<CQXPooledViewRecycler>()), m_count(count), m_templates(std::move(templates)) {}

  uint32_t GetItemCount() override { return m_count; }
  std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate(uint32_t index) override {
    return m_templates[(index * 7u + index / 3u) % m_templates.size()];
  }
  void PopulateItem(uint32_t index, CQXSceneView& view) override {
    view.SetName(CQXString(("item " + std::to_string(index)).c_str()));
    view.SetFocusable(true);
  }

 private:
  uint32_t m_count;
  std::vector<std::shared_ptr<CQXAssetViewTemplate>> m_templates;
};

class ListFocus : public qxtest::ViewFocusFixture {
 protected:
  // A list with a window of w × h at (x, y) in the scene, over count items of the given sizes.
  CQXListView* MakeList(const CQXPropertyMap& properties, float x, float y, float w, float h, uint32_t count,
                        const std::vector<glm::vec2>& sizes) {
    auto description = std::make_shared<qxtest::ItemTemplate>("list", w, h, "CQXListView");
    description->properties = properties;
    auto view = std::make_unique<CQXListView>();
    EXPECT_TRUE(view->BuildTree(m_manager.get(), qxtest::AssetOf(description, "list.layout"), 0));
    view->SetName("list");
    view->SetPosition(glm::vec3(x, y, 0.0f));
    EXPECT_TRUE(view->Init());
    auto* list = static_cast<CQXListView*>(m_scene->AddChild(std::move(view)));
    std::vector<std::shared_ptr<CQXAssetViewTemplate>> templates;
    for (size_t i = 0; i < sizes.size(); ++i) {
      m_items.push_back(std::make_shared<qxtest::ItemTemplate>("item" + std::to_string(i), sizes[i].x, sizes[i].y));
      templates.push_back(qxtest::AssetOf(m_items.back(), ("item" + std::to_string(i) + ".layout").c_str()));
    }
    list->SetAdapter(std::make_unique<MixedItems>(count, std::move(templates)));
    list->SetRevealDuration(0);
    Frames(2);
    return list;
  }

  // Every candidate of the list inside the clip, as the full search collects them. The collection
  // depends on neither origin nor direction, so one serves every search of a list and clip.
  static CQXFocusCandidateList AllCandidates(CQXListView* list, const CQXFocusRegion& clip) {
    CQXFocusCandidateList all;
    CQXFocus::CollectCandidates(list, all, clip, CQXFocusCandidateFilter(), nullptr);
    return all;
  }

  static std::string ItemOf(const CQXListView* list, const CQXSceneView* view) {
    if (view == nullptr) return "none";
    const auto* placeholder = dynamic_cast<const CQXStreamableView*>(view);
    return placeholder != nullptr && placeholder->GetParent() == list
               ? "item " + std::to_string(placeholder->GetItemIndex())
               : qxtest::NameOf(view);
  }

  std::vector<std::shared_ptr<qxtest::ItemTemplate>> m_items;
};

CQXFocusRegion Region(float x, float y, float w, float h) {
  return CQXFocusRegion(CQXAABB(glm::vec3(x, y, 0.0f), glm::vec3(x + w, y + h, 1.0f)));
}

TEST_F(ListFocus, PassingOverItemsChoosesWhatTheFullSearchChooses) {
  std::mt19937 random(44);
  const auto uniform = [&random](float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random);
  };
  const auto pick = [&random](uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(random); };
  int compared = 0;
  int found = 0;
  for (int round = 0; round < 24; ++round) {
    const bool column = round % 2 == 0;
    // Every other pair of rounds packs items thinner than the tolerance along the list, where the
    // choice among near items turns on their lateral scores and order.
    const bool thin = round % 4 >= 2;
    CQXPropertyMap properties{{"layout", column ? "CQXColumnLayout" : "CQXRowLayout"},
                              {"spacing", std::to_string(static_cast<int>(uniform(0.0f, thin ? 4.0f : 30.0f)))}};
    std::vector<glm::vec2> sizes;
    for (int i = 0; i < 4; ++i) {
      const float along = thin ? uniform(3.0f, 24.0f) : uniform(10.0f, 200.0f);
      const float across = uniform(10.0f, 300.0f);
      sizes.emplace_back(column ? across : along, column ? along : across);
    }
    // Mostly a few hundred items; now and then enough to put items two million units away.
    const uint32_t count = round % 12 == 5 || round % 12 == 11 ? 20000 : 64 + pick(400);
    CQXListView* list = MakeList(properties, uniform(0.0f, 200.0f), uniform(0.0f, 150.0f), column ? 500.0f : 900.0f,
                                 column ? 500.0f : 300.0f, count, sizes);
    if (round % 3 == 1) list->SetScale(glm::vec3(uniform(0.5f, 1.5f), uniform(0.5f, 1.5f), 1.0f));
    if (round % 6 == 5) list->SetRotationZ(uniform(-20.0f, 20.0f));
    for (int hidden = 0; hidden < 3; ++hidden) list->GetPlaceholder(pick(count))->Hide();
    if (column) {
      list->ScrollToVerticalFraction(uniform(0.0f, 1.0f));
    } else {
      list->ScrollToHorizontalFraction(uniform(0.0f, 1.0f));
    }
    Frames(2);
    // Focus on an item in the window, when one holds a view.
    for (uint32_t i = 0; i < count && round % 4 != 3; ++i) {
      auto* view = static_cast<CQXSceneView*>(list->GetItemView(i));
      if (view != nullptr && list->IsItemVisible(i) && pick(3) == 0 && Request(view)) break;
    }
    Frame();
    const CQXFocusRegion window(list);
    const CQXFocusCandidateList unclipped = AllCandidates(list, CQXFocusRegion());
    const CQXFocusCandidateList inWindow = AllCandidates(list, window);
    for (int search = 0; search < 40; ++search) {
      CQXFocusRegion origin;
      if (search % 2 == 0) {
        // An item's box, as when the key is pressed on it.
        origin = CQXFocusRegion(static_cast<CQXSceneView*>(list->GetPlaceholder(pick(count))));
      } else {
        origin =
            Region(uniform(-200.0f, 1400.0f), uniform(-200.0f, 900.0f), uniform(0.0f, 400.0f), uniform(0.0f, 300.0f));
      }
      const CQXFocusRegion clip = search % 5 == 4 ? window : CQXFocusRegion();
      for (int32_t direction = CQXFocus::Up; direction <= CQXFocus::Left; ++direction) {
        SCOPED_TRACE("round " + std::to_string(round) + ", search " + std::to_string(search) + ", direction " +
                     std::to_string(direction));
        // The full search's choice: the spatial search over every candidate.
        CQXSceneView* full =
            CQXFocus::FindSpatialTarget(origin, direction, search % 5 == 4 ? inWindow : unclipped).view;
        CQXSceneView* chosen = CQXFocus::FindFocusTarget(list, origin, direction, clip, CQXFocusCandidateFilter());
        ASSERT_EQ(ItemOf(list, chosen), ItemOf(list, full));
        ++compared;
        found += full != nullptr ? 1 : 0;
      }
    }
    m_manager->ClearFocus();
    m_scene->RemoveChild(list).reset();
    m_items.clear();
    Frame();
  }
  // The sweep chose something most of the time, not only "none".
  EXPECT_GT(found, compared / 2);
}

// Down and Up through a column of 500 rows: each key moves one item on, the list scrolls the item
// into its window and streams around it, and the items that leave give their views back.
TEST_F(ListFocus, ArrowKeysWalkAManyItemListItemByItem) {
  CQXListView* list = MakeList({{"layout", "CQXColumnLayout"}, {"spacing", "0"}}, 100.0f, 40.0f, 400.0f, 300.0f, 500,
                               {glm::vec2(400.0f, 100.0f)});
  ASSERT_TRUE(Request(static_cast<CQXSceneView*>(list->GetItemView(0))));
  for (int item = 1; item <= 40; ++item) {
    Press(CQXKeyEvent::ArrowDown);
    Frame();
    ASSERT_EQ(qxtest::NameOf(Focused()), "item " + std::to_string(item));
    EXPECT_EQ(list->GetFocusedItemIndex(), item);
    EXPECT_TRUE(list->IsItemVisible(static_cast<uint32_t>(item))) << item;
  }
  EXPECT_FALSE(list->IsItemStreamedIn(0));
  EXPECT_FALSE(list->IsItemStreamedIn(60));
  // A row template builds no more views than a window's worth and its neighbours.
  EXPECT_LE(m_items[0]->builds, 12);
  for (int item = 39; item >= 30; --item) {
    Press(CQXKeyEvent::ArrowUp);
    Frame();
    ASSERT_EQ(qxtest::NameOf(Focused()), "item " + std::to_string(item));
    EXPECT_TRUE(list->IsItemVisible(static_cast<uint32_t>(item))) << item;
  }
}

}  // namespace

// The older list view from a protoc-made composition (tests/fixtures/composition/comp_legacy_*):
// created by its qualified class name, its sample tile giving the items' template, and a timeline
// whose "Item0" ... "Item3" tracks RemapTimeline binds to the items' "ItemContents", counting from
// the first item in view and round the list.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../composition/QxCompositionTestSupport.h"
#include "animation/QxAbstractTimeline.h"
#include "view/legacy/QxDeprecatedListItem.h"
#include "view/legacy/QxDeprecatedListView.h"

namespace {

using qx::deprecated::CQXListItem;
using qx::deprecated::CQXListView;
using LegacyListComposition = qxtest::CompositionScene;

class Tile : public CQXListItem {
 public:
  explicit Tile(const std::shared_ptr<CQXAssetViewTemplate>& asset) { SetViewTemplate(asset); }
};

TEST_F(LegacyListComposition, RemapTimelineBindsItemTracksFromTheFirstItemInView) {
  InstallComposition("legacy_list");
  InstallComposition("legacy_tile");
  Rescan();
  std::unique_ptr<CQXSceneNode> scene = m_manager->LoadScene(CQXString("legacy_list.layout"), CQXSceneManager::None,
                                                             CQXSceneManager::Start, CQXSceneManager::Start, 0);
  ASSERT_NE(scene, nullptr);
  auto* list = QxRuntimeCast<CQXListView>(scene.get());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(m_manager->AddScene(CQXString("list"), scene, 0, false, nullptr));
  ASSERT_TRUE(m_manager->StageScene(CQXString("list")));
  ASSERT_NE(list->GetItemTemplate(), nullptr);
  EXPECT_EQ(list->GetItemTemplate()->GetName(), "legacy_tile.layout");
  EXPECT_EQ(list->GetListRoot()->GetChildCount(), 0u);

  for (int i = 0; i < 6; ++i) list->AddItem(std::make_unique<Tile>(list->GetItemTemplate()), false);
  // Item 1 becomes the first in view; item 5 (at 800) is past the streaming region and has no view.
  list->GetScrollController()->MoveBy(false, true, -200.0f, 0.0f);
  ASSERT_EQ(list->GetFirstVisibleItem(), list->GetItem(1));
  ASSERT_EQ(list->GetItem(5)->GetView(), nullptr);

  list->RemapTimeline(CQXString("Reveal"));
  list->GetTimelineGroup(CQXString("Reveal"))->SeekToPercentage(1.0f);
  const auto contentsX = [&](int index) {
    return list->GetItem(index)->GetView()->FindNode(CQXString("ItemContents"))->GetPosition().x;
  };
  for (int i = 1; i <= 4; ++i) EXPECT_FLOAT_EQ(contentsX(i), 1000.0f + static_cast<float>(i - 1)) << i;
  // Round the list: item 5 used up "Item4" without a view, and "Item5" names no track.
  EXPECT_FLOAT_EQ(contentsX(0), 10.0f);
}

}  // namespace

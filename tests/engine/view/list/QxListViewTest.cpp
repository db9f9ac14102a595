// The list view, built from a template under a scene manager and driven frame by frame: where its
// placeholders stand among the children, which items hold views as it scrolls over ten thousand
// items, the focused item that keeps its view, the item signals, the streaming region factor,
// paging by items and the list-wide timeline groups.

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QxListTestSupport.h"
#include "QxLogCapture.h"
#include "animation/QxTimelineGroup.h"
#include "scene/manager/QxFocusEngine.h"
#include "signal/event/QxInputEvent.h"
#include "view/list/QxListViewPagingStrategy.h"
#include "view/list/QxStreamableView.h"

namespace {

using qxtest::AssetOf;
using qxtest::CountedAdapter;
using qxtest::ItemTemplate;
using qxtest::LogCapture;
using qxtest::TemplateChildSpec;

// Counts its streaming passes.
class CountingList final : public CQXListView {
 public:
  void UpdateStreaming() override {
    ++passes;
    CQXListView::UpdateStreaming();
  }
  int passes = 0;
};

const CQXPropertyMap kColumn = {{"layout", "CQXColumnLayout"}, {"spacing", "0"}};

class ListViewTest : public qxtest::ListFixture {
 protected:
  // Rows of 400 × 100.
  CountedAdapter* Rows(CQXListView& list, uint32_t count, std::shared_ptr<IQXViewRecycler> recycler = nullptr) {
    m_row = std::make_shared<ItemTemplate>("row", 400.0f, 100.0f);
    auto adapter = std::make_unique<CountedAdapter>(count, AssetOf(m_row, "row.layout"), std::move(recycler));
    CountedAdapter* raw = adapter.get();
    list.SetAdapter(std::move(adapter));
    return raw;
  }
  static CQXStreamableView* Placeholder(const CQXListView& list, uint32_t index) {
    return static_cast<CQXStreamableView*>(list.GetPlaceholder(index));
  }
  static bool HasView(const CQXListView& list, uint32_t index) {
    return Placeholder(list, index)->GetStreamedNode() != nullptr;
  }
  // Scrolls the window's start to y at once and runs a frame.
  void ScrollTo(CQXListView& list, float y) {
    const float travel = list.GetController(1)->GetLength() - list.GetSize().y;
    list.ScrollToVerticalFraction(y / travel);
    Frame();
  }
  CQXFocusEngine& Engine() { return *m_manager->GetFocusEngine(); }

  std::shared_ptr<ItemTemplate> m_row;
};

// Ten thousand rows in a window of three: the items that hold views are exactly those whose
// placeholders touch the streaming region, the focused item apart; the enter and leave signals
// account for exactly the items in the window; the pool builds no more views than are ever live.
TEST_F(ListViewTest, OverTenThousandItemsOnlyTheStreamingRegionHoldsViews) {
  CQXListView* list = MakeList(400.0f, 300.0f, kColumn);
  CountedAdapter* adapter = Rows(*list, 10000, std::make_shared<CQXPooledViewRecycler>());
  std::set<unsigned int> inView;
  int entered = 0;
  int left = 0;
  list->ItemEnteredView.Connect([&](unsigned int index, CQXSceneNode* view) {
    ++entered;
    EXPECT_TRUE(inView.insert(index).second);
    EXPECT_EQ(list->GetItemView(index), view);
    EXPECT_TRUE(view->IsVisible());
  });
  list->ItemLeftView.Connect([&](unsigned int index, CQXSceneNode* view) {
    ++left;
    EXPECT_EQ(inView.erase(index), 1u);
    EXPECT_FALSE(view->IsVisible());
  });
  Frame();
  EXPECT_FLOAT_EQ(list->GetController(1)->GetLength(), 1000000.0f);
  // Window [0, 300]: rows 0 to 3 (3 touches its end); region [-150, 450]: rows 0 to 4.
  EXPECT_EQ(inView, (std::set<unsigned int>{0, 1, 2, 3}));
  EXPECT_EQ(entered, 4);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(HasView(*list, i), i < 5) << i;

  size_t mostLive = 0;
  size_t live = 0;
  const auto check = [&](const char* where) {
    SCOPED_TRACE(where);
    live = 0;
    std::set<unsigned int> visible;
    for (uint32_t i = 0; i < 10000; ++i) {
      const bool inRegion = list->IsChildInRegion(list->GetPlaceholder(i), list->GetStreamingRegionFactor());
      ASSERT_EQ(HasView(*list, i), inRegion) << "item " << i;
      live += inRegion ? 1 : 0;
      if (list->IsItemVisible(i)) visible.insert(i);
    }
    EXPECT_LE(live, 8u);
    mostLive = std::max(mostLive, live);
    EXPECT_EQ(inView, visible);
    EXPECT_EQ(static_cast<size_t>(entered - left), inView.size());
  };
  check("start");
  for (const float y : {50.0f, 1234.0f, 500000.0f, 999700.0f, 250.0f}) {
    ScrollTo(*list, y);
    check(std::to_string(y).c_str());
  }
  // An animated scroll, checked on every frame.
  list->ScrollToVerticalFraction(2000, nullptr, 0.01f);
  for (int frame = 0; frame < 10; ++frame) {
    Frame();
    check("animating");
  }
  // Views went back to the pool and came out again as they were. A pass streams in index order, so
  // scrolling back takes new views before it gives the old ones back: at most twice the live ones
  // are ever built.
  EXPECT_EQ(static_cast<size_t>(adapter->populated - adapter->released), live);
  EXPECT_GT(adapter->populated, 2 * m_row->builds);
  EXPECT_LE(static_cast<size_t>(m_row->builds), 2 * mostLive);
  // Every item leaves the window as the list lets its items go.
  list->SetAdapter(nullptr);
  EXPECT_TRUE(inView.empty());
  EXPECT_EQ(entered, left);
}

TEST_F(ListViewTest, TheFocusedItemKeepsItsViewWhereverItIsScrolled) {
  CQXListView* list = MakeList(400.0f, 300.0f, kColumn);
  Rows(*list, 10000);
  Frame();
  std::vector<std::string> focusSignals;
  list->ItemGainedFocus.Connect(
      [&](unsigned int index, CQXSceneNode*) { focusSignals.push_back("gained " + std::to_string(index)); });
  list->ItemLostFocus.Connect(
      [&](unsigned int index, CQXSceneNode*) { focusSignals.push_back("lost " + std::to_string(index)); });
  auto* focused = static_cast<CQXSceneView*>(list->GetItemView(2));
  ASSERT_NE(focused, nullptr);
  Engine().FocusChanged.Emit(focused);
  EXPECT_EQ(list->GetFocusedItemIndex(), 2);
  EXPECT_EQ(list->GetFocusedItem(), Placeholder(*list, 2));
  CQXFocusEvent focusIn(CQXEvent::FocusIn);
  focusIn.SetPhase(CQXEvent::Capture);
  Placeholder(*list, 2)->ProcessEvent(nullptr, &focusIn);
  EXPECT_EQ(focusSignals, std::vector<std::string>{"gained 2"});

  ScrollTo(*list, 900000.0f);
  EXPECT_EQ(list->GetItemView(2), focused);
  EXPECT_TRUE(focused->IsVisible()) << "the focused item is not hidden when it leaves the window";
  EXPECT_FALSE(list->IsItemVisible(2));
  EXPECT_EQ(list->GetItemIndex(focused), 2);

  // Focus elsewhere: the next streaming pass lets the item go.
  Engine().FocusChanged.Emit(nullptr);
  EXPECT_EQ(list->GetFocusedItemIndex(), -1);
  EXPECT_EQ(list->GetItemView(2), focused);
  ScrollTo(*list, 900100.0f);
  EXPECT_FALSE(list->IsItemStreamedIn(2));
  EXPECT_EQ(list->GetItemIndex(nullptr), -1);
}

// A carousel shows the content's start again after its end: the items just past the end stream in
// for the window at the start, as soon as the carousel turns on.
TEST_F(ListViewTest, ACarouselStreamsTheItemsThatWrapIntoTheRegion) {
  CQXListView* list = MakeList(400.0f, 100.0f, {{"layout", "CQXRowLayout"}, {"spacing", "0"}});
  m_row = std::make_shared<ItemTemplate>("tile", 100.0f, 100.0f);
  list->SetAdapter(std::make_unique<CountedAdapter>(12, AssetOf(m_row, "tile.layout")));
  Frame();
  // The region [-200, 600] of the content [0, 1200].
  const auto streamed = [&] {
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < 12; ++i)
      if (HasView(*list, i)) items.push_back(i);
    return items;
  };
  EXPECT_EQ(streamed(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
  list->SetHorizontalCarouselMode(CQXScrollingView::CarouselAlways);
  ASSERT_TRUE(list->IsCarouselActive(0));
  // Also [1000, 1800], a turn on, where the window's copy stands: items 9 (touching) to 11.
  EXPECT_EQ(streamed(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 9, 10, 11}));
  list->SetHorizontalCarouselMode(CQXScrollingView::CarouselNever);
  EXPECT_EQ(streamed(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(ListViewTest, PlaceholdersStandInReverseOrderAfterTheInsertionOffset) {
  struct Case {
    const char* name;
    const char* layerId;  // "decor" for the id of the child named so
    uint32_t offset;
    bool warned;
  };
  const Case cases[] = {
      {"after the last background child", nullptr, 2, false},
      {"after the child of the layer id", "decor", 3, false},
      {"negative: first, background or not", "-3", 0, false},
      {"an id no child has", "7", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // The camera rig's root comes first, then the template's children.
    CQXListView* list = MakeList<CQXListView>(
        400.0f, 300.0f, kColumn, {{"back", {{"background", "true"}}, true}, {"decor", {}}}, [&](CQXListView& l) {
          if (c.layerId == nullptr) return;
          const std::string id = std::string(c.layerId) == "decor"
                                     ? std::to_string(l.FindChildByName("decor")->GetUniqueNumber())
                                     : c.layerId;
          l.SetProperty("insert-after-layer-id", CQXString(id.c_str()));
        });
    EXPECT_EQ(list->GetInsertionOffset(), static_cast<int32_t>(c.offset));
    EXPECT_EQ(
        log.Contains(
            "Could not locate child with ID 7 in children list. Streamed items may get inserted at the " "wrong position in the children list."),
        c.warned);
    const size_t before = list->GetChildCount();
    CountedAdapter* adapter = Rows(*list, 3);
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_EQ(list->GetPlaceholder(i), list->GetChild(static_cast<int32_t>(c.offset + 2 - i)));
    EXPECT_EQ(list->GetChildCount(), before + 3);

    // A new item 0 stands after the old one, which becomes item 1.
    CQXSceneNode* old = list->GetPlaceholder(0);
    ++adapter->count;
    adapter->ItemInserted.Emit(0);
    EXPECT_EQ(list->GetPlaceholder(1), old);
    EXPECT_EQ(list->IndexOfChild(list->GetPlaceholder(0)), list->IndexOfChild(old) + 1);
    EXPECT_EQ(Placeholder(*list, 1)->GetItemIndex(), 1);
  }
}

TEST_F(ListViewTest, TheStreamingRegionFactorIsNeverBelowOne) {
  LogCapture log;
  auto* list = MakeList<CountingList>(400.0f, 300.0f, kColumn);
  Rows(*list, 20);
  Frame();
  const int passes = list->passes;
  list->SetStreamingRegionFactor(2.0f);
  EXPECT_EQ(list->passes, passes) << "the factor it has";
  list->SetStreamingRegionFactor(0.5f);
  EXPECT_EQ(
      log.Count(
          "The provided streaming region factor, 0.500000, is smaller than 1.0. A streaming region factor " "of 1.0 will be assigned instead."),
      1u);
  EXPECT_FLOAT_EQ(list->GetStreamingRegionFactor(), 1.0f);
  EXPECT_EQ(list->passes, passes + 1);
  // The window [0, 300]: row 3 only touches its end and is streamed in; row 4 is not.
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(HasView(*list, i), i < 4) << i;
}

TEST_F(ListViewTest, MistakesAndLeftoversAreReported) {
  LogCapture log;
  auto placeholderTemplate = std::make_shared<ItemTemplate>("ghost", 10.0f, 10.0f);
  CQXListView* list =
      MakeList(400.0f, 300.0f, {{"item-width-mode", "fixed"}, {"item-height-mode", "fixed"}},
               {{"ghost", {{"placeholder", "true"}}, false, AssetOf(placeholderTemplate, "ghost.layout")},
                {"shadow", {{"placeholder", "enabled"}}},
                {"plain", {{"placeholder", "false"}}}});
  EXPECT_EQ(
      log.Count(
          "A placeholder child with name 'ghost' has been found in this list view. This likely means that " "the list 'list' has been exported with an out-of-date Qorvex Engine Plug-in."),
      1u);
  EXPECT_EQ(log.Count("has been found in this list view"), 1u);
  ASSERT_EQ(list->GetPlaceholderTemplates().size(), 1u);
  EXPECT_STREQ(list->GetPlaceholderTemplates()[0]->GetName().GetCString(), "ghost.layout");
  EXPECT_TRUE(log.Contains(
      "Property 'item-width-mode' is no longer supported. Users should configure placeholder " "layers instead."));
  EXPECT_TRUE(log.Contains(
      "Property 'item-height-mode' is no longer supported. Users should configure placeholder " "layers instead."));
  // Without an adapter there is nothing to remove.
  const size_t children = list->GetChildCount();
  list->SetAdapter(nullptr);
  EXPECT_EQ(list->GetChildCount(), children);
  EXPECT_FALSE(list->ScrollToItem(0, 0, 0, 0, nullptr));

  Rows(*list, 5);
  EXPECT_FALSE(list->IsItemVisible(5));
  EXPECT_TRUE(log.Contains("Attempted to check visibility for an out-of-range item at index [5]."));
  EXPECT_TRUE(list->ScrollToItem(4, 0, 0, 0, nullptr));
}

TEST_F(ListViewTest, AnItemsPerPageStrategyPagesByTheCurrentItem) {
  CQXListView* list = MakeList(400.0f, 300.0f, kColumn);
  list->SetVerticalPagingStrategy(std::make_unique<CQXItemsPerPagePagingStrategy>(3));
  auto* strategy = static_cast<CQXItemsPerPagePagingStrategy*>(list->GetPagingStrategy(1));
  Rows(*list, 0);
  Frame();
  EXPECT_EQ(strategy->GetCurrentItem(), -1);
  EXPECT_EQ(strategy->GetCurrentPage(), 0u);
  EXPECT_EQ(strategy->GetPageCount(), 0u);

  std::vector<std::string> signals;
  list->VerticalPageChanged.Connect([&](unsigned int from, unsigned int to) {
    signals.push_back("page " + std::to_string(from) + " " + std::to_string(to));
  });
  list->VerticalPageCountChanged.Connect([&](unsigned int from, unsigned int to) {
    signals.push_back("count " + std::to_string(from) + " " + std::to_string(to));
  });
  Rows(*list, 10);
  Frame();
  EXPECT_EQ(strategy->GetCurrentItem(), 0);
  EXPECT_EQ(strategy->GetPageCount(), 4u);
  // Without a magnet line, the visible item whose start lies nearest the window's start: row 7.
  ScrollTo(*list, 690.0f);
  EXPECT_EQ(strategy->GetCurrentItem(), 7);
  // The focused item wins.
  Engine().FocusChanged.Emit(static_cast<CQXSceneView*>(list->GetItemView(5)));
  EXPECT_EQ(strategy->GetCurrentItem(), 5);
  EXPECT_EQ(signals, (std::vector<std::string>{"count 0 4", "page 0 2", "page 2 1"}));
}

TEST_F(ListViewTest, ItemsAreLaidOutAtTheSizeOfTheirViews) {
  // The adapter sizes placeholders at 100, the views are 150 high.
  struct TallAdapter final : CountedAdapter {
    using CountedAdapter::CountedAdapter;
    glm::vec3 GetItemSize(uint32_t) override { return glm::vec3(400.0f, 100.0f, 0.1f); }
  };
  CQXListView* list = MakeList(400.0f, 300.0f, kColumn);
  m_row = std::make_shared<ItemTemplate>("row", 400.0f, 150.0f);
  list->SetAdapter(std::make_unique<TallAdapter>(20, AssetOf(m_row, "row.layout")));
  Frame(2);
  ASSERT_TRUE(HasView(*list, 0));
  EXPECT_FLOAT_EQ(Placeholder(*list, 0)->GetSize().y, 150.0f);
  EXPECT_FLOAT_EQ(Placeholder(*list, 1)->GetPosition().y, 150.0f);
  // Items not streamed in keep the adapter's size.
  EXPECT_FALSE(HasView(*list, 19));
  EXPECT_FLOAT_EQ(Placeholder(*list, 19)->GetSize().y, 100.0f);
}

// A list-wide group of a marker takes the items' timelines as they stream in and lets them go as
// they stream out, also when the pool hands the same views out again.
TEST_F(ListViewTest, ListWideTimelineGroupsFollowTheStreamedItems) {
  CQXListView* list = MakeList(400.0f, 300.0f, kColumn);
  m_row = std::make_shared<ItemTemplate>("row", 400.0f, 100.0f);
  m_row->store = qxtest::MarkerStore({{"Highlight", {}}});
  list->SetAdapter(
      std::make_unique<CountedAdapter>(200, AssetOf(m_row, "row.layout"), std::make_shared<CQXPooledViewRecycler>()));
  Frame();
  auto* group = dynamic_cast<CQXTimelineGroup*>(list->GetTimeline("Highlight", CQXSceneView::Recursive));
  ASSERT_NE(group, nullptr);
  const auto live = [&] {
    size_t count = 0;
    for (uint32_t i = 0; i < 200; ++i) count += HasView(*list, i) ? 1 : 0;
    return count;
  };
  EXPECT_GT(live(), 0u);
  EXPECT_EQ(group->GetChildTimelines().size(), live());
  for (const float y : {120.0f, 5000.0f, 60.0f, 19700.0f}) {
    ScrollTo(*list, y);
    EXPECT_EQ(group->GetChildTimelines().size(), live()) << y;
  }
}

}  // namespace

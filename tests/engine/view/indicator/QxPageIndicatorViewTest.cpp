// The page indicator: its page item template from the "PageItem" child, page counts reported to
// the list item by item, and the current page highlighted through its item's "Highlight" timeline
// on a fixed-step clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../QxWidgetTestSupport.h"
#include "view/indicator/QxPageIndicatorView.h"

namespace {

using qxtest::LogCapture;
using qxtest::StoreBuilder;
using qxtest::WidgetChild;
using Keys = std::vector<std::pair<uint32_t, CQXVariant>>;

// Builds an indicator in its own scene, changes its page count and current page, then reads back
// what the adapter reported and how opaque each dot is. MakeIndicator decides what the PageItem
// child is, applies a preset template if one is given, runs Init and stages the widget. The tests
// look at dots after Advance, which gives the list a frame to stream them in. Adapter signals
// append to reports, so a test that checks a second change clears it first or counts on from the
// earlier entries.
class PageIndicatorViewTest : public qxtest::WidgetFixture {
 protected:
  // A dot of 20 × 20 whose "Highlight" raises its opacity from 0.25 to 1 over 100 ms.
  std::shared_ptr<CQXAssetViewTemplate> DotTemplate() {
    auto description = Widget(20.0f, 20.0f);
    // A dot at rest reads 0.25 and one whose Highlight has run to its end reads 1. Both are exact
    // in binary, which lets the tests compare whole vectors of opacities with plain equality.
    description->store =
        StoreBuilder()
            .Track(CQXTimelineTrack::Opacity, "self", Keys{{0, CQXVariant(0.25f)}, {100, CQXVariant(1.0f)}})
            .Marker("Highlight", 0, 100)
            .Build();
    auto asset = std::make_shared<CQXAssetViewTemplate>();
    asset->SetTemplate(description);
    return asset;
  }
  // A 300 × 20 indicator, staged; its "PageItem" child is a dot view, a plain node, or absent.
  enum PageItem { DotView, PlainNode, Absent };
  CQXPageIndicatorView* MakeIndicator(PageItem pageItem,
                                      const std::shared_ptr<CQXAssetViewTemplate>& preset = nullptr) {
    auto description = Widget(300.0f, 20.0f);
    if (pageItem == DotView) {
      // The child is built from m_dot itself, so a test can tell by pointer that the indicator
      // took its template from this child.
      description->children = {WidgetChild{"PageItem", {}, {}, [this](CQXSceneManager* manager) {
                                             auto view = std::make_unique<CQXSceneView>();
                                             view->BuildTree(manager, m_dot, 0);
                                             return std::unique_ptr<CQXSceneNode>(std::move(view));
                                           }}};
    } else if (pageItem == PlainNode) {
      description->children = {WidgetChild{"PageItem", {}, {}, {}}};
    }
    std::unique_ptr<CQXPageIndicatorView> indicator = BuildWidget<CQXPageIndicatorView>(description, "pages");
    // The preset goes in before Init so that the indicator already has a template when it comes to
    // the PageItem child.
    if (preset != nullptr) indicator->SetPageItemTemplate(preset);
    EXPECT_TRUE(indicator->Init());
    CQXPageIndicatorView* raw = indicator.get();
    // The scene takes ownership here, hence the raw pointer kept for the test. The counter gives
    // each indicator a scene name of its own, since one test stages three: scene0, scene1 and
    // scene2.
    Stage(std::move(indicator), ("scene" + std::to_string(m_scenes++)).c_str());
    raw->GetAdapter()->ItemInserted.Connect(
        [this](unsigned int index) { reports.push_back("+" + std::to_string(index)); });
    raw->GetAdapter()->ItemRemoved.Connect(
        [this](unsigned int index) { reports.push_back("-" + std::to_string(index)); });
    return raw;
  }
  std::vector<float> Opacities(CQXPageIndicatorView& indicator) {
    std::vector<float> values;
    for (int32_t i = 0; i < indicator.GetPageCount(); ++i) {
      CQXSceneNode* item = indicator.GetItemView(static_cast<uint32_t>(i));
      // A page without a streamed item gives -1, which no dot's opacity can equal, so a missing
      // dot fails the comparison instead of passing as a dim one.
      values.push_back(item != nullptr ? item->GetOpacity() : -1.0f);
    }
    return values;
  }

  std::shared_ptr<CQXAssetViewTemplate> m_dot = DotTemplate();
  int m_scenes = 0;
  std::vector<std::string> reports;
};

TEST_F(PageIndicatorViewTest, ReportsAddedPagesUpwardsAndRemovedPagesDownwards) {
  CQXPageIndicatorView* indicator = MakeIndicator(DotView);
  EXPECT_EQ(indicator->GetPageItemTemplate(), m_dot);
  // The child serves only as the source of the template: after Init it can no longer be found in
  // the indicator's tree.
  EXPECT_EQ(indicator->FindNode("PageItem"), nullptr);
  EXPECT_FALSE(indicator->IsFocusable());
  EXPECT_EQ(indicator->GetCurrentPage(), -1);

  indicator->SetPageCount(3);
  // Going from 3 to 5 reports just the difference, +3 and +4; the three pages already there are
  // not inserted again.
  indicator->SetPageCount(5);
  EXPECT_EQ(reports, (std::vector<std::string>{"+0", "+1", "+2", "+3", "+4"}));
  Advance(10);
  // Five dots in a row (the row's spacing of 10 between them), each streamed in.
  for (uint32_t i = 0; i < 5; ++i) ASSERT_NE(indicator->GetItemView(i), nullptr) << i;
  EXPECT_FLOAT_EQ(
      indicator->GetItemView(1)->GetParent()->GetPosition().x - indicator->GetItemView(0)->GetParent()->GetPosition().x,
      30.0f);

  reports.clear();
  indicator->SetPageCount(2);
  // Pages go from the end, so each reported index is the last one at that moment: 4, then 3, then
  // 2.
  EXPECT_EQ(reports, (std::vector<std::string>{"-4", "-3", "-2"}));
  Advance(10);
  // The list streamed the removed dots out.
  EXPECT_NE(indicator->GetItemView(1), nullptr);
  for (uint32_t i = 2; i < 5; ++i) EXPECT_EQ(indicator->GetItemView(i), nullptr) << i;
  // Setting the same count again must report nothing, so the three removals from before remain the
  // only entries.
  indicator->SetPageCount(2);
  EXPECT_EQ(reports.size(), 3u);
  EXPECT_EQ(indicator->GetPageCount(), 2);
}

TEST_F(PageIndicatorViewTest, HighlightsTheCurrentPageOnly) {
  CQXPageIndicatorView* indicator = MakeIndicator(DotView);
  indicator->SetPageCount(3);
  Advance(10);
  EXPECT_EQ(Opacities(*indicator), (std::vector<float>{0.25f, 0.25f, 0.25f}));
  indicator->SetCurrentPage(1);
  // Ten steps of 10 ms make up the 100 ms of Highlight, just enough for the dot to reach full
  // opacity.
  Advance(10, 10);
  EXPECT_EQ(Opacities(*indicator), (std::vector<float>{0.25f, 1.0f, 0.25f}));
  indicator->SetCurrentPage(2);
  // Within the same 100 ms the old dot fades from 1 back to 0.25 while the new one rises, so both
  // have settled when read.
  Advance(10, 10);
  EXPECT_EQ(Opacities(*indicator), (std::vector<float>{0.25f, 0.25f, 1.0f}));
  // The same page again plays nothing.
  indicator->SetCurrentPage(2);
  auto* current = static_cast<CQXSceneView*>(indicator->GetItemView(2));
  // This is checked before the clock moves, because a replay would already count as running here.
  EXPECT_FALSE(current->GetTimeline("Highlight", CQXSceneView::Auto)->IsRunning());
  Advance(10);
  EXPECT_EQ(Opacities(*indicator), (std::vector<float>{0.25f, 0.25f, 1.0f}));
  // A page beyond the dots lights none, until the dots reach it.
  indicator->SetCurrentPage(4);
  Advance(10, 10);
  EXPECT_EQ(Opacities(*indicator), (std::vector<float>{0.25f, 0.25f, 0.25f}));
  // The indicator keeps page 4 although only dots 0 to 2 exist, so growing to five pages lights
  // the new last dot without another SetCurrentPage.
  indicator->SetPageCount(5);
  Advance(10, 10);
  EXPECT_EQ(Opacities(*indicator), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f, 1.0f}));
}

TEST_F(PageIndicatorViewTest, TakesItsTemplateFromPageItemUnlessOneIsSet) {
  {
    // Each case has a LogCapture of its own, so a message from one case cannot satisfy the check
    // of another.
    LogCapture log;
    MakeIndicator(Absent);
    EXPECT_TRUE(qxtest::Logged(
        log, "CQXPageIndicatorView", CQXLogSeverity::Warning,
        "Missing template node 'PageItem'. The template must be set by calling " "CQXPageIndicatorView::SetPageItemTemplate."));
  }
  {
    LogCapture log;
    // A second call makes a separate template object, so the pointer comparison below tells the
    // preset from the child's m_dot.
    std::shared_ptr<CQXAssetViewTemplate> preset = DotTemplate();
    CQXPageIndicatorView* indicator = MakeIndicator(DotView, preset);
    EXPECT_EQ(indicator->GetPageItemTemplate(), preset);
    EXPECT_TRUE(
        qxtest::Logged(
            log, "CQXPageIndicatorView", CQXLogSeverity::Warning,
            "Template node 'PageItem' was included, but the page item template is already set. " "The page item template will remain the manually specified template, and not that of " "the 'PageItem' node."));
  }
  {
    LogCapture log;
    CQXPageIndicatorView* indicator = MakeIndicator(PlainNode);
    // The plain node has the right name but the wrong type, so the lookup logs an error and leaves
    // the template null. Init still succeeds, as MakeIndicator expects.
    EXPECT_EQ(indicator->GetPageItemTemplate(), nullptr);
    EXPECT_TRUE(qxtest::Logged(
        log, "CQXSceneNode", CQXLogSeverity::Error,
        "Node found by the name \"PageItem\" but failed to be dynamically cast to " "\"CQXSceneView\"."));
    // Without a template it has pages but builds no dots.
    indicator->SetPageCount(2);
    Advance(10);
    EXPECT_EQ(indicator->GetItemView(0), nullptr);
  }
}

}  // namespace

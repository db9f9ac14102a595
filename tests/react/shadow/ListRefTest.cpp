// "ListRef" references under a composition holding a list ("react_list_refs", whose "Shelf" is the
// 600 × 200 list of "react_list_shelf" with a vertical begin magnet at 120.7): binding with the
// list's settings as the starting props, the per-update layout of the reference's own flexbox
// tree, a name that finds no list, and a reference reordered among its siblings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "ScrollViewTestSupport.h"
#include "component/YogaNode.h"
#include "dynamic/QxDynJson.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowListRef.h"
#include "shadow/ShadowViewRef.h"

namespace qxtest {
namespace listreftest {

using qx::dyn::Value;
using qx::react::ShadowComposition;
using qx::react::ShadowListRef;
using qx::react::ShadowScrollContentData;
using qx::react::ShadowView;
using Lines = std::vector<std::string>;

class ListRefTest : public ScrollViewScene {
 protected:
  void SetUp() override {
    ScrollViewScene::SetUp();
    InstallComposition("react_list_shelf");
    InstallComposition("react_list_refs");
  }
  // The composition, staged under the root and laid out.
  ShadowComposition* MakeStagedComposition() {
    auto* composition = Make<ShadowComposition>(
        "Composition", Value::makeObject({{"source", "react_list_refs"}, {"width", 640.0}, {"height", 360.0}}));
    root->AddChild(composition);
    LayOut();
    return composition;
  }
  // A reference named name whose content holds count items of 100 × 50; both listen to
  // "onLayout".
  ShadowListRef* MakeListRef(const std::string& name, int count) {
    auto* reference = Make<ShadowListRef>("ListRef", Value::makeObject({{"name", name}, {"onLayout", true}}));
    content = Make<ShadowScrollContentData>("RCTScrollContentView", Value::makeObject({{"onLayout", true}}));
    reference->AddChild(content);
    for (int i = 0; i < count; ++i) {
      content->AddChild(MakeView(Value::makeObject({{"width", 100.0}, {"height", 50.0}})));
    }
    return reference;
  }
  // The content's "onLayout" reports taken so far.
  Lines ContentLayouts() {
    Lines layouts;
    const std::string prefix = std::to_string(content->GetTag()) + " onLayout ";
    for (const std::string& event : bridge.TakeEvents()) {
      if (event.rfind(prefix, 0) == 0) layouts.push_back(event.substr(prefix.size()));
    }
    return layouts;
  }
};

TEST_F(ListRefTest, BindsToTheListByNameStartingFromTheListsOwnScrollSettings) {
  ShadowComposition* composition = MakeComposition("react_list_refs");
  ShadowListRef* shelf = MakeListRef("Shelf", 3);
  EXPECT_EQ(bridge.subscribers, std::vector<qx::react::IBridge::UpdateSubscriber*>{shelf});
  composition->AddChild(shelf);
  CQXListView* list = shelf->GetCounterpart();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetName().GetStdString(), "Shelf");
  EXPECT_EQ(shelf->GetController().GetCounterpart(), list);
  EXPECT_EQ(shelf->GetController().GetScrollContent(), content);
  EXPECT_EQ(list->GetItemCount(), 3u);
  // The magnet's offset comes back truncated and is applied so: snapping keeps its kind.
  EXPECT_EQ(qx::dyn::toJson(shelf->GetDecoratedViewProps()),
            R"({"horizontal":false,"snapToAlignment":"start","snapToInterval":120,"scrollEnabled":true})");
  EXPECT_EQ(list->GetVerticalMagnet().kind, CQXScrollingView::Magnets::Begin);
  EXPECT_EQ(list->GetVerticalMagnet().beginOffset, 120.0f);

  // Props after binding reach the list.
  shelf->UpdateProps(Value::makeObject({{"horizontal", true}}));
  EXPECT_TRUE(list->IsHorizontalScrollEnabled());
  EXPECT_EQ(list->GetHorizontalMagnet().kind, CQXScrollingView::Magnets::Begin);
  EXPECT_EQ(qx::dyn::toJson(shelf->GetDecoratedViewProps()),
            R"({"horizontal":true,"snapToAlignment":"start","snapToInterval":120,"scrollEnabled":true})");
}

TEST_F(ListRefTest, ANameThatFindsNoListLeavesTheReferenceUnbound) {
  ShadowComposition* composition = MakeComposition("react_list_refs");
  LogCapture log;
  ShadowListRef* panel = MakeListRef("Panel", 1);
  composition->AddChild(panel);
  EXPECT_EQ(panel->GetCounterpart(), nullptr);
  EXPECT_EQ(panel->GetController().GetCounterpart(), nullptr);
  EXPECT_TRUE(log.Contains(R"(Node found by the name "Panel" but failed to be dynamically cast to "CQXListView".)"));
}

TEST_F(ListRefTest, TheTreeIsLaidOutInTheListsSizeAtBindingAndAtTheFirstUpdateAfterAChange) {
  ShadowComposition* composition = MakeComposition("react_list_refs");
  ShadowListRef* shelf = MakeListRef("Shelf", 2);
  bridge.TakeEvents();
  composition->AddChild(shelf);
  EXPECT_EQ(shelf->GetYogaNode()->GetLayoutSize(), glm::vec2(600.0f, 200.0f));
  EXPECT_EQ(content->GetViewportSize(), glm::vec2(600.0f, 200.0f));
  const Lines events = bridge.TakeEvents();
  const std::string tag = std::to_string(shelf->GetTag());
  EXPECT_NE(
      std::find(events.begin(), events.end(), tag + R"( onLayout {"layout":{"x":0,"y":0,"width":600,"height":200}})"),
      events.end());
  EXPECT_NE(std::find(events.begin(), events.end(),
                      std::to_string(content->GetTag()) + R"( onLayout {"layout":{"width":100,"height":100}})"),
            events.end());

  // A clean tree is not laid out again.
  bridge.RunUpdateSubscribers();
  EXPECT_TRUE(bridge.TakeEvents().empty());

  content->AddChild(MakeView(Value::makeObject({{"width", 120.0}, {"height", 50.0}})));
  bridge.TakeEvents();
  EXPECT_TRUE(shelf->GetYogaNode()->IsDirty());
  bridge.RunUpdateSubscribers();
  EXPECT_EQ(ContentLayouts(), Lines{R"({"layout":{"width":120,"height":150}})"});
  EXPECT_EQ(shelf->GetCounterpart()->GetItemCount(), 3u);

  // Without its content the reference is no longer called.
  shelf->RemoveChild(0);
  EXPECT_TRUE(bridge.subscribers.empty());
  EXPECT_EQ(shelf->GetController().GetScrollContent(), nullptr);
  EXPECT_EQ(shelf->GetCounterpart()->GetItemCount(), 0u);
  EXPECT_EQ(shelf->GetYogaNode()->GetChildCount(), 0u);
}

TEST_F(ListRefTest, AReferenceReorderedAmongItsSiblingsHoldsItsContentOnce) {
  ShadowComposition* composition = MakeStagedComposition();
  auto* panel = Make<qx::react::ShadowViewRef>("ViewRef", Value::makeObject({{"name", "Panel"}}));
  ShadowListRef* shelf = MakeListRef("Shelf", 12);
  composition->AddChild(panel);
  composition->AddChild(shelf);
  CQXListView* list = shelf->GetCounterpart();
  ASSERT_NE(list, nullptr);

  // Moving the reference takes it out of the composition and puts it back: it unbinds and binds
  // again, handing its content to the list anew.
  composition->ReorderChild(1, 0);
  EXPECT_EQ(composition->GetChildAt(0), shelf);
  EXPECT_EQ(shelf->GetCounterpart(), list);
  ASSERT_EQ(shelf->GetYogaNode()->GetChildCount(), 1u);
  EXPECT_EQ(shelf->GetYogaNode()->GetChild(0), content->GetYogaNode());
  EXPECT_EQ(list->GetItemCount(), 12u);

  EXPECT_EQ(content->GetContentSize(), glm::vec2(100.0f, 600.0f));
  Frames(2, 16);
  EXPECT_TRUE(list->IsItemVisible(0));
  shelf->ScrollToEnd(false);
  Frames(2, 16);
  EXPECT_TRUE(list->IsItemVisible(11));
  EXPECT_FALSE(list->IsItemVisible(0));
}

}  // namespace listreftest
}  // namespace qxtest

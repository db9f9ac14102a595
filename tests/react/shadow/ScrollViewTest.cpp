// "RCTScrollView" and "RCTScrollContentView" in a staged scene: the content node as the list's
// adapter (items, sizes, spacers, misuse), its content size report, the scroll view's child rule,
// and two hundred items streamed through the list and scrolled to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "ScrollViewTestSupport.h"
#include "component/YogaNode.h"
#include "dynamic/QxDynJson.h"
#include "gpu/QxAABB.h"
#include "uimanager/UIManagerModule.h"
#include "view/list/QxStreamableView.h"

namespace qxtest {
namespace scrollviewtest {

using qx::dyn::Value;
using qx::react::ShadowScrollContentData;
using qx::react::ShadowScrollView;
using qx::react::ShadowView;
using Lines = std::vector<std::string>;

class ScrollViewTest : public ScrollViewScene {
 protected:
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

TEST(ScrollViewConfiguration, DescribesBothKindsToJavaScript) {
  qx::react::UIManagerModule::ViewModuleRegistry registry;
  registry.AddViewModule<ShadowScrollView>("RCTScrollView");
  registry.AddViewModule<ShadowScrollContentData>("RCTScrollContentView");
  const Value& scroll = registry.GetViewConfigurations().at("RCTScrollView");
  const Value& content = registry.GetViewConfigurations().at("RCTScrollContentView");
  EXPECT_EQ(qx::dyn::toJson(scroll["Manager"]), R"("ScrollViewManager")");
  EXPECT_EQ(qx::dyn::toJson(content["Manager"]), R"("EmptyManager")");
  EXPECT_EQ(
      qx::dyn::toJson(scroll["NativeProps"]),
      R"({"horizontal":"boolean","scrollEnabled":"boolean","scrollEventThrottle":"int64","testID":"string",)" R"("snapToAlignment":"string","snapToInterval":"number"})");
  ShadowScrollView node;
  EXPECT_EQ(qx::dyn::toJson(node.GetDefaultProps()),
            R"({"horizontal":false,"scrollEnabled":true,"scrollEventThrottle":0})");
  for (const char* name : {"onLayout", "topScroll", "topScrollBeginDrag", "topScrollEndDrag", "topMomentumScrollBegin",
                           "topMomentumScrollEnd"}) {
    EXPECT_EQ(std::count(node.GetDirectEvents().begin(), node.GetDirectEvents().end(), name), 1) << name;
  }
  // The scroll view is a scroll view to the scroll view manager.
  const CQXTypedObject pair = node.GetRuntimeTypePair();
  EXPECT_EQ(pair.typeInfo->Cast(&qx::react::IScrollView::GetClassTypeInfo(), pair.object),
            static_cast<qx::react::IScrollView*>(&node));
}

TEST_F(ScrollViewTest, TheContentReportsItsSizeAlongAndAcrossTheAxisOnceEachTimeItChanges) {
  ShadowScrollView* scrollView = MakeScrollView();
  // Without a handler nothing is sent.
  AddItem(10.0f, 10.0f);
  LayOut();
  EXPECT_TRUE(ContentLayouts().empty());
  content->RemoveChild(0);
  content->UpdateProps(Value::makeObject({{"onLayout", true}}));
  AddItem(300.0f, 100.0f);
  AddItem(200.0f, 50.0f);
  LayOut();
  EXPECT_EQ(ContentLayouts(), Lines{R"({"layout":{"width":300,"height":150}})"});
  scrollView->GetYogaNode()->MarkDirty();
  root->GetYogaNode()->GetYGNode()->MarkDirty();
  LayOut();
  content->UpdateContentSize();
  EXPECT_TRUE(ContentLayouts().empty());

  // Without items a horizontal content is as high as the viewport and has no width.
  ShadowScrollContentData empty;
  empty.SetHorizontal(true);
  empty.SetViewportSize(640.0f, 360.0f);
  empty.UpdateContentSize();
  EXPECT_EQ(empty.GetContentSize(), glm::vec2(0.0f, 360.0f));
  EXPECT_EQ(empty.GetYogaNode()->GetYGNode()->GetFlexDirection(), EQXFlexDirection::Row);
}

// A batch of inserts into a shown content costs one layout, not one per item, and the list still
// hears of every item in order with its laid-out size; a removal or a new list in between keeps
// the list's items those of the content.
TEST_F(ScrollViewTest, ABatchOfInsertsIsLaidOutOnceAndEachItemIsAnnouncedWithItsSize) {
  ShadowScrollView* scrollView = MakeScrollView();
  LayOut();
  CQXSignalHandler receiver;
  int layouts = 0;
  Lines announced;
  content->GetYogaNode()->SubtreeLayoutApplied.Connect(receiver, [&](const qx::react::YogaNode*) { ++layouts; });
  content->ItemInserted.Connect(receiver, [&](unsigned int index) {
    announced.push_back(std::to_string(index) + ":" + std::to_string(static_cast<int>(content->GetItemSize(index).y)));
  });
  for (float height : {10.0f, 20.0f, 30.0f}) AddItem(100.0f, height);
  content->InsertChildAt(MakeView(Value::makeObject({{"width", 100.0}, {"height", 40.0}})), 1);
  EXPECT_TRUE(announced.empty());
  LayOut();
  EXPECT_EQ(layouts, 1);
  EXPECT_EQ(announced, (Lines{"0:10", "1:40", "2:20", "3:30"}));
  EXPECT_EQ(scrollView->GetListView()->GetItemCount(), 4u);

  // A removal in the same batch: the insert before it is announced first, laid out.
  announced.clear();
  AddItem(100.0f, 50.0f);
  content->RemoveChild(0);
  EXPECT_EQ(announced, Lines{"4:50"});
  EXPECT_EQ(scrollView->GetListView()->GetItemCount(), 4u);

  // The content moves to another scroll view before its waiting item is announced: the new list
  // takes every item once.
  announced.clear();
  AddItem(100.0f, 60.0f);
  scrollView->RemoveChild(0);
  ShadowScrollView* other = Make<ShadowScrollView>("RCTScrollView");
  other->UpdateProps(other->GetDefaultProps());
  root->AddChild(other);
  other->AddChild(content);
  LayOut();
  EXPECT_TRUE(announced.empty());
  EXPECT_EQ(other->GetListView()->GetItemCount(), 5u);
  EXPECT_EQ(scrollView->GetListView()->GetItemCount(), 0u);
}

TEST_F(ScrollViewTest, ItemsAreShadowViewsAnnouncedToTheListAndMisuseChangesNothing) {
  ShadowScrollView* scrollView = MakeScrollView();
  CQXListView* list = scrollView->GetListView();
  ASSERT_NE(list, nullptr);
  ShadowView* first = AddItem(100.0f, 100.0f);
  ShadowView* last = MakeView(Value::makeObject({{"width", 100.0}, {"height", 100.0}}));
  content->InsertChildAt(last, 1);  // the count itself appends
  EXPECT_EQ(content->GetChildAt(1), last);
  LayOut();
  EXPECT_EQ(list->GetItemCount(), 2u);

  LogCapture log;
  ShadowView* stray = MakeView();
  qx::react::ReactComponent plain;
  struct Case {
    qx::react::ReactComponent* child;
    size_t index;
    const char* message;
  };
  for (const Case& c : {Case{stray, 3, "Assertion failed: Insertion index is out of range!"},
                        Case{nullptr, 0, "Assertion failed: Child must not be null!"},
                        Case{&plain, 0, "Assertion failed: Child must be a shadow view!"}}) {
    log.Clear();
    content->InsertChildAt(c.child, c.index);
    EXPECT_TRUE(log.Contains(c.message)) << c.message;
    EXPECT_EQ(content->GetChildCount(), 2u);
    EXPECT_EQ(list->GetItemCount(), 2u);
  }
  log.Clear();
  EXPECT_EQ(content->RemoveChildAt(2), nullptr);
  EXPECT_TRUE(log.Contains("Assertion failed: Removal index is out of range!"));
  EXPECT_EQ(content->GetItemSize(2), glm::vec3(0.0f));
  EXPECT_EQ(content->BuildItem(2, nullptr), nullptr);
  EXPECT_EQ(log.Count("Node index out of range!"), 2u);
  content->ReleaseItem(0, nullptr);
  EXPECT_TRUE(log.Contains("Assertion failed: Node shouldn't be null!"));

  // Removing an item takes it out of the list and the flexbox node.
  content->RemoveChild(0);
  EXPECT_EQ(list->GetItemCount(), 1u);
  EXPECT_EQ(content->GetYogaNode()->GetChildCount(), 1u);
  EXPECT_EQ(first->GetParent(), nullptr);
}

TEST_F(ScrollViewTest, ItemsWithoutChildrenAreSpacersAndEveryItemGetsItsRoundedSizeAtTheOrigin) {
  MakeScrollView();
  ShadowView* spacer = AddItem(10.5f, 20.4f);
  ShadowView* parent = MakeView(Value::makeObject({{"width", 30.0}, {"height", 40.0}}));
  parent->AddChild(MakeView(Value::makeObject({{"width", 5.0}, {"height", 5.0}})));
  content->AddChild(parent);
  CQXString marked;
  EXPECT_TRUE(spacer->GetCounterpart()->GetProperty(CQXString("isSpacerNode"), &marked));
  EXPECT_EQ(marked, CQXString("true"));
  EXPECT_FALSE(parent->GetCounterpart()->GetProperty(CQXString("isSpacerNode"), &marked));

  LayOut();
  // The list places the items; each keeps only its flexbox size, rounded half away from zero.
  EXPECT_EQ(spacer->GetCounterpart()->GetSize(), glm::vec3(11.0f, 20.0f, 0.1f));
  EXPECT_EQ(parent->GetCounterpart()->GetPosition(), glm::vec3(0.0f));
  EXPECT_EQ(content->GetItemSize(0), glm::vec3(10.5f, 20.4f, 0.1f));
}

// The screen box of an item's view (x, y, width, height), rounded to whole pixels.
std::string ScrollItemBox(ShadowView& item) {
  const CQXAABB& box = item.GetCounterpart()->GetWorldBoundingBox();
  const glm::vec3 min = box.GetMin();
  const glm::vec3 max = box.GetMax();
  return std::to_string(static_cast<int>(std::lround(min.x))) + "," +
         std::to_string(static_cast<int>(std::lround(min.y))) + " " +
         std::to_string(static_cast<int>(std::lround(max.x - min.x))) + "x" +
         std::to_string(static_cast<int>(std::lround(max.y - min.y)));
}

// A focused item grows by a transform: it stays in its slot of the row, scaled about its centre
// and moved only by its translation, whether the transform comes before a layout or after it, and
// goes back when the transform is taken away.
TEST_F(ScrollViewTest, ATransformedItemStaysInItsSlotScaledAboutItsCentre) {
  MakeScrollView(Value::makeObject({{"horizontal", true}}));
  std::vector<ShadowView*> items;
  for (int i = 0; i < 3; ++i) items.push_back(AddItem(200.0f, 100.0f));
  LayOut();
  Frames(2, 16);
  const Lines plain = {"0,0 200x100", "200,0 200x100", "400,0 200x100"};
  EXPECT_EQ((Lines{ScrollItemBox(*items[0]), ScrollItemBox(*items[1]), ScrollItemBox(*items[2])}), plain);

  // After the layout, as a focus change sends it.
  items[1]->UpdateProps(qx::dyn::parseJson(R"({"transform": [{"scale": 1.5}]})"));
  Frames(2, 16);
  EXPECT_EQ(ScrollItemBox(*items[1]), "150,-25 300x150");
  EXPECT_EQ(ScrollItemBox(*items[0]), plain[0]);
  EXPECT_EQ(ScrollItemBox(*items[2]), plain[2]);

  // Laid out again with it, and moved by a translation (the list moves the slots over a moment).
  items[1]->UpdateProps(qx::dyn::parseJson(R"({"transform": [{"scale": 1.5}, {"translateY": -10}], "height": 120})"));
  LayOut();
  Frames(60, 16);
  EXPECT_EQ(ScrollItemBox(*items[1]), "150,-40 300x180");
  items[1]->UpdateProps(qx::dyn::parseJson(R"({"transform": null, "height": 100})"));
  LayOut();
  Frames(60, 16);
  EXPECT_EQ(ScrollItemBox(*items[1]), plain[1]);
}

// An item's slot is its margin box, and the content container's padding pads the row: tiles with
// a right margin of 40 have 40 between them, and the content size JavaScript hears counts both.
TEST_F(ScrollViewTest, ItemsKeepTheirMarginsAndTheContentItsPadding) {
  MakeScrollView(Value::makeObject({{"horizontal", true}}));
  content->UpdateProps(qx::dyn::parseJson(R"({"paddingLeft": 30, "paddingTop": 20, "onLayout": true})"));
  std::vector<ShadowView*> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(AddItem(200.0f, 100.0f));
    items.back()->UpdateProps(Value::makeObject({{"marginRight", 40.0}}));
  }
  items[1]->UpdateProps(Value::makeObject({{"marginTop", 10.0}}));
  LayOut();
  Frames(2, 16);
  EXPECT_EQ((Lines{ScrollItemBox(*items[0]), ScrollItemBox(*items[1]), ScrollItemBox(*items[2])}),
            (Lines{"30,20 200x100", "270,30 200x100", "510,20 200x100"}));
  EXPECT_EQ(ContentLayouts(), Lines{R"({"layout":{"width":750,"height":130}})"});

  // A margin that changes moves the items after it; one that goes away closes the gap.
  items[0]->UpdateProps(qx::dyn::parseJson(R"({"marginRight": null, "marginLeft": 8})"));
  LayOut();
  Frames(2, 16);
  EXPECT_EQ((Lines{ScrollItemBox(*items[0]), ScrollItemBox(*items[1]), ScrollItemBox(*items[2])}),
            (Lines{"38,20 200x100", "238,30 200x100", "478,20 200x100"}));

  // A column spaces its items the same way.
  ShadowScrollView* column = MakeScrollView(Value::makeObject({{"width", 300.0}}));
  ShadowView* first = AddItem(300.0f, 100.0f);
  ShadowView* second = AddItem(300.0f, 100.0f);
  first->UpdateProps(Value::makeObject({{"marginBottom", 40.0}}));
  content->UpdateProps(Value::makeObject({{"padding", 5.0}}));
  LayOut();
  Frames(2, 16);
  const glm::vec3 origin = column->GetListView()->GetWorldBoundingBox().GetMin();
  const glm::vec3 top = second->GetCounterpart()->GetWorldBoundingBox().GetMin() - origin;
  EXPECT_EQ(glm::ivec2(std::lround(top.x), std::lround(top.y)), glm::ivec2(5, 5 + 100 + 40));
  EXPECT_EQ(first->GetCounterpart()->GetWorldBoundingBox().GetMin().y - origin.y, 5.0f);
}

TEST_F(ScrollViewTest, OnlyAContentNodeMayBeTheScrollViewsChild) {
  ShadowScrollView* scrollView = Make<ShadowScrollView>("RCTScrollView", Value::makeObject());
  LogCapture log;
  ShadowView* plain = MakeView();
  scrollView->AddChild(plain);
  EXPECT_TRUE(log.Contains("Assertion failed: Invalid child type added to ScrollView!"));
  EXPECT_EQ(scrollView->GetListView()->GetItemCount(), 0u);
  EXPECT_EQ(plain->GetCounterpart()->GetParent(), nullptr);
  scrollView->RemoveChild(0);
  EXPECT_TRUE(log.Contains("Assertion failed: Invalid child type removed from ScrollView!"));
}

TEST_F(ScrollViewTest, TwoHundredItemsStreamThroughTheListAndScrollIntoView) {
  ShadowScrollView* scrollView = MakeScrollView();
  content->UpdateProps(Value::makeObject({{"onLayout", true}}));
  std::vector<ShadowView*> items;
  for (int i = 0; i < 200; ++i) items.push_back(AddItem(1280.0f, 100.0f));
  LayOut();
  Frames(2, 16);
  CQXListView* list = scrollView->GetListView();
  EXPECT_EQ(list->GetSize(), glm::vec3(1280.0f, 720.0f, 0.1f));
  EXPECT_EQ(list->GetItemCount(), 200u);
  EXPECT_EQ(ContentLayouts(), Lines{R"({"layout":{"width":1280,"height":20000}})"});
  // Every item is streamed in: its own view stands in its placeholder.
  for (int i : {0, 7, 199}) {
    EXPECT_NE(dynamic_cast<CQXStreamableView*>(items[i]->GetCounterpart()->GetParent()), nullptr) << i;
    EXPECT_EQ(list->GetItemView(i), items[i]->GetCounterpart()) << i;
  }
  EXPECT_TRUE(list->IsItemVisible(0));
  EXPECT_FALSE(list->IsItemVisible(100));

  scrollView->ScrollTo(0.0f, 10000.0f, false);
  Frames(2, 16);
  EXPECT_TRUE(list->IsItemVisible(100));
  EXPECT_FALSE(list->IsItemVisible(0));
  EXPECT_EQ(ScrollEvents(), Lines{"Scroll 0,10000"});

  scrollView->ScrollToEnd(true);
  Frames(40, 16);
  EXPECT_TRUE(list->IsItemVisible(199));
  EXPECT_FLOAT_EQ(list->GetVerticalScrollFraction(), 1.0f);
  EXPECT_EQ(ScrollEvents().back(), "Scroll 0,19280");

  // A removed item leaves the list and gets its view back.
  content->RemoveChild(199);
  EXPECT_EQ(list->GetItemCount(), 199u);
  EXPECT_EQ(items[199]->GetCounterpart()->GetParent(), nullptr);

  // Scrolling to an item by index; an item appended in the same batch counts at once.
  scrollView->GetController().ScrollToIndex(50, false);
  Frames(2, 16);
  EXPECT_TRUE(list->IsItemVisible(50));
  EXPECT_FALSE(list->IsItemVisible(198));
  AddItem(1280.0f, 100.0f);
  scrollView->GetController().ScrollToIndex(199, false);
  EXPECT_EQ(list->GetItemCount(), 200u);
  Frames(2, 16);
  EXPECT_TRUE(list->IsItemVisible(199));
  EXPECT_FALSE(list->IsItemVisible(50));
}

}  // namespace scrollviewtest
}  // namespace qxtest

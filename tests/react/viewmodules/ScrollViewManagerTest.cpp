// The scroll view manager on a scroll view held by a shadow tree's registry (200 items of 100
// points under a 1280 × 720 root): "scrollTo" puts the offset at the viewport's origin at once or
// over 500 ms, "scrollToEnd" reaches the end, list references are found as scroll views too, and
// the argument cases of "scrollTo" as a table. Calls go through the framework's conversion.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../shadow/ScrollViewTestSupport.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowListRef.h"
#include "shadow/ShadowTree.h"
#include "viewmodules/ScrollViewManagerModule.h"

namespace qxtest {
namespace {

using qx::dyn::parseJson;
using qx::dyn::Value;
using ScrollViewManagerLines = std::vector<std::string>;

class ScrollViewManagerTest : public ScrollViewScene {
 protected:
  void SetUp() override {
    ScrollViewScene::SetUp();
    tree = std::make_unique<qx::react::ShadowTree>(&bridge, nullptr);
    bridge.tree = tree.get();
    module.Initialize(&bridge);
    // The scroll view, its content and items live in the tree's registry, where the module finds them.
    scrollView = Register<qx::react::ShadowScrollView>("RCTScrollView");
    Value props = scrollView->GetDefaultProps();
    props.insert("flex", 1.0);
    scrollView->UpdateProps(props);
    auto* scrollContent = Register<qx::react::ShadowScrollContentData>("RCTScrollContentView");
    scrollView->AddChild(scrollContent);
    root->AddChild(scrollView);
    for (int i = 0; i < 200; ++i) {
      auto* item = Register<qx::react::ShadowView>("RCTView");
      item->UpdateProps(Value::makeObject({{"width", 1280.0}, {"height", 100.0}}));
      scrollContent->AddChild(item);
    }
    LayOut();
    Frames(2, 16);
    ScrollEvents();
  }
  void TearDown() override {
    while (root->GetChildCount() > 0) root->RemoveChild(0);
    bridge.tree = nullptr;
    tree.reset();
    ScrollViewScene::TearDown();
  }

  template <class T>
  T* Register(const char* reactClassName) {
    auto node = std::make_unique<T>();
    T* raw = node.get();
    EXPECT_TRUE(raw->Init(&bridge, m_nextTag++, CQXString(reactClassName)));
    tree->GetShadowRegistry().Add(std::move(node));
    return raw;
  }
  Value Tag() const { return static_cast<double>(scrollView->GetTag()); }
  float OffsetY() { return scrollView->GetListView()->GetVerticalScrollFraction() * 19280.0f; }

  std::unique_ptr<qx::react::ShadowTree> tree;
  qx::react::ScrollViewManagerModule module;
  qx::react::ShadowScrollView* scrollView = nullptr;

 private:
  uint64_t m_nextTag = 1000;
};

TEST_F(ScrollViewManagerTest, ScrollToPutsTheOffsetAtTheOriginAtOnceOrOverHalfASecond) {
  module.CallMethod("scrollTo", Value::makeArray(Tag(), 0, 10000, false));
  Frames(2, 16);
  EXPECT_EQ(ScrollEvents(), ScrollViewManagerLines{"Scroll 0,10000"});
  EXPECT_TRUE(scrollView->GetListView()->IsItemVisible(100));
  EXPECT_FALSE(scrollView->GetListView()->IsItemVisible(99));

  module.CallMethod("scrollTo", Value::makeArray(Tag(), 0, 2000, true));
  Frames(15, 16);  // 240 ms: on its way
  const float halfway = OffsetY();
  EXPECT_LT(halfway, 9999.0f);
  EXPECT_GT(halfway, 2001.0f);
  Frames(10, 16);  // 400 ms: still short of it (an animation of 300 ms would be there)
  EXPECT_GT(OffsetY(), 2005.0f);
  Frames(10, 16);  // past 500 ms: there
  ScrollEvents();
  EXPECT_NEAR(OffsetY(), 2000.0f, 1.0f);

  module.CallMethod("scrollToEnd", Value::makeArray(Tag(), true));
  Frames(40, 16);
  EXPECT_FLOAT_EQ(scrollView->GetListView()->GetVerticalScrollFraction(), 1.0f);
  EXPECT_EQ(ScrollEvents().back(), "Scroll 0,19280");
}

TEST_F(ScrollViewManagerTest, ListReferencesAreScrollViewsAndOtherNodesAreNot) {
  auto* listRef = Register<qx::react::ShadowListRef>("ListRef");
  auto* text = Register<qx::react::ShadowView>("RCTView");
  EXPECT_NE(module.FindScrollView(listRef->GetTag()), nullptr);
  EXPECT_EQ(module.FindScrollView(scrollView->GetTag()),
            static_cast<qx::react::ScrollViewManagerModule::IScrollView*>(scrollView));
  EXPECT_EQ(module.FindScrollView(text->GetTag()), nullptr);
  EXPECT_EQ(module.FindScrollView(424242), nullptr);

  LogCapture log;
  for (const uint64_t tag : {text->GetTag(), uint64_t{424242}}) {
    module.CallMethod("scrollTo", Value::makeArray(static_cast<double>(tag), 0, 500, false));
    module.CallMethod("scrollToEnd", Value::makeArray(static_cast<double>(tag), false));
  }
  Frames(2, 16);
  EXPECT_EQ(ScrollEvents(), ScrollViewManagerLines{});
  EXPECT_FALSE(log.Contains("Failed to fully parse"));
}

TEST_F(ScrollViewManagerTest, ScrollToEndReachesTheEndOfABoundListReferenceOverHalfASecond) {
  // "Shelf" of "react_list_shelf" (600 × 200) in "react_list_refs", holding 12 items of 100 × 50.
  InstallComposition("react_list_shelf");
  InstallComposition("react_list_refs");
  auto* composition = Register<qx::react::ShadowComposition>("Composition");
  composition->UpdateProps(Value::makeObject({{"source", "react_list_refs"}, {"width", 640.0}, {"height", 360.0}}));
  root->AddChild(composition);
  LayOut();
  auto* shelf = Register<qx::react::ShadowListRef>("ListRef");
  shelf->UpdateProps(Value::makeObject({{"name", "Shelf"}}));
  auto* shelfContent = Register<qx::react::ShadowScrollContentData>("RCTScrollContentView");
  shelf->AddChild(shelfContent);
  for (int i = 0; i < 12; ++i) {
    auto* item = Register<qx::react::ShadowView>("RCTView");
    item->UpdateProps(Value::makeObject({{"width", 100.0}, {"height", 50.0}}));
    shelfContent->AddChild(item);
  }
  composition->AddChild(shelf);
  CQXListView* list = shelf->GetCounterpart();
  ASSERT_NE(list, nullptr);
  Frames(2, 16);
  ASSERT_TRUE(list->IsItemVisible(0));
  ASSERT_FALSE(list->IsItemVisible(11));

  module.CallMethod("scrollToEnd", Value::makeArray(static_cast<double>(shelf->GetTag()), true));
  Frames(10, 16);
  EXPECT_GT(list->GetVerticalScrollFraction(), 0.0f);
  EXPECT_LT(list->GetVerticalScrollFraction(), 1.0f);
  Frames(25, 16);
  EXPECT_FLOAT_EQ(list->GetVerticalScrollFraction(), 1.0f);
  EXPECT_TRUE(list->IsItemVisible(11));
}

TEST_F(ScrollViewManagerTest, ScrollToArgumentsAsATable) {
  const std::string tag = std::to_string(scrollView->GetTag());
  const struct {
    std::string args;
    // The offset it scrolls to, or "" for a parse failure.
    std::string scrolled;
  } cases[] = {
      {"[" + tag + ", 0, 300, false]", "Scroll 0,300"},      // an integer tag, as JSON executors give it
      {"[" + tag + ".0, 0, 400, false]", "Scroll 0,400"},    // a whole double, as JavaScriptCore gives it
      {"[" + tag + ", 0, \"120\", false]", "Scroll 0,120"},  // a number in text
      {"[" + tag + ", 0, \" 130 \", false]", "Scroll 0,130"},
      {"[" + tag + ", 0, true, false]", "Scroll 0,1"},              // a boolean as 1
      {"[" + tag + ", 0, 140, false, \"extra\"]", "Scroll 0,140"},  // the fifth element is ignored
      {"[" + tag + ", 0, 150]", ""},
      {"[" + tag + ", 0, 150, 1]", ""},
      {"[" + tag + ".5, 0, 150, false]", ""},
      {"[\"" + tag + "\", 0, 150, false]", ""},
      {"[" + tag + ", 0, \"150px\", false]", ""},
      {"[" + tag + ", null, 150, false]", ""},
      {"[]", ""},
  };
  LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    log.Clear();
    module.CallMethod("scrollTo", parseJson(c.args));
    Frames(2, 16);
    const ScrollViewManagerLines events = ScrollEvents();
    if (c.scrolled.empty()) {
      EXPECT_EQ(events, ScrollViewManagerLines{});
      EXPECT_EQ(log.Count("Assertion failed: Failed to fully parse scrollTo arguments."), 1u);
    } else {
      EXPECT_EQ(events, ScrollViewManagerLines{c.scrolled});
      EXPECT_FALSE(log.Contains("Failed to fully parse"));
    }
  }
}

}  // namespace
}  // namespace qxtest

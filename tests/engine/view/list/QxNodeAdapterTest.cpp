// Node and view adapters: item sizes and properties from templates and the list's property
// sources, views built and taken back through a recycler, and the delegating adapters.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QxListTestSupport.h"
#include "QxLogCapture.h"

namespace {

using qxtest::AssetOf;
using qxtest::CountedAdapter;
using qxtest::ItemTemplate;
using qxtest::PropertySource;

// Adds nothing to the shared fixture. The tests call the adapters directly, with no list around
// them, and use its m_manager as the scene manager that views are built for.
class ViewAdapterTest : public qxtest::SceneViewFixture {};

// Width and height are the template's and the third component is 0.1. An item without a template
// gets a zero size and a null view, so callers have to check what BuildItem returns.
TEST_F(ViewAdapterTest, SizesComeFromTheTemplateWithTheViewDepth) {
  auto description = std::make_shared<ItemTemplate>("tile", 300.0f, 200.0f);
  CountedAdapter withTemplate(1, AssetOf(description));
  EXPECT_EQ(withTemplate.GetItemSize(0), glm::vec3(300.0f, 200.0f, 0.1f));
  CountedAdapter without(1, nullptr);
  EXPECT_EQ(without.GetItemSize(0), glm::vec3(0.0f));
  EXPECT_EQ(without.BuildItem(0, m_manager.get()), nullptr);

  // Configuring a placeholder gives it that size.
  CQXSceneNode placeholder("placeholder");
  placeholder.SetSceneManager(m_manager.get());
  withTemplate.ConfigureItem(0, placeholder);
  EXPECT_EQ(placeholder.GetSize(), glm::vec3(300.0f, 200.0f, 0.1f));
}

TEST_F(ViewAdapterTest, TheListsPropertySourceWinsOverTheTemplate) {
  auto description = std::make_shared<ItemTemplate>("tile", 100.0f, 100.0f);
  description->properties = {{"colour", "red"}, {"shape", "round"}};
  // Sources are matched by the name given to the template. The one called tile applies to this
  // item; the one called other would turn the shape from round to square if names were ignored.
  PropertySource tile(CQXPropertyMap{{"colour", "blue"}, {"badge", "new"}});
  PropertySource other(CQXPropertyMap{{"shape", "square"}});
  CountedAdapter adapter(1, AssetOf(description));
  adapter.SetItemPropertySources({{CQXString("tile"), &tile}, {CQXString("other"), &other}});

  CQXSceneNode placeholder("placeholder");
  placeholder.SetSceneManager(m_manager.get());
  adapter.ConfigureItem(0, placeholder);
  // One property for each case: colour is in both and the source wins, shape comes from the
  // template alone, badge from the source alone.
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"colour", "blue"}, {"shape", "round"}, {"badge", "new"}};
  for (const auto& [name, value] : expected) {
    CQXString read;
    EXPECT_TRUE(placeholder.GetProperty(name, &read)) << name;
    EXPECT_STREQ(read.GetCString(), value) << name;
  }
}

TEST_F(ViewAdapterTest, WithoutARecyclerViewsAreBuiltAndDeletedEachTime) {
  auto description = std::make_shared<ItemTemplate>("tile", 100.0f, 100.0f);
  CountedAdapter adapter(2, AssetOf(description));
  // No recycler was passed in, yet the adapter has one, so callers need not handle a missing
  // recycler.
  ASSERT_NE(adapter.GetRecycler(), nullptr);
  std::unique_ptr<CQXSceneNode> first = adapter.BuildItem(1, m_manager.get());
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->GetName().GetCString(), "item1");
  // The proxy outlives the node, so the test can ask whether the node is gone without touching a
  // pointer that may dangle.
  const std::shared_ptr<CQXSceneNodeProxy> proxy = first->GetProxy();
  adapter.ReleaseItem(1, std::move(first));
  EXPECT_EQ(adapter.released, 1);
  // No dispatcher runs here: the deferred deletion happens at once.
  EXPECT_EQ(proxy->GetNode(), nullptr);
  std::unique_ptr<CQXSceneNode> second = adapter.BuildItem(1, m_manager.get());
  EXPECT_EQ(description->builds, 2);
  EXPECT_EQ(adapter.populated, 2);

  // A node that is no scene view is refused.
  qxtest::LogCapture log;
  adapter.ReleaseItem(0, std::make_unique<CQXSceneNode>("stranger"));
  EXPECT_EQ(adapter.released, 1);
  EXPECT_TRUE(log.Contains("is no scene view"));
}

TEST_F(ViewAdapterTest, DelegatingAdaptersForwardOrAnswerEmpty) {
  // Both kinds accept a null delegate and then act as empty adapters: no items, a zero size even
  // for index 3, and null views.
  CQXDelegatingNodeAdapter nodes(nullptr);
  CQXDelegatingViewAdapter views(nullptr, nullptr);
  EXPECT_EQ(nodes.GetItemCount(), 0u);
  EXPECT_EQ(nodes.GetItemSize(3), glm::vec3(0.0f));
  EXPECT_EQ(nodes.BuildItem(0, m_manager.get()), nullptr);
  EXPECT_EQ(views.GetItemCount(), 0u);
  EXPECT_EQ(views.BuildItem(0, m_manager.get()), nullptr);

  // Has a template for item 2 alone of its four. Building item 1 therefore gives null and never
  // reaches PopulateItem, which is why populated ends up as just {2}. The adapter is given a plain
  // pointer to this object, so it is declared first and outlives the adapter.
  struct Delegate final : CQXDelegatingViewAdapter::Delegate {
    uint32_t GetItemCount() override { return 4; }
    std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate(uint32_t index) override {
      return index == 2 ? asset : nullptr;
    }
    void PopulateItem(uint32_t index, CQXSceneView&) override { populated.push_back(index); }
    std::shared_ptr<CQXAssetViewTemplate> asset;
    std::vector<uint32_t> populated;
  } delegate;
  delegate.asset = AssetOf(std::make_shared<ItemTemplate>("tile", 50.0f, 60.0f));
  CQXDelegatingViewAdapter forwarding(&delegate, std::make_shared<CQXPooledViewRecycler>());
  EXPECT_EQ(forwarding.GetItemCount(), 4u);
  EXPECT_EQ(forwarding.GetItemSize(2), glm::vec3(50.0f, 60.0f, 0.1f));
  EXPECT_EQ(forwarding.BuildItem(1, m_manager.get()), nullptr);
  std::unique_ptr<CQXSceneNode> view = forwarding.BuildItem(2, m_manager.get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(delegate.populated, std::vector<uint32_t>{2});
  // Through the pooled recycler the same view comes back.
  CQXSceneNode* raw = view.get();
  forwarding.ReleaseItem(2, std::move(view));
  EXPECT_EQ(forwarding.BuildItem(2, m_manager.get()).get(), raw);
}

}  // namespace

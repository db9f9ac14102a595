// The streamer over a small container of its own: placeholders follow the adapter's items and
// their numbers, items stream in and out by range, and a container out of step with the streamer
// is reported and survived. Also the placeholder itself: its streamed view, focus questions that
// stream an item in for a moment, and focus entering an item.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QxListTestSupport.h"
#include "QxLogCapture.h"
#include "signal/event/QxInputEvent.h"
#include "view/list/QxStreamableView.h"
#include "view/list/QxStreamer.h"

namespace {

using qxtest::LogCapture;

// Builds plain nodes named after their item; no node for the indices in missing.
class NodeDelegate final : public CQXDelegatingNodeAdapter::Delegate {
 public:
  uint32_t GetItemCount() override { return count; }
  glm::vec3 GetItemSize(uint32_t) override { return glm::vec3(100.0f, 50.0f, 1.0f); }
  std::unique_ptr<CQXSceneNode> BuildItem(uint32_t index, CQXSceneManager* manager) override {
    // Checked before the counter goes up, so built counts only the nodes really handed out.
    if (missing.count(index) != 0) return nullptr;
    ++built;
    auto node = std::make_unique<CQXSceneNode>(CQXString(("item" + std::to_string(index)).c_str()));
    node->SetSceneManager(manager);
    return node;
  }
  // The node arrives by value and dies when the call ends; only its index is recorded, in the
  // order of release.
  void ReleaseItem(uint32_t index, std::unique_ptr<CQXSceneNode>) override { released.push_back(index); }

  uint32_t count = 0;
  std::set<uint32_t> missing;
  int built = 0;
  std::vector<uint32_t> released;
};

// Keeps placeholders as the children of a plain view, in item order; the items in range are those
// whose placeholder index is listed. It can be made to lose track of an item.
class Container final : public CQXStreamer {
 public:
  // Only a reference to the root is kept, so the root has to outlive the container.
  explicit Container(CQXSceneView& root) : m_root(root) {}

  // The two switches, lost and foreign, change this lookup alone. The real placeholder stays among
  // the root's children, so the streamer sees a container that disagrees with it while the tree
  // itself is intact. If an index is in both, lost wins.
  CQXSceneNode* GetPlaceholder(uint32_t index) const override {
    if (lost.count(index) != 0) return nullptr;
    if (index == foreign) return foreignNode.get();
    return m_root.GetChild(static_cast<int32_t>(index));
  }
  // Reads the number stored in each placeholder, in child order. A result of 0, 1, 2 thus shows
  // that the numbers were brought up to date after an insertion, removal or move. The casts need
  // every child of the root to be a placeholder.
  std::vector<int32_t> Indices() const {
    std::vector<int32_t> indices;
    for (size_t i = 0; i < m_root.GetChildCount(); ++i)
      indices.push_back(static_cast<CQXStreamableView*>(m_root.GetChild(static_cast<int32_t>(i)))->GetItemIndex());
    return indices;
  }
  // Goes straight to the children, past lost and foreign, so tests can reach the real placeholder
  // whatever the streamer is told.
  CQXStreamableView* Placeholder(uint32_t index) const {
    return static_cast<CQXStreamableView*>(m_root.GetChild(static_cast<int32_t>(index)));
  }

  std::set<uint32_t> inRange;
  std::set<uint32_t> lost;
  // The largest index stands for no foreign item, as no test has that many items.
  uint32_t foreign = UINT32_MAX;
  // A plain scene node and not a CQXStreamableView, which is what makes the streamer reject it.
  std::unique_ptr<CQXSceneNode> foreignNode = std::make_unique<CQXSceneNode>("foreign");
  bool mayStreamOut = true;
  std::vector<std::string> hooks;

 protected:
  // The root has no other children, so an item's index is also its child position.
  void InsertPlaceholder(uint32_t index, std::unique_ptr<CQXSceneNode> node) override {
    m_root.AddChild(std::move(node), static_cast<int32_t>(index));
  }
  std::unique_ptr<CQXSceneNode> RemovePlaceholder(uint32_t, CQXSceneNode* node) override {
    return m_root.RemoveChild(node);
  }
  void MovePlaceholder(uint32_t from, uint32_t to, CQXSceneNode*) override {
    m_root.MoveChild(static_cast<int32_t>(from), static_cast<int32_t>(to));
  }
  // Goes by the placeholder's own number, not its position, so a stale number would stream the
  // wrong item.
  bool IsInStreamingRange(CQXSceneNode* node) override {
    return inRange.count(static_cast<uint32_t>(static_cast<CQXStreamableView*>(node)->GetItemIndex())) != 0;
  }
  // One answer for all items: while it is false, no item that leaves the range gives up its view.
  bool CanStreamOut(uint32_t, CQXSceneNode*) override { return mayStreamOut; }
  // This and the hooks below write to one list, so a test can compare the order of calls across
  // items as well as their number.
  void OnItemStreamedIn(uint32_t index, CQXSceneNode*) override { hooks.push_back("in " + std::to_string(index)); }
  void AfterItemStreamedIn(uint32_t index, CQXSceneNode*) override {
    hooks.push_back("after in " + std::to_string(index));
  }
  void BeforeItemStreamingOut(uint32_t index, CQXSceneNode*) override {
    hooks.push_back("before out " + std::to_string(index));
  }
  void OnItemStreamingOut(uint32_t index, CQXSceneNode*) override { hooks.push_back("out " + std::to_string(index)); }
  void OnItemFocusGained(uint32_t index) override { hooks.push_back("focus " + std::to_string(index)); }

 private:
  CQXSceneView& m_root;
};

class StreamerTest : public qxtest::SceneViewFixture {
 protected:
  void SetUp() override {
    SceneViewFixture::SetUp();
    m_root = Build(Template(400.0f, 400.0f));
    m_container = std::make_unique<Container>(*m_root);
    m_container->SetSceneManager(m_manager.get());
  }
  // The container goes before the root it refers to, and the base fixture is torn down last, the
  // reverse of SetUp.
  void TearDown() override {
    m_container.reset();
    m_root.reset();
    SceneViewFixture::TearDown();
  }
  // The count is set before the adapter is handed over, because the container creates its
  // placeholders from it at that moment. The returned pointer does not own the adapter; it serves
  // to emit signals while the container holds it.
  CQXDelegatingNodeAdapter* Adapt(uint32_t count) {
    m_delegate.count = count;
    auto adapter = std::make_unique<CQXDelegatingNodeAdapter>(&m_delegate);
    CQXDelegatingNodeAdapter* raw = adapter.get();
    m_container->SetAdapter(std::move(adapter));
    return raw;
  }
  // The adapter's count changes with the signal, as its owner would do it.
  void Insert(CQXNodeAdapter& adapter, unsigned int index) {
    // The count goes up before the signal, so whoever reads it while handling the signal already
    // sees the new item. Remove keeps the same order.
    ++m_delegate.count;
    adapter.ItemInserted.Emit(index);
  }
  void Remove(CQXNodeAdapter& adapter, unsigned int index) {
    --m_delegate.count;
    adapter.ItemRemoved.Emit(index);
  }

  NodeDelegate m_delegate;
  std::unique_ptr<CQXSceneView> m_root;
  std::unique_ptr<Container> m_container;
};

TEST_F(StreamerTest, PlaceholdersFollowTheAdaptersItemsAndKeepTheirNumbers) {
  CQXDelegatingNodeAdapter* adapter = Adapt(3);
  EXPECT_EQ(m_container->Indices(), (std::vector<int32_t>{0, 1, 2}));
  // Placeholders wait out of sight, sized by the adapter, until a layout places them.
  EXPECT_EQ(m_container->Placeholder(0)->GetPosition(), glm::vec3(FLT_MAX));
  EXPECT_EQ(m_container->Placeholder(0)->GetSize(), glm::vec3(100.0f, 50.0f, 1.0f));

  // Followed by address through the changes: inserting at 0 pushes it to position 1, removing item
  // 0 brings it back to 0, and the move from 0 to 2 puts it last.
  CQXSceneNode* first = m_container->Placeholder(0);
  Insert(*adapter, 0);
  EXPECT_EQ(m_container->Indices(), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(m_container->Placeholder(1), first);
  // Emitted directly, without Insert, so the count stays 4 and index 9 lies beyond the end.
  adapter->ItemInserted.Emit(9);
  EXPECT_EQ(m_container->GetItemCount(), 4u) << "past the end: ignored";
  Remove(*adapter, 0);
  EXPECT_EQ(m_container->Placeholder(0), first);
  EXPECT_EQ(m_container->Indices(), (std::vector<int32_t>{0, 1, 2}));
  adapter->ItemMoved.Emit(0, 2);
  EXPECT_EQ(m_container->Placeholder(2), first);
  EXPECT_EQ(m_container->Indices(), (std::vector<int32_t>{0, 1, 2}));

  // The same adapter again changes nothing.
  CQXSceneNode* kept = m_container->Placeholder(1);
  m_container->SetAdapter(std::unique_ptr<CQXNodeAdapter>(adapter));
  EXPECT_EQ(m_container->GetAdapter(), adapter);
  EXPECT_EQ(m_container->Placeholder(1), kept);
  m_container->SetAdapter(nullptr);
  EXPECT_EQ(m_root->GetChildCount(), 0u);
}

TEST_F(StreamerTest, ItemsStreamByRangeAndAnItemThatMayNotGoKeepsItsView) {
  Adapt(4);
  m_container->inRange = {1, 2};
  m_container->UpdateStreaming();
  // Each item finishes both of its hooks before the next one starts, and items go in index order.
  EXPECT_EQ(m_container->hooks, (std::vector<std::string>{"in 1", "after in 1", "in 2", "after in 2"}));
  ASSERT_NE(m_container->GetStreamedView(1), nullptr);
  EXPECT_EQ(m_container->GetStreamedView(1)->GetParent(), m_container->Placeholder(1));
  EXPECT_FALSE(m_container->IsItemStreamedIn(0));

  m_container->hooks.clear();
  // Item 1 is now out of range but may not leave. The refusal is not final: the next update asks
  // again and lets it go.
  m_container->inRange = {2};
  m_container->mayStreamOut = false;
  m_container->UpdateStreaming();
  EXPECT_TRUE(m_container->IsItemStreamedIn(1));
  m_container->mayStreamOut = true;
  m_container->UpdateStreaming();
  // Exactly two entries since the clear: the refused pass called no hook, and neither did item 2,
  // which stayed in range.
  EXPECT_EQ(m_container->hooks, (std::vector<std::string>{"before out 1", "out 1"}));
  EXPECT_EQ(m_delegate.released, std::vector<uint32_t>{1});
  EXPECT_FALSE(m_container->IsItemStreamedIn(1));

  // Removing an item that is streamed in hands its view back first.
  m_container->RemoveItem(2);
  EXPECT_EQ(m_delegate.released, (std::vector<uint32_t>{1, 2}));
}

TEST_F(StreamerTest, AContainerOutOfStepIsReportedAndSurvived) {
  LogCapture log;
  Adapt(3);
  // One trouble for each index, all in range so that a single update meets them all: the delegate
  // builds nothing for 0, the lookup finds nothing for 1, and 2 yields a node of the wrong type.
  // Reports for all three show that one does not stop the pass.
  m_delegate.missing = {0};
  m_container->inRange = {0, 1, 2};
  m_container->lost = {1};
  m_container->foreign = 2;
  m_container->UpdateStreaming();
  EXPECT_TRUE(log.Contains("Adapter failed to provide a view for index 0. Cannot stream item in."));
  EXPECT_TRUE(log.Contains("Could not locate streamable node at index 1"));
  EXPECT_TRUE(log.Contains(
      "Item at index 2 is not a streamable scene node. This may indicate that the streamer is " "out of sync with its subclass implementation."));
  EXPECT_EQ(m_container->GetStreamedView(1), nullptr);
  EXPECT_TRUE(log.Contains("Could not locate streamable node at index 1."));
  EXPECT_FALSE(m_container->FocusItem(2, 1, 0, CQXFocusRegion()));

  m_container->RemoveItem(1);
  EXPECT_TRUE(log.Contains(
      "No item could be found at index 1. Cannot remove item. The streamer may be out of sync " "with its subclass, and may not function correctly."));
  // Nothing was removed, so the count stays at 3 and does not drift from the children.
  EXPECT_EQ(m_container->GetItemCount(), 3u);
  // Removing every item ends even though one cannot be found.
  m_container->foreign = UINT32_MAX;
  m_container->SetAdapter(nullptr);
  EXPECT_EQ(m_container->GetItemCount(), 0u);
}

TEST_F(StreamerTest, APlaceholderCopiesItsPropertiesOntoItsViewAndRefusesTheSameViewTwice) {
  LogCapture log;
  CQXStreamableView placeholder(m_container.get());
  // An empty placeholder already has null as its node, so setting null counts as setting the same
  // one.
  EXPECT_EQ(placeholder.SetStreamedNode(nullptr), nullptr);
  EXPECT_EQ(log.Count("Attempted to set the same streamed node."), 1u);

  placeholder.SetProperty("a", "placeholder");
  placeholder.SetProperty("b", "placeholder");
  // The view shares b with the placeholder and has c to itself. The placeholder's b replaces the
  // view's, and c is left as it was.
  auto view = std::make_unique<CQXSceneNode>("view");
  view->SetProperty("b", "view");
  view->SetProperty("c", "view");
  CQXSceneNode* raw = view.get();
  EXPECT_EQ(placeholder.SetStreamedNode(std::move(view)), nullptr);
  for (const auto& [name, value] :
       std::vector<std::pair<const char*, const char*>>{{"a", "placeholder"}, {"b", "placeholder"}, {"c", "view"}}) {
    CQXString read;
    EXPECT_TRUE(raw->GetProperty(name, &read));
    EXPECT_STREQ(read.GetCString(), value) << name;
  }
  EXPECT_NE(raw->GetLayoutConfig(), nullptr);
  EXPECT_EQ(placeholder.GetChild(static_cast<int32_t>(placeholder.GetChildCount()) - 1), raw);
  // Setting null detaches the view and passes its ownership back, so raw stays valid for as long
  // as back lives.
  std::unique_ptr<CQXSceneNode> back = placeholder.SetStreamedNode(nullptr);
  EXPECT_EQ(back.get(), raw);
  EXPECT_EQ(raw->GetParent(), nullptr);
}

TEST_F(StreamerTest, AFocusQuestionStreamsAnItemInUntilTheNextUpdateUnlessItTakesTheFocus) {
  Adapt(2);
  CQXStreamableView* placeholder = m_container->Placeholder(1);
  EXPECT_TRUE(placeholder->HasDefaultFocus()) << "a container to focus search";
  // Nothing is in range, so only the question itself can have brought the view in: the answer
  // depends on what the item contains.
  placeholder->HasFocusableDescendant(nullptr);
  EXPECT_TRUE(m_container->IsItemStreamedIn(1));
  m_root->Update();
  EXPECT_FALSE(m_container->IsItemStreamedIn(1));
  EXPECT_EQ(m_delegate.released, std::vector<uint32_t>{1});

  placeholder->HasFocusableDescendant(nullptr);
  // Picking a target inside the item turns the short stay into a lasting one, so the update that
  // released the view before now leaves it alone.
  placeholder->GetFocusTarget(1, 0, CQXFocusRegion(), CQXFocusCandidateFilter());
  m_root->Update();
  EXPECT_TRUE(m_container->IsItemStreamedIn(1)) << "chosen: it stays";
  // One build for each HasFocusableDescendant call; GetFocusTarget used the view that was already
  // there.
  EXPECT_EQ(m_delegate.built, 2);
}

// The event goes to the placeholder in its capture phase while the item has no view. The only hook
// called is the focus one, so the news reaches the streamer without streaming the item in.
TEST_F(StreamerTest, FocusEnteringAnItemFromOutsideTellsTheStreamer) {
  Adapt(2);
  CQXFocusEvent focusIn(CQXEvent::FocusIn);
  focusIn.SetPhase(CQXEvent::Capture);
  m_container->Placeholder(1)->ProcessEvent(nullptr, &focusIn);
  EXPECT_EQ(m_container->hooks, std::vector<std::string>{"focus 1"});
}

}  // namespace

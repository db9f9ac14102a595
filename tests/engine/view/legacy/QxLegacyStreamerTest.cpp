// The older list's streamer: the order of the transitions, the stream-out threshold, removal with
// and without deferral, and the regions the list items compute for it on a real list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QxLegacyListTestSupport.h"
#include "QxLogCapture.h"

namespace {

using qx::deprecated::CQXStreamedItem;
using qx::deprecated::CQXStreamer;
using Log = std::vector<std::string>;

// An item whose state the test sets; it writes its transitions and its deletion into a log.
class StubItem : public CQXStreamedItem {
 public:
  StubItem(std::string name_, Log& log_) : name(std::move(name_)), log(log_) {}
  ~StubItem() override { log.push_back(name + " deleted"); }

  void Set(bool visible_, bool streamed_, bool preload_) {
    visible = visible_;
    streamed = streamed_;
    preload = preload_;
  }

  void StreamIn() override { log.push_back(name + " stream-in"); }
  void StreamOut() override { log.push_back(name + " stream-out"); }
  void OnEnteredView() override { log.push_back(name + " entered"); }
  void OnLeftView() override { log.push_back(name + " left"); }
  void PreloadIn() override { log.push_back(name + " preload-in"); }
  void PreloadOut() override { log.push_back(name + " preload-out"); }
  void ComputeState(float, float, bool& v, bool& s, bool& p) override {
    v = visible;
    s = streamed;
    p = preload;
  }

  std::string name;
  Log& log;
  bool visible = false;
  bool streamed = false;
  bool preload = false;
};

StubItem* Add(CQXStreamer& streamer, const std::string& name, Log& log) {
  auto item = std::make_unique<StubItem>(name, log);
  StubItem* raw = item.get();
  streamer.AddItem(std::move(item));
  return raw;
}

TEST(LegacyStreamer, EveryItemLeavesBeforeAnyEntersAndOnlyChangesAreReported) {
  Log log;
  CQXStreamer streamer;
  StubItem* entering = Add(streamer, "b", log);
  StubItem* leaving = Add(streamer, "a", log);
  leaving->Set(true, true, true);
  streamer.Update(0.0f);
  EXPECT_EQ(log, (Log{"a preload-in", "a stream-in", "a entered"}));

  // From the window straight past the preload region, while the other item comes in.
  log.clear();
  leaving->Set(false, false, false);
  entering->Set(true, true, true);
  streamer.Update(0.0f);
  EXPECT_EQ(log, (Log{"a left", "a stream-out", "a preload-out", "b preload-in", "b stream-in", "b entered"}));
  EXPECT_TRUE(entering->IsVisible() && entering->IsStreamed() && entering->IsPreloaded());

  log.clear();
  streamer.Update(0.0f);
  EXPECT_TRUE(log.empty());
}

TEST(LegacyStreamer, AListOfAtMostTheThresholdKeepsItsItemsStreamed) {
  for (const auto& [count, streamedAfter] : {std::pair{8, true}, std::pair{11, false}}) {
    SCOPED_TRACE(count);
    Log log;
    CQXStreamer streamer;
    streamer.SetStreamOutThreshold(10);
    std::vector<StubItem*> items;
    for (int i = 0; i < count; ++i) items.push_back(Add(streamer, std::to_string(i), log));
    for (StubItem* item : items) item->Set(false, true, true);
    streamer.Update(0.0f);
    // Far outside the window.
    for (StubItem* item : items) item->Set(false, false, false);
    streamer.Update(0.0f);
    for (StubItem* item : items) {
      EXPECT_EQ(item->IsStreamed(), streamedAfter);
      EXPECT_FALSE(item->IsPreloaded());
    }
  }
}

TEST(LegacyStreamer, ItemsAreFoundInsertedAndRemovedByIndex) {
  Log log;
  CQXStreamer streamer;
  Add(streamer, "a", log);
  streamer.InsertItem(std::make_unique<StubItem>("b", log), 0);
  streamer.InsertItem(std::make_unique<StubItem>("c", log), 7);
  streamer.InsertItem(std::make_unique<StubItem>("d", log), -1);
  std::string order;
  for (int i = 0; i < streamer.GetItemCount(); ++i) order += static_cast<StubItem*>(streamer.GetItem(i))->name;
  EXPECT_EQ(order, "bacd");
  EXPECT_EQ(streamer.GetItem(-1), nullptr);
  EXPECT_EQ(streamer.GetItem(4), nullptr);

  // The removed item streams out though it never was in.
  streamer.RemoveItem(1);
  streamer.RemoveItem(9);
  EXPECT_EQ(log, (Log{"a stream-out", "a deleted"}));
  EXPECT_EQ(streamer.GetItemCount(), 3);
}

TEST(LegacyStreamer, RemovingAllWithoutAnEventDispatcherDeletesAtOnce) {
  qxtest::LogCapture capture;
  Log log;
  CQXStreamer streamer;
  Add(streamer, "a", log)->Set(true, true, true);
  Add(streamer, "b", log)->Set(false, false, true);
  streamer.Update(0.0f);
  log.clear();
  streamer.RemoveAllItems(true);
  EXPECT_EQ(log, (Log{"a left", "a stream-out", "a preload-out", "a deleted", "b preload-out", "b deleted"}));
  EXPECT_EQ(streamer.GetItemCount(), 0);
  EXPECT_EQ(
      capture.Count(
          "No event dispatcher. QxDeleteLater called while the application is shutting down, so " "deleting ptr immediately."),
      2u);
}

// The regions on a vertical list 1000 long: an item streams while it reaches within half the view
// length beyond an edge (or its own length, when longer) and preloads within one and a half.
using LegacyStreamerRegions = qxtest::legacy::LegacyListFixture;

TEST_F(LegacyStreamerRegions, ItemsStreamAndPreloadByTheirDistanceFromTheWindow) {
  qxtest::legacy::CQXListView* list = MakeList(400.0f, 1000.0f);
  struct Case {
    float length;
    float y;
    const char* state;  // visible, streamed, preloaded
  };
  const Case cases[] = {
      {100.0f, -99.0f, "vsp"},
      {100.0f, -100.0f, "-sp"},
      {100.0f, 999.0f, "vsp"},
      {100.0f, 1000.0f, "-sp"},
      {100.0f, -600.0f, "-sp"},
      {100.0f, -601.0f, "--p"},
      {100.0f, 1500.0f, "-sp"},
      {100.0f, 1501.0f, "--p"},
      {100.0f, -1600.0f, "--p"},
      {100.0f, -1601.0f, "---"},
      {100.0f, 2500.0f, "--p"},
      {100.0f, 2501.0f, "---"},
      // Longer than the margins: its own length is the margin.
      {2000.0f, 3000.0f, "-sp"},
      {2000.0f, 3001.0f, "---"},
      {2000.0f, -4000.0f, "-sp"},
      {2000.0f, -4001.0f, "---"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " at " + std::to_string(c.y));
    list->RemoveAllItems();
    list->AddItem(std::make_unique<qxtest::legacy::Item>("item", ItemAsset(400.0f, c.length)), false);
    qxtest::legacy::CQXListItem* item = list->GetItem(0);
    item->MoveTo(false, 0.0f, c.y);
    list->UpdateStreaming();
    const std::string state = std::string(item->IsVisible() ? "v" : "-") + (item->IsStreamed() ? "s" : "-") +
                              (item->IsPreloaded() ? "p" : "-");
    EXPECT_EQ(state, c.state);
  }
}

TEST_F(LegacyStreamerRegions, WithTheVisibilityTestOffEveryStreamedItemIsVisible) {
  qxtest::legacy::CQXListView* list = MakeList(400.0f, 1000.0f);
  AddItems(*list, 12, ItemAsset(400.0f, 200.0f));
  list->DisableVisibilityTest();
  int streamed = 0;
  for (int i = 0; i < list->GetItemCount(); ++i) {
    EXPECT_EQ(list->GetItem(i)->IsVisible(), list->GetItem(i)->IsStreamed()) << i;
    streamed += list->GetItem(i)->IsStreamed() ? 1 : 0;
  }
  // 0 .. 1500 holds items 0 to 7.
  EXPECT_EQ(streamed, 8);
  list->EnableVisibilityTest();
  EXPECT_TRUE(list->GetItem(4)->IsVisible());
  EXPECT_FALSE(list->GetItem(5)->IsVisible());
}

}  // namespace

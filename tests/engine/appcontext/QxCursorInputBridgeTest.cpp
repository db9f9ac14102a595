// The cursor-input bridge: the state it keeps and the changes it announces, and the locator's
// getter that makes one on first use and lets the application's teardown delete it.

#include <gtest/gtest.h>

#include <vector>

#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxCursorInputBridge.h"
#include "appcontext/QxPlatformBridgeLocator.h"

namespace {

using CursorState = CQXCursorInputBridge::CursorState;

// Each test starts and ends with the teardown's queue emptied, as after the application's end.
class CursorInputBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { CQXAppLifecycleDeleteQueue::Destroy(); }
  void TearDown() override { CQXAppLifecycleDeleteQueue::Destroy(); }
};

TEST_F(CursorInputBridgeTest, OnlyANewStateIsStoredAndAnnounced) {
  CQXCursorInputBridge bridge;
  std::vector<int32_t> heard;
  bridge.CursorStateChanged.Connect([&heard](CursorState state) { heard.push_back(static_cast<int32_t>(state)); });
  EXPECT_EQ(static_cast<int32_t>(bridge.GetCursorState()), 0);

  const struct {
    int32_t set;
    std::vector<int32_t> heard;
  } steps[] = {
      {0, {}},        // the state it starts with
      {3, {3}},       // new: stored, announced once
      {3, {3}},       // again: nothing
      {-1, {3, -1}},  // the platform's values are any 32-bit number
      {0, {3, -1, 0}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.set);
    bridge.SetCursorState(CursorState{step.set});
    EXPECT_EQ(static_cast<int32_t>(bridge.GetCursorState()), step.set);
    EXPECT_EQ(heard, step.heard);
  }
}

TEST_F(CursorInputBridgeTest, TheLocatorMakesOneOnFirstUseAndTheTeardownDeletesIt) {
  EXPECT_EQ(CQXPlatformBridgeLocator::PeekCursorInputBridge(), nullptr) << "peeking makes none";
  CQXCursorInputBridge* first = CQXPlatformBridgeLocator::GetCursorInputBridge();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CQXPlatformBridgeLocator::GetCursorInputBridge(), first);
  EXPECT_EQ(CQXPlatformBridgeLocator::PeekCursorInputBridge(), first);
  first->SetCursorState(CursorState{2});

  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(CQXPlatformBridgeLocator::PeekCursorInputBridge(), nullptr);
  // After the teardown the next get makes a new bridge, which starts at 0.
  CQXCursorInputBridge* second = CQXPlatformBridgeLocator::GetCursorInputBridge();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(static_cast<int32_t>(second->GetCursorState()), 0);
}

}  // namespace

// The deep-link bridge: made by the locator through the platform's factory and deleted with the
// application's teardown; an open reports through the signals first, then the caller's completion,
// also when the platform answers after the bridge is gone.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxDeepLinkBridge.h"
#include "appcontext/QxPlatformBridgeLocator.h"

namespace {

// A platform that keeps each open until the test answers it.
class RecordingDeepLinkBridge final : public CQXDeepLinkBridge {
 public:
  static int s_alive;
  static std::vector<std::function<void(bool)>> s_pending;

  RecordingDeepLinkBridge() {
    ++s_alive;
    SetInitialUrl(CQXUrl(CQXString("app://start")));
  }
  ~RecordingDeepLinkBridge() override { --s_alive; }

  bool CanOpenUrl(const CQXUrl& url) override { return url.GetScheme() == CQXString("https"); }

 protected:
  void OpenUrlOnPlatform(const CQXUrl& /*url*/, std::function<void(bool opened)> done) override {
    s_pending.push_back(std::move(done));
  }
};
int RecordingDeepLinkBridge::s_alive = 0;
std::vector<std::function<void(bool)>> RecordingDeepLinkBridge::s_pending;

CQXDeepLinkBridge* MakeBridge() { return new RecordingDeepLinkBridge; }
CQXDeepLinkBridge* MakeNothing() { return nullptr; }

class AppDeepLinkBridge : public ::testing::Test {
 protected:
  void TearDown() override {
    CQXAppLifecycleDeleteQueue::Destroy();
    CQXDeepLinkBridge::SetFactory(nullptr);
    RecordingDeepLinkBridge::s_pending.clear();
  }
};

TEST_F(AppDeepLinkBridge, TheLocatorMakesOneBridgeThroughTheFactoryUntilTeardown) {
  EXPECT_EQ(CQXPlatformBridgeLocator::GetDeepLinkBridge(), nullptr);
  CQXDeepLinkBridge::SetFactory(&MakeNothing);
  EXPECT_EQ(CQXPlatformBridgeLocator::GetDeepLinkBridge(), nullptr);

  CQXDeepLinkBridge::SetFactory(&MakeBridge);
  CQXDeepLinkBridge* bridge = CQXPlatformBridgeLocator::GetDeepLinkBridge();
  ASSERT_NE(bridge, nullptr);
  EXPECT_EQ(CQXPlatformBridgeLocator::GetDeepLinkBridge(), bridge);
  EXPECT_EQ(RecordingDeepLinkBridge::s_alive, 1);
  EXPECT_EQ(bridge->GetInitialUrl().ToString(), CQXString("app://start"));
  EXPECT_TRUE(bridge->CanOpenUrl(CQXUrl(CQXString("https://example.com/"))));

  // The teardown deletes it; the next call makes a new one.
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(RecordingDeepLinkBridge::s_alive, 0);
  ASSERT_NE(CQXPlatformBridgeLocator::GetDeepLinkBridge(), nullptr);
  EXPECT_EQ(RecordingDeepLinkBridge::s_alive, 1);
}

TEST_F(AppDeepLinkBridge, AnOpenReportsThroughTheSignalsThenTheCompletion) {
  RecordingDeepLinkBridge bridge;
  std::vector<std::string> events;
  bridge.UrlOpened.Connect([&events](CQXUrl url) { events.push_back("opened " + url.ToString().GetStdString()); });
  bridge.UrlOpenFailed.Connect([&events](CQXUrl url) { events.push_back("failed " + url.ToString().GetStdString()); });
  const CQXUrl first(CQXString("https://example.com/a"));
  const CQXUrl second(CQXString("https://example.com/b"));
  bridge.OpenUrl(first, [&events](bool opened, const CQXUrl& url) {
    events.push_back(std::string("done ") + (opened ? "yes " : "no ") + url.ToString().GetStdString());
  });
  bridge.OpenUrl(second);
  ASSERT_EQ(RecordingDeepLinkBridge::s_pending.size(), 2u);
  EXPECT_TRUE(events.empty());
  RecordingDeepLinkBridge::s_pending[1](false);
  RecordingDeepLinkBridge::s_pending[0](true);
  EXPECT_EQ(events, (std::vector<std::string>{"failed https://example.com/b", "opened https://example.com/a",
                                              "done yes https://example.com/a"}));
}

// A platform that answers after the bridge was deleted reaches the caller's completion only.
TEST_F(AppDeepLinkBridge, AnAnswerAfterTheBridgeIsGoneStillReachesTheCompletion) {
  bool called = false;
  {
    RecordingDeepLinkBridge bridge;
    bridge.OpenUrl(CQXUrl(CQXString("https://example.com/late")),
                   [&called](bool opened, const CQXUrl&) { called = opened; });
  }
  ASSERT_EQ(RecordingDeepLinkBridge::s_pending.size(), 1u);
  RecordingDeepLinkBridge::s_pending[0](true);
  EXPECT_TRUE(called);
}

}  // namespace

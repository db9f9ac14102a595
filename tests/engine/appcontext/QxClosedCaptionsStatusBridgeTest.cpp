// The closed-captions status bridge's monitoring over a test platform whose caption switch the
// test flips, on a clock the test steps frame by frame: what is announced, and when it stops.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"

namespace {

// The platform's caption switch, as the test sets it.
class FlippedCaptionsBridge : public CQXClosedCaptionsStatusBridgeBase {
 public:
  explicit FlippedCaptionsBridge(bool enabled) : enabled(enabled) {}
  bool IsClosedCaptionsEnabled() override { return enabled; }
  bool enabled;
};

// The framework's clock is one the test steps by 20 ms a frame.
class CaptionsStatusMonitoring : public ::testing::Test {
 protected:
  CaptionsStatusMonitoring() : m_clock([this] { return m_nowUs; }) { QxSetFrameworkTime(&m_clock); }
  ~CaptionsStatusMonitoring() override {
    CQXAppLifecycleDeleteQueue::Destroy();
    QxSetFrameworkTime(nullptr);
  }

  void Frame() {
    m_nowUs += 20000;
    m_clock.Update();
  }
  // What the bridge announces from now on.
  std::vector<bool>& Record(CQXClosedCaptionsStatusBridge& bridge) {
    bridge.ClosedCaptionsStatusChanged.Connect([this](bool status) { m_announced.push_back(status); });
    return m_announced;
  }

  uint64_t m_nowUs = 1000000;
  CQXTime m_clock;
  std::vector<bool> m_announced;
};

TEST_F(CaptionsStatusMonitoring, EachFrameTheStatusIsComparedWithTheLastAndAChangeAnnounced) {
  FlippedCaptionsBridge bridge(true);
  std::vector<bool>& announced = Record(bridge);
  Frame();
  bridge.enabled = false;
  Frame();
  EXPECT_TRUE(announced.empty()) << "announced before monitoring";

  // Monitoring starts from the status as it is then: false.
  bridge.StartMonitoring();
  bridge.StartMonitoring();  // once on the clock
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 1u);
  Frame();
  EXPECT_TRUE(announced.empty());
  bridge.enabled = true;
  Frame();
  Frame();
  EXPECT_EQ(announced, std::vector<bool>{true});
  // Flipped and back between two frames: nothing to announce.
  bridge.enabled = false;
  bridge.enabled = true;
  Frame();
  bridge.enabled = false;
  Frame();
  EXPECT_EQ(announced, (std::vector<bool>{true, false}));

  bridge.StopMonitoring();
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 0u);
  bridge.enabled = true;
  Frame();
  EXPECT_EQ(announced, (std::vector<bool>{true, false}));
}

// A bridge deleted while it monitors leaves the clock: here through the application's teardown,
// which deletes the bridge a platform layer gave the locator.
TEST_F(CaptionsStatusMonitoring, DeletingAMonitoringBridgeStopsIt) {
  ASSERT_TRUE(CQXPlatformBridgeLocator::SetClosedCaptionsStatusBridge(std::make_unique<FlippedCaptionsBridge>(false)));
  CQXClosedCaptionsStatusBridge* bridge = CQXPlatformBridgeLocator::GetClosedCaptionsStatusBridge();
  ASSERT_NE(bridge, nullptr);
  std::vector<bool>& announced = Record(*bridge);
  bridge->StartMonitoring();
  static_cast<FlippedCaptionsBridge*>(bridge)->enabled = true;
  Frame();
  EXPECT_EQ(announced, std::vector<bool>{true});

  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(CQXPlatformBridgeLocator::GetClosedCaptionsStatusBridge(), nullptr);
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 0u);
  Frame();
  EXPECT_EQ(announced, std::vector<bool>{true});
}

}  // namespace

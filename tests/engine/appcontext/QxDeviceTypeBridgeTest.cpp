// The device-type bridge deciding from the application context's screen (diagonals of whole
// inches at 100 DPI, on 3-4-5 and 5-12-13 triangles so that the inches come out exact), and the
// set-top box's bridge, which knows it drives a television.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxDeviceBridges.h"
#include "device/QxDeviceBridgesStrellan.h"
#include "gpu/QxScreen.h"

namespace {

using DeviceType = CQXDeviceTypeBridge::DeviceType;

// Drives the bridge through the one application context, where it finds the screen to measure.
// Each test puts a screen of chosen pixels there, asks for the type and checks the flag that tells
// whether this very call decided it. The context is destroyed before and after each test, because
// a screen left behind would change the next test's answers.
class DeviceTypeBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { CQXAppContext::Destroy(); }
  void TearDown() override { CQXAppContext::Destroy(); }

  static void SetScreenPixels(int32_t width, int32_t height) {
    CQXAppContext::GetInstance()->SetScreen(std::make_unique<CQXScreen>(width, height, 100, 100));
  }
};

TEST_F(DeviceTypeBridgeTest, TheDiagonalDecidesAndEachThresholdIsInclusive) {
  struct Case {
    const char* what;
    int32_t width;
    int32_t height;
    DeviceType type;
  };
  // 300 by 400 pixels have a diagonal of 500, which is 5.0 inches at 100 DPI. The limits are upper
  // ones: 6.8 is still a handset and 7.0 already a tablet, and a diagonal above the TV limit, such
  // as 120.0, has no type.
  const Case cases[] = {
      {"5.0 in", 300, 400, CQXDeviceTypeBridge::Handset},     {"6.8 in", 408, 544, CQXDeviceTypeBridge::Handset},
      {"7.0 in", 420, 560, CQXDeviceTypeBridge::Tablet},      {"13.0 in", 500, 1200, CQXDeviceTypeBridge::Tablet},
      {"40.0 in", 2400, 3200, CQXDeviceTypeBridge::TV},       {"110.0 in", 6600, 8800, CQXDeviceTypeBridge::TV},
      {"120.0 in", 7200, 9600, CQXDeviceTypeBridge::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetScreenPixels(c.width, c.height);
    // A new bridge for each row, since a decided answer is cached and would hide the next screen.
    CQXDeviceTypeBridge bridge;
    bool decided = false;
    EXPECT_EQ(bridge.GetDeviceType(&decided), c.type);
    EXPECT_EQ(decided, c.type != CQXDeviceTypeBridge::Unknown);
  }
}

TEST_F(DeviceTypeBridgeTest, OnlyADecidedAnswerIsCachedAndOnlyTheDecidingCallSaysSo) {
  CQXDeviceTypeBridge bridge;
  // Starts as true so that the false below proves the call writes the flag even when it decides
  // nothing.
  bool decided = true;
  EXPECT_EQ(bridge.GetDeviceType(&decided), CQXDeviceTypeBridge::Unknown) << "no screen yet";
  EXPECT_FALSE(decided);
  // The diagonal is 12000 pixels, or 120 inches, exactly the limit that is set further down.
  SetScreenPixels(7200, 9600);
  EXPECT_EQ(bridge.GetDeviceType(&decided), CQXDeviceTypeBridge::Unknown) << "too large: asked again next time";
  EXPECT_FALSE(decided);

  // Raising the TV threshold lets the same screen count; only that call decided.
  bridge.SetDeviceTypeThreshold(CQXDeviceTypeBridge::TV, 120.0f);
  EXPECT_EQ(bridge.GetDeviceType(&decided), CQXDeviceTypeBridge::TV);
  EXPECT_TRUE(decided);
  EXPECT_EQ(bridge.GetDeviceType(&decided), CQXDeviceTypeBridge::TV);
  EXPECT_FALSE(decided);
  // The flag is optional; the cached answer comes back without it.
  EXPECT_EQ(bridge.GetDeviceType(), CQXDeviceTypeBridge::TV);

  // Once cached, neither another screen nor another threshold changes the answer.
  SetScreenPixels(300, 400);
  // A fresh bridge would call this 5-inch screen a handset, so TV can only come from the cache.
  bridge.SetDeviceTypeThreshold(CQXDeviceTypeBridge::TV, 1.0f);
  EXPECT_EQ(bridge.GetDeviceType(&decided), CQXDeviceTypeBridge::TV);
  EXPECT_FALSE(decided);
}

TEST_F(DeviceTypeBridgeTest, OnlyTheHandsetTabletAndTvThresholdsCanBeSet) {
  SetScreenPixels(420, 560);  // 7 in
  for (const DeviceType ignored : {CQXDeviceTypeBridge::Unknown, CQXDeviceTypeBridge::Desktop}) {
    CQXDeviceTypeBridge bridge;
    // The value for these two types is dropped, so 7 inches stays a tablet under the default
    // limits.
    bridge.SetDeviceTypeThreshold(ignored, 100.0f);
    EXPECT_EQ(bridge.GetDeviceType(), CQXDeviceTypeBridge::Tablet) << ignored;
  }
  CQXDeviceTypeBridge handsets;
  // With the handset limit at 7.0 the screen fits both handset and tablet, and the smaller type
  // wins.
  handsets.SetDeviceTypeThreshold(CQXDeviceTypeBridge::Handset, 7.0f);
  EXPECT_EQ(handsets.GetDeviceType(), CQXDeviceTypeBridge::Handset);
  CQXDeviceTypeBridge tvs;
  // At 6.9 the tablet limit falls just below the screen's 7 inches, so the next larger type takes
  // it.
  tvs.SetDeviceTypeThreshold(CQXDeviceTypeBridge::Tablet, 6.9f);
  EXPECT_EQ(tvs.GetDeviceType(), CQXDeviceTypeBridge::TV);
}

TEST_F(DeviceTypeBridgeTest, TheSetTopBoxIsATelevisionWithoutAScreen) {
  CQXDeviceTypeBridgeTV bridge;
  bool decided = true;
  EXPECT_EQ(bridge.GetDeviceType(&decided), CQXDeviceTypeBridge::TV);
  EXPECT_FALSE(decided) << "never measured";
  // A 5-inch screen, which the measuring bridge would call a handset, makes no difference here.
  SetScreenPixels(300, 400);
  EXPECT_EQ(bridge.GetDeviceType(&decided), CQXDeviceTypeBridge::TV);
  EXPECT_FALSE(decided);
}

}  // namespace

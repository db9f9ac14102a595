// A hand-written application bundle builds nested "RCTView"s through the "UIManager" module on the
// React screen of a started application; the frame is drawn on Mesa's headless context and read
// back. The bundle lays out on the logical screen of 1920 × 1080, which the React view scales by
// 2/3 onto the 1280 × 720 surface, so a logical point (x, y) is drawn at pixel (2x/3, 2y/3).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QxHeadlessGL.h"
#include "QxPngFile.h"
#include "ReactHostTestSupport.h"
#include "ReactScreenGLTest.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeView.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "component/ReactComponent.h"
#include "egl/QxSurfaceStrellan.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowTree.h"
#include "support/QxLogCapture.h"

namespace {

using Rgb = std::array<int, 3>;

constexpr Rgb kMountGrey{0x20, 0x20, 0x20};
constexpr Rgb kMountRed{255, 0, 0};
constexpr Rgb kMountGreen{0, 255, 0};
constexpr Rgb kMountBlue{0, 0, 255};
constexpr Rgb kMountHalfBlueOnGrey{16, 16, 143};
constexpr Rgb kMountBlack{0, 0, 0};
constexpr Rgb kMountYellow{255, 255, 0};
constexpr Rgb kMountMagenta{255, 0, 255};
constexpr Rgb kMountCyan{0, 255, 255};
constexpr Rgb kMountWhite{255, 255, 255};
constexpr Rgb kMountOrange{255, 128, 0};
constexpr Rgb kMountHalfWhiteOnBlack{128, 128, 128};

// Two rows on the root (which lays out as a column):
//  2: 540 high, a row on grey: 3 red 25 % wide, 4 green 50 % with a 30-wide blue border and
//     rounded corners, 5 blue at half opacity 25 %;
//  7: the rest, a row on black: 8 yellow 600 × 300 at zIndex 2, 9 magenta 600 × 300 pulled 300
//     under 8 at zIndex 1, 10 cyan 300 × 300 moved down by 150, 11 white 200 × 200 turned 45°,
//     12 white at half alpha (a translucent colour, not an opacity) 100 × 100 at (1500, 940).
const char* const kMountStep = R"JS(
      function view(tag, props) { ui.createView(tag, 'RCTView', 1, props); }
      view(2, {height: 540, flexDirection: 'row', backgroundColor: 0xff202020});
      view(3, {width: '25%', backgroundColor: 0xffff0000});
      view(4, {width: '50%', backgroundColor: 0xff00ff00, borderWidth: 30, borderColor: 0xff0000ff,
               borderRadius: 120});
      view(5, {width: '25%', backgroundColor: 0xff0000ff, opacity: 0.5});
      view(7, {flex: 1, flexDirection: 'row', backgroundColor: 0xff000000});
      view(8, {width: 600, height: 300, backgroundColor: 0xffffff00, zIndex: 2});
      view(9, {width: 600, height: 300, marginLeft: -300, backgroundColor: 0xffff00ff, zIndex: 1});
      view(10, {width: 300, height: 300, backgroundColor: 0xff00ffff, transform: [{translateY: 150}]});
      view(11, {width: 200, height: 200, marginLeft: 200, backgroundColor: 0xffffffff,
                transform: [{rotate: '45deg'}]});
      view(12, {position: 'absolute', left: 1500, top: 400, width: 100, height: 100, backgroundColor: 0x80ffffff});
      ui.setChildren(2, [3, 4, 5]);
      ui.setChildren(7, [8, 9, 10, 11, 12]);
      ui.setChildren(1, [2, 7]);
)JS";

class ReactMountTest : public qxtest::ReactScreenGLTest {
 protected:
  void SetUp() override {
    qxtest::ReactScreenGLTest::SetUp();
    StartScreen({
        {"mount", kMountStep},
        {"recolour", "ui.updateView(3, 'RCTView', {backgroundColor: 0xffff8000});"},
        // Children [3, 4, 5]: 5 moves to the front, then the third (4) goes.
        {"rearrange", "ui.manageChildren(2, [2], [0], null, null, [2]);"},
    });
  }

  CQXSceneNode* Counterpart(uint64_t tag) const {
    qx::react::ReactComponent* node = Node(tag);
    return node != nullptr ? node->GetCounterpart() : nullptr;
  }
  bool HasSize(uint64_t tag, float width, float height) const {
    CQXSceneNode* node = Counterpart(tag);
    return node != nullptr && node->GetSize().x == width && node->GetSize().y == height;
  }
  void RunStep(const char* name) {
    controller->GetBridge()->CallJSFunction("MountTest", "run", qx::dyn::Value::makeArray(name));
  }
  Rgb Pixel(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * m_surfaceWidth + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
  }
  // The pixel of a logical point.
  Rgb At(float x, float y) const { return Pixel(static_cast<int>(x * 2.0f / 3.0f), static_cast<int>(y * 2.0f / 3.0f)); }
  static bool Near(const Rgb& a, const Rgb& b) {
    for (int channel = 0; channel < 3; ++channel) {
      if (std::abs(a[channel] - b[channel]) > 3) return false;
    }
    return true;
  }
  void Save(const char* name) {
    const std::filesystem::path path = qxtest::PicturePath(name);
    EXPECT_TRUE(m_gl->SavePng(path)) << path;
    std::fprintf(stderr, "  frame saved as %s\n", path.string().c_str());
  }
};

std::string MountRgbText(const Rgb& rgb) {
  return "(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
}

#define EXPECT_MOUNT_COLOUR(x, y, colour)                                                                     \
  EXPECT_TRUE(Near(At(x, y), colour)) << "logical (" << (x) << ", " << (y) << "): " << MountRgbText(At(x, y)) \
                                      << " instead of " << MountRgbText(colour)

TEST_F(ReactMountTest, NestedViewsAreDrawnWhereTheFlexboxLayoutPutsThemAndFollowUpdatesAndMoves) {
  // The React view shows the logical screen on the whole surface.
  EXPECT_EQ(screen->GetReactNativeView()->GetSize(), glm::vec3(1920.0f, 1080.0f, 0.1f));
  EXPECT_EQ(screen->GetReactNativeView()->GetScale(), glm::vec3(2.0f / 3.0f, 2.0f / 3.0f, 1.0f));

  ASSERT_TRUE(FramesUntil([&] { return HasSize(2, 1920, 540) && HasSize(11, 200, 200) && HasSize(7, 1920, 540); }));
  Frame();
  Save("ReactMount_mounted.png");
  EXPECT_EQ(Counterpart(4)->GetPosition(), glm::vec3(480.0f, 0.0f, 0.0f));
  EXPECT_EQ(Counterpart(4)->GetSize().x, 960.0f);

  EXPECT_MOUNT_COLOUR(150, 150, kMountRed);
  EXPECT_MOUNT_COLOUR(960, 270, kMountGreen);
  EXPECT_MOUNT_COLOUR(492, 270, kMountBlue);  // the border, inside 4's left edge
  EXPECT_MOUNT_COLOUR(484, 4, kMountGrey);    // outside 4's rounded corner
  EXPECT_MOUNT_COLOUR(1680, 270, kMountHalfBlueOnGrey);
  EXPECT_MOUNT_COLOUR(450, 690,
                      kMountYellow);  // 8 over 9 by zIndex, though 9 comes later
  EXPECT_MOUNT_COLOUR(750, 690, kMountMagenta);
  EXPECT_MOUNT_COLOUR(1050, 900, kMountCyan);  // 10 moved down by 150
  EXPECT_MOUNT_COLOUR(1050, 600, kMountBlack);
  EXPECT_MOUNT_COLOUR(1500, 640, kMountWhite);  // 11's centre stays where it was
  EXPECT_MOUNT_COLOUR(1410, 550, kMountBlack);  // and its corners turned away
  EXPECT_MOUNT_COLOUR(1800, 1000, kMountBlack);
  // A translucent colour is blended by its alpha: half white on black is grey, not white.
  EXPECT_MOUNT_COLOUR(1550, 990, kMountHalfWhiteOnBlack);

  RunStep("recolour");
  ASSERT_TRUE(FramesUntil([&] { return Near(At(150, 150), kMountOrange); }));
  EXPECT_MOUNT_COLOUR(960, 270, kMountGreen);
  Save("ReactMount_recoloured.png");

  RunStep("rearrange");
  ASSERT_TRUE(FramesUntil([&] { return Near(At(150, 150), kMountHalfBlueOnGrey); }));
  Frame();
  Save("ReactMount_rearranged.png");
  EXPECT_MOUNT_COLOUR(720, 150, kMountOrange);  // 3 now second
  EXPECT_MOUNT_COLOUR(1050, 270, kMountGrey);   // 4 removed
  EXPECT_MOUNT_COLOUR(1680, 270, kMountGrey);
  EXPECT_MOUNT_COLOUR(450, 690, kMountYellow);

  // A portrait surface: the logical screen turns to 1080 × 1920 and the tree lays out again in it.
  app->NotifySurfaceSizeChanged(720, 1280);
  EXPECT_TRUE(FramesUntil([&] { return HasSize(2, 1080, 540) && HasSize(7, 1080, 1380); }));
}

}  // namespace

// "scrollTo" from a bundle, seen in the frame drawn on Mesa's headless EGL: a scroll view filling
// the root holds 200 items of 100 logical pixels, red and blue in turn and the 101st green; after
// scrolling to 10050 the green item's lower half stands at the top of the window, the items after
// it below. A scroll view of the window's middle whose overflow scrolls, as a React scroll view's
// style makes it, cuts its items at its box, above it once scrolled and below it.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../bridge/ReactScreenGLTest.h"
#include "shadow/ShadowScrollView.h"
#include "view/list/QxListView.h"

namespace {

using ScrollFrameRgb = std::array<int, 3>;

constexpr ScrollFrameRgb kScrollFrameRed{255, 0, 0};
constexpr ScrollFrameRgb kScrollFrameBlue{0, 0, 255};
constexpr ScrollFrameRgb kScrollFrameGreen{0, 255, 0};

const char* const kScrollFrameMount = R"JS(
      ui.createView(2, 'RCTScrollView', 1, global.scrollViewProps || {flex: 1});
      ui.createView(3, 'RCTScrollContentView', 1, {});
      var items = [];
      for (var tag = 4; tag < 204; ++tag) {
        var colour = tag === 104 ? 0xff00ff00 : (tag % 2 ? 0xff0000ff : 0xffff0000);
        ui.createView(tag, 'RCTView', 1, {height: 100, backgroundColor: colour});
        items.push(tag);
      }
      ui.setChildren(3, items);
      ui.setChildren(2, [3]);
      ui.setChildren(1, [2]);
)JS";

class ScrollViewManagerFrameTest : public qxtest::ReactScreenGLTest {
 protected:
  void SetUp() override {
    qxtest::ReactScreenGLTest::SetUp();
    StartScreen({{"mount", std::string(MountPrelude()) + kScrollFrameMount},
                 {"scroll", "global.nativeModuleProxy.ScrollViewManager.scrollTo(2, 0, 10050, false);"}});
  }
  virtual const char* MountPrelude() const { return ""; }
  // The pixel of a logical point (the 1920 × 1080 logical screen on the 1280 × 720 surface).
  ScrollFrameRgb At(float x, float y) const {
    const size_t at =
        (static_cast<size_t>(y * 2.0f / 3.0f) * m_surfaceWidth + static_cast<size_t>(x * 2.0f / 3.0f)) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
  }
  bool Near(float x, float y, const ScrollFrameRgb& colour) const {
    const ScrollFrameRgb seen = At(x, y);
    for (int channel = 0; channel < 3; ++channel) {
      if (std::abs(seen[channel] - colour[channel]) > 3) return false;
    }
    return true;
  }
};

TEST_F(ScrollViewManagerFrameTest, TheScrolledOffsetStandsAtTheWindowsOrigin) {
  ASSERT_TRUE(FramesUntil([&] { return Near(960, 30, kScrollFrameRed) && Near(960, 130, kScrollFrameBlue); }));
  controller->GetBridge()->CallJSFunction("MountTest", "run", qx::dyn::Value::makeArray("scroll"));
  ASSERT_TRUE(FramesUntil([&] { return Near(960, 10, kScrollFrameGreen); }));
  const std::filesystem::path picture = qxtest::PicturePath("scroll_view_manager_scrolled");
  EXPECT_TRUE(m_gl->SavePng(picture));
  std::fprintf(stderr, "  frame saved as %s\n", picture.string().c_str());
  // 10000..10100 is the green item: its lower half fills the window's first 50 logical pixels.
  for (const float x : {10.0f, 960.0f, 1900.0f}) {
    EXPECT_TRUE(Near(x, 2, kScrollFrameGreen)) << x;
    EXPECT_TRUE(Near(x, 45, kScrollFrameGreen)) << x;
    EXPECT_TRUE(Near(x, 56, kScrollFrameBlue)) << x;  // tag 105
    EXPECT_TRUE(Near(x, 145, kScrollFrameBlue)) << x;
    EXPECT_TRUE(Near(x, 156, kScrollFrameRed)) << x;    // tag 106
    EXPECT_TRUE(Near(x, 1070, kScrollFrameBlue)) << x;  // 11120: tag 115
  }
}

// The scroll view stands from 90 to 990 of the window's 1080.
class ClippedScrollViewFrameTest : public ScrollViewManagerFrameTest {
 protected:
  const char* MountPrelude() const override {
    return "global.scrollViewProps = {position: 'absolute', left: 0, right: 0, top: 90, height: 900, " "overflow: 'scroll'};";
  }
};

TEST_F(ClippedScrollViewFrameTest, AScrollViewWhoseOverflowScrollsCutsItsItemsAtItsBox) {
  // Unscrolled: items 0 to 8 fill the box (item 8, red, ends at its bottom); below it, nothing.
  ASSERT_TRUE(FramesUntil([&] { return Near(960, 120, kScrollFrameRed) && Near(960, 980, kScrollFrameRed); }));
  EXPECT_EQ(At(960, 1000), (ScrollFrameRgb{0, 0, 0}));
  EXPECT_EQ(At(960, 60), (ScrollFrameRgb{0, 0, 0}));
  controller->GetBridge()->CallJSFunction("MountTest", "run", qx::dyn::Value::makeArray("scroll"));
  // Scrolled to 10050: the green item's lower half at the box's top; what scrolled past it is cut.
  ASSERT_TRUE(FramesUntil([&] { return Near(960, 100, kScrollFrameGreen); }));
  for (const float x : {10.0f, 960.0f, 1900.0f}) {
    EXPECT_EQ(At(x, 60), (ScrollFrameRgb{0, 0, 0})) << x;
    EXPECT_TRUE(Near(x, 135, kScrollFrameGreen)) << x;
    EXPECT_TRUE(Near(x, 980, kScrollFrameBlue)) << x;  // 10940: tag 113
    EXPECT_EQ(At(x, 1000), (ScrollFrameRgb{0, 0, 0})) << x;
  }
}

}  // namespace

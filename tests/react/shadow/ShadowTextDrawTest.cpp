// An "RCTText" built from JavaScript on the real bridge (a hand-written bundle through the inline
// loader) is drawn on Mesa's headless context: its two raw texts show as one line "onetwo" whose
// ink spans the width hb-shape gives the string and lies inside the laid-out box. The bundle lays out on the logical
// screen of 1920 × 1080, drawn at 2/3 on the 1280 × 720 surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "../bridge/ReactScreenGLTest.h"
#include "QxHeadlessGL.h"
#include "QxTestFixtures.h"
#include "TextSupport.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeView.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "egl/QxSurfaceStrellan.h"
#include "renderer/QxMesh.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "shadow/ShadowText.h"
#include "shadow/ShadowTree.h"
#include "support/QxLogCapture.h"
#include "text/QxTextLayoutHarfbuzz.h"

namespace qxtest {
namespace shadowtextdrawtest {

// A white page; on it, at (120, 90), 60-unit black text of two raw texts.
const char* const kTextDrawStep = R"JS(
      ui.createView(2, 'RCTView', 1, {flex: 1, backgroundColor: 0xffffffff, alignItems: 'flex-start',
                                      paddingLeft: 120, paddingTop: 90});
      ui.createView(3, 'RCTText', 1, {fontSize: 60});
      ui.createView(4, 'RCTRawText', 1, {text: 'one'});
      ui.createView(5, 'RCTRawText', 1, {text: 'two'});
      ui.setChildren(3, [4, 5]);
      ui.setChildren(2, [3]);
      ui.setChildren(1, [2]);
)JS";

// A mebibyte of words in one 30-unit text, 1680 wide, in the page's place of the first text.
const char* const kTextBookStep = R"JS(
      var book = 'Call me Ishmael. Some years ago, never mind how long precisely, having little money. ';
      while (book.length < 1048576) book += book;
      ui.createView(6, 'RCTText', 1, {fontSize: 30, width: 1680});
      ui.createView(7, 'RCTRawText', 1, {text: book.substring(0, 1048576)});
      ui.setChildren(6, [7]);
      ui.manageChildren(2, null, null, [6], [1], [0]);
)JS";

class ShadowTextDrawTest : public ReactScreenGLTest {
 protected:
  void SetUp() override {
    ReactScreenGLTest::SetUp();
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               m_assets.Path() / "qx_Arial-Regular.ttf");
    StartScreen({{"mount", kTextDrawStep}, {"book", kTextBookStep}}, m_assets.Path().string() + "/");
  }
  void RunStep(const char* name) {
    controller->GetBridge()->CallJSFunction("MountTest", "run", qx::dyn::Value::makeArray(name));
  }

  qx::react::ShadowText* Text() const {
    qx::react::ReactComponent* node = Node(3);
    return node != nullptr ? dynamic_cast<qx::react::ShadowText*>(node) : nullptr;
  }
  bool IsInk(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * m_surfaceWidth + x) * 4;
    return pixels[at] < 128 && pixels[at + 1] < 128 && pixels[at + 2] < 128;
  }

  TempDir m_assets;
};

TEST_F(ShadowTextDrawTest, TwoRawTextsAreDrawnAsOneLineAsWideAsHbShapeSays) {
  ASSERT_TRUE(FramesUntil([&] {
    qx::react::ShadowText* text = Text();
    return text != nullptr && text->GetCounterpart()->GetText() == "onetwo" &&
           text->GetYogaNode()->GetLayoutSize().x > 0.0f;
  }));
  Frame();
  Frame();
  const std::filesystem::path picture = PicturePath("ShadowTextDraw_onetwo.png");
  EXPECT_TRUE(m_gl->SavePng(picture));

  // The font's default size and colour: black on the white page.
  const double advance = HbShapeAdvance("onetwo", 60);
  EXPECT_NEAR(Text()->GetYogaNode()->GetLayoutSize().x, advance, 1.0);
  int left = m_surfaceWidth, right = -1, top = m_surfaceHeight, bottom = -1;
  for (int y = 0; y < m_surfaceHeight; ++y) {
    for (int x = 0; x < m_surfaceWidth; ++x) {
      if (!IsInk(x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, 0) << "no ink; see " << picture;
  // In logical units: the ink starts at the padding and spans nearly the whole advance (the side
  // bearings of "o" are all it lacks), on one line of the font's size.
  const double scale = 1.5;
  EXPECT_NEAR(left * scale, 120.0, 8.0) << picture;
  EXPECT_GT((right - left + 1) * scale, advance * 0.9) << picture;
  EXPECT_LT((right - left + 1) * scale, advance + 2.0) << picture;
  // Inside the laid-out box, whose height is the line's.
  const float boxHeight = Text()->GetYogaNode()->GetLayoutSize().y;
  EXPECT_GE(top * scale, 90.0 - 1.5) << picture;
  EXPECT_LE((bottom + 1) * scale, 90.0 + boxHeight + 1.5) << picture;
  EXPECT_LT((bottom - top + 1) * scale, 60.0) << picture;

  // A new scale to rasterise at asks for a new measurement.
  auto* root =
      dynamic_cast<qx::react::ShadowView*>(controller->GetBridge()->GetShadowTree()->GetShadowRegistry().Get(1));
  ASSERT_NE(root, nullptr);
  root->GetYogaNode()->CalculateLayout(glm::vec2(1920.0f, 1080.0f));
  // An ancestor touched without a new scale asks for nothing.
  Text()->GetCounterpart()->GetParent()->SetScale(glm::vec3(1.0f));
  app->Update(true, true);
  ASSERT_FALSE(Text()->GetYogaNode()->IsDirty());
  Text()->GetCounterpart()->GetParent()->SetScale(glm::vec3(2.0f, 2.0f, 1.0f));
  app->Update(true, true);
  EXPECT_TRUE(Text()->GetYogaNode()->IsDirty());
}

// A text of a mebibyte shows its first screen: it is laid out and drawn up to the text layout's
// limit, which is logged, and the text node keeps the whole text.
TEST_F(ShadowTextDrawTest, AMebibyteOfTextShowsItsFirstScreen) {
  ASSERT_TRUE(FramesUntil([&] { return Text() != nullptr && Text()->GetYogaNode()->GetLayoutSize().x > 0.0f; }));
  RunStep("book");
  auto book = [&]() -> qx::react::ShadowText* {
    qx::react::ReactComponent* node = Node(6);
    return node != nullptr ? dynamic_cast<qx::react::ShadowText*>(node) : nullptr;
  };
  ASSERT_TRUE(FramesUntil([&] {
    return Node(3) == nullptr && book() != nullptr && book()->GetYogaNode()->GetLayoutSize().y > 1080.0f &&
           book()->GetCounterpart()->GetMesh() != nullptr;
  }));
  Frame();
  const std::filesystem::path picture = PicturePath("ShadowTextDraw_book.png");
  EXPECT_TRUE(m_gl->SavePng(picture));

  EXPECT_EQ(book()->GetCounterpart()->GetTextLength(), 1048576);
  EXPECT_GE(log.Count("A text of 1048576 characters is laid out up to its first " +
                      std::to_string(CQXTextLayoutHarfbuzz::kMaxCodePoints) + "; the rest is not shown."),
            1u);
  // Never more quads than laid-out characters.
  EXPECT_LE(book()->GetCounterpart()->GetMesh()->GetDrawCount(), 6 * int32_t{CQXTextLayoutHarfbuzz::kMaxCodePoints});
  // Ink on the first line, and further down to the bottom of the screen: the screen is full of text.
  auto inkInRows = [&](int fromY, int toY) {
    int ink = 0;
    for (int y = fromY; y < toY; ++y) {
      for (int x = 80; x < 1200; ++x) ink += IsInk(x, y) ? 1 : 0;
    }
    return ink;
  };
  EXPECT_GT(inkInRows(60, 85), 500) << picture;
  EXPECT_GT(inkInRows(680, 715), 500) << picture;
}

}  // namespace shadowtextdrawtest
}  // namespace qxtest

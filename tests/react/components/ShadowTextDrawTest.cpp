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

#include "../host/ReactHostTestSupport.h"
#include "QxHeadlessGL.h"
#include "QxTestFixtures.h"
#include "TextSupport.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeView.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "egl/QxSurfaceStrellan.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "support/QxLogCapture.h"
#include "views/ShadowText.h"
#include "views/ShadowTree.h"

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

class ShadowTextDrawTest : public HeadlessGLTest {
 protected:
  ShadowTextDrawTest() {
    m_surfaceWidth = 1280;
    m_surfaceHeight = 720;
  }
  void SetUp() override {
    HeadlessGLTest::SetUp();
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               m_assets.Path() / "qx_Arial-Regular.ttf");
    CQXSurfaceCreationInfo info;
    info.width = m_surfaceWidth;
    info.height = m_surfaceHeight;
    surface = QxSurface::CreateSurface(info, 1);
    ASSERT_NE(surface, nullptr);
    surface->GetStrellanSurface()->SetNativeHandles(m_gl->Display(), m_gl->Surface());
    app = std::make_unique<ReactHostApp>();
    app->SetSurfaceSize(m_surfaceWidth, m_surfaceHeight, 120, 120);
    app->SetSurface(surface.get());
    app->SetAssetsPath(CQXString(m_assets.Path().string() + "/"));
    ASSERT_TRUE(app->Init());
    app->SetRenderingThrottled(false);
    app->SetClearColor(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    screen = std::make_unique<qx::react::ScreenViewController>(app->GetSceneManager(), app.get());
    ASSERT_TRUE(screen->Init());
    screen->StageAndShow();
    controller = std::make_unique<CQXReactNativeViewController>();
    controller->Init(screen->GetReactNativeView(), std::make_unique<qx::react::JsBundleLoaderInlineString>(
                                                       ReactMountBundle({{"mount", kTextDrawStep}})));
    controller->Start();
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const CapturedLine& line : log.Lines())
        std::fprintf(stderr, "  log: %s: %s\n", line.tag.c_str(), line.message.c_str());
    }
    controller.reset();
    screen.reset();
    if (app != nullptr) StopReactHostApp(app);
    surface.reset();
    qx::react::NativeModuleBase::ClearDeferredCalls();
    HeadlessGLTest::TearDown();
  }

  qx::react::ShadowText* Text() const {
    qx::react::ShadowTree* tree = controller->GetBridge()->GetShadowTree();
    qx::react::ReactComponent* node = tree != nullptr ? tree->GetShadowRegistry().Get(3) : nullptr;
    return node != nullptr ? dynamic_cast<qx::react::ShadowText*>(node) : nullptr;
  }
  void Frame() {
    app->Update(true, true);
    app->Draw();
    pixels = m_gl->ReadPixels();
    app->FinishFrame();
  }
  bool FramesUntil(const std::function<bool()>& done) {
    for (int frame = 0; frame < 2000; ++frame) {
      Frame();
      if (done()) return true;
    }
    return false;
  }
  bool IsInk(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * m_surfaceWidth + x) * 4;
    return pixels[at] < 128 && pixels[at + 1] < 128 && pixels[at + 2] < 128;
  }

  LogCapture log;
  TempDir m_assets;
  std::unique_ptr<CQXSurface> surface;
  std::unique_ptr<ReactHostApp> app;
  std::unique_ptr<qx::react::ScreenViewController> screen;
  std::unique_ptr<CQXReactNativeViewController> controller;
  std::vector<uint8_t> pixels;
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

}  // namespace shadowtextdrawtest
}  // namespace qxtest

// The assets viewer's previews drawn through the real geometry batch on a headless GL context from
// PNG files ImageMagick makes at test time (read back, probed and written to PNG for a person to
// look at), the zoom view's layout and focus point, and sound waveforms.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "../../asset/decoders/QxDecoderTestSupport.h"
#include "../../composition/QxCompositionFixtures.h"
#include "../../renderer/QxRenderSystemGLTestSupport.h"
#include "QxPngFile.h"
#include "QxTestFixtures.h"
#include "app/QxFramework.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetSound.h"
#include "asset/decoders/QxAssetDecoderWAV.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "composition/QxAECompositionReader.h"
#include "composition/QxAEViewTemplate.h"
#include "devtools/widgets/QxAssetsViewerWidget.h"
#include "gpu/QxScreen.h"
#include "gpu/QxSurface.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/geo/QxGeoList.h"
#include "overlay/geo/QxGeoScene.h"
#include "renderer/QxRenderTarget.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxEvent.h"
#include "signal/time/QxTime.h"
#include "text/QxTextAtlas.h"
#include "text/QxTextEngine.h"
#include "text/QxTextRendererFT.h"
#include "view/focus/QxFocusEngines.h"

namespace {

constexpr int32_t kPreviewFrameWidth = 640;
constexpr int32_t kPreviewFrameHeight = 480;

struct PreviewRgba {
  int r, g, b, a;
};

class DevAssetPreviewGL : public qxtest::RenderSystemGLTest<> {
 protected:
  DevAssetPreviewGL() {
    m_surfaceWidth = kPreviewFrameWidth;
    m_surfaceHeight = kPreviewFrameHeight;
  }
  void SetUp() override {
    RenderSystemGLTest::SetUp();
    if (HasFatalFailure()) return;
    m_manager = std::make_unique<CQXAssetManager>();
    m_loader = std::make_unique<CQXAssetLoader>();
    QxRegisterAssetDecoders(*m_loader);
    m_services = std::make_unique<CQXAssetManagerServices>(*m_manager, m_loader.get());
    IQXAssetServices::SetInstance(m_services.get());
    CQXSurfaceCreationInfo info;
    info.width = kPreviewFrameWidth;
    info.height = kPreviewFrameHeight;
    m_surface = QxSurface::CreateSurface(info, 1);
    ASSERT_NE(m_surface, nullptr);
    CQXAppContext::GetInstance()->SetSurface(m_surface.get());
    ASSERT_TRUE(m_renderer->Init(m_surface.get()));
    CQXAppContext::GetInstance()->SetScreen(
        std::make_unique<CQXScreen>(kPreviewFrameWidth, kPreviewFrameHeight, 120, 120));
    QxSetFrameworkTime(&m_clock);
    m_clock.SetFixedTimeStep(10000);
    m_draw->ProcessEvents();
    m_batch = CQXGeometryBatch::GetInstance();
    m_draw->ProcessEvents();
    ASSERT_TRUE(m_batch->IsEnabled());
  }
  void TearDown() override {
    CQXAppLifecycleDeleteQueue::Destroy();
    QxSetFrameworkTime(nullptr);
    CQXAppContext::Destroy();
    if (m_draw != nullptr) m_draw->ProcessEvents();
    IQXAssetServices::SetInstance(nullptr);
    m_services.reset();
    m_manager.reset();
    m_loader.reset();
    m_surface.reset();
    RenderSystemGLTest::TearDown();
  }

  // A PNG made by ImageMagick from the arguments, loaded as a texture.
  std::shared_ptr<CQXAssetTexture> MakeTexture(const std::string& name, const std::string& arguments) {
    const std::filesystem::path path = m_dir / (name + ".png");
    const qxtest::CommandResult made =
        qxtest::Run("convert " + arguments + " PNG32:" + qxtest::ShellQuote(path.string()));
    EXPECT_EQ(made.status, 0) << "convert " << arguments;
    auto asset = m_loader->LoadFromPath(CQXAssetTexture::GetClassTypeInfo(), CQXString(path.string()), nullptr);
    // As every asset the viewer lists, the texture is managed (which gives it its GPU object).
    EXPECT_TRUE(m_manager->AddAsset(asset));
    return std::dynamic_pointer_cast<CQXAssetTexture>(asset);
  }

  // Two frames (the first uploads the textures), the second read back and written out.
  std::vector<uint8_t> Frame(CQXGeoScene& scene, const char* picture) {
    for (int pass = 0; pass < 2; ++pass) {
      auto screen = std::shared_ptr<CQXRenderTarget>(
          CQXScreenRenderTarget::Create(CQXViewport(0, 0, kPreviewFrameWidth, kPreviewFrameHeight)));
      screen->SetClearColor(CQXColor(0.1f, 0.2f, 0.3f, 1.0f));
      m_renderer->PushRenderTarget(screen);
      m_batch->Begin();
      scene.Draw(*m_batch);
      m_batch->End();
      m_renderer->PopRenderTarget();
      m_draw->ProcessEvents();
      glFinish();
    }
    EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath(picture)));
    return m_gl->ReadPixels();
  }

  static PreviewRgba At(const std::vector<uint8_t>& rgba, float x, float y) {
    const size_t i = (static_cast<size_t>(y) * kPreviewFrameWidth + static_cast<size_t>(x)) * 4;
    return PreviewRgba{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }

  // A scene of the frame's size that lays nothing out by itself.
  static std::shared_ptr<CQXGeoScene> MakeScene() {
    return std::make_shared<CQXGeoScene>(glm::vec2(0.0f), glm::vec2(kPreviewFrameWidth, kPreviewFrameHeight));
  }

  std::shared_ptr<CQXAssetViewerItemButton> AddButton(CQXGeoScene& scene, const glm::vec2& at, int32_t mode,
                                                      const std::shared_ptr<CQXAsset>* asset) {
    auto button = std::make_shared<CQXAssetViewerItemButton>(at, glm::vec2(196.0f, 196.0f), asset);
    button->displayMode = mode;
    scene.AddChild(button);
    return button;
  }

  qxtest::TempDir m_dir;
  CQXTime m_clock;
  std::unique_ptr<CQXAssetManager> m_manager;
  std::unique_ptr<CQXAssetLoader> m_loader;
  std::unique_ptr<CQXAssetManagerServices> m_services;
  std::unique_ptr<CQXSurface> m_surface;
  CQXGeometryBatch* m_batch = nullptr;
};

bool PreviewIsCheckerGrey(const PreviewRgba& c) { return c.r == c.g && c.g == c.b && c.r >= 100 && c.r <= 150; }

// A red gradient along x: how far apart two probes are in texels shows the drawing scale.
const char* const kPreviewRedRamp = "-size 256x512 gradient:'#ff0000-#000000' -rotate 90";

TEST_F(DevAssetPreviewGL, FitsTwoToOneAndDrawsAtOneFifthOneAndFiveTimesAroundTheFocusPoint) {
  std::shared_ptr<CQXAsset> ramp = MakeTexture("ramp", kPreviewRedRamp);
  ASSERT_NE(ramp, nullptr);
  ASSERT_EQ(std::dynamic_pointer_cast<CQXAssetTexture>(ramp)->GetWidth(), 512);
  auto scene = MakeScene();
  AddButton(*scene, {0.0f, 0.0f}, CQXAssetViewerItemButton::Fitted, &ramp);
  AddButton(*scene, {200.0f, 0.0f}, CQXAssetViewerItemButton::ActualSize, &ramp);
  AddButton(*scene, {400.0f, 0.0f}, CQXAssetViewerItemButton::FiveTimesSize, &ramp);
  AddButton(*scene, {0.0f, 200.0f}, CQXAssetViewerItemButton::FifthSize, &ramp);
  const std::vector<uint8_t> rgba = Frame(*scene, "asset_preview_ramp.png");

  // Fitted: 192 × 96 in the 192 × 192 inner area, rows 50 to 146 (frame of 2).
  EXPECT_EQ(At(rgba, 0, 0).r, 255);
  EXPECT_TRUE(PreviewIsCheckerGrey(At(rgba, 98, 45)));
  EXPECT_EQ(At(rgba, 98, 55).g, 0);
  EXPECT_EQ(At(rgba, 98, 140).g, 0);
  EXPECT_TRUE(PreviewIsCheckerGrey(At(rgba, 98, 150)));
  EXPECT_EQ(At(rgba, 3, 98).g, 0);
  EXPECT_EQ(At(rgba, 192, 98).g, 0);

  // Around the centre, 100 units span 100 texels at actual size, 20 at five times (clipped to the
  // inner area) and 500 at one fifth.
  const auto span = [&](float cx, float cy) {
    return std::abs(At(rgba, cx + 50.0f, cy).r - At(rgba, cx - 50.0f, cy).r);
  };
  EXPECT_NEAR(span(298.0f, 98.0f), 100.0 * 255.0 / 511.0, 4.0);
  EXPECT_NEAR(span(498.0f, 98.0f), 20.0 * 255.0 / 511.0, 3.0);
  EXPECT_NEAR(span(98.0f, 298.0f), 500.0 * 255.0 / 511.0, 6.0);
  // One fifth: 102.4 × 51.2 around the centre, the checkerboard beyond.
  EXPECT_EQ(At(rgba, 98, 298 + 22).g, 0);
  EXPECT_TRUE(PreviewIsCheckerGrey(At(rgba, 98, 298 + 30)));
  EXPECT_EQ(At(rgba, 98 + 48, 298).g, 0);
  EXPECT_TRUE(PreviewIsCheckerGrey(At(rgba, 98 + 56, 298)));
  // Five times stays inside its inner area: the frame and the neighbour are untouched.
  EXPECT_EQ(At(rgba, 401, 98).g, 255);
}

TEST_F(DevAssetPreviewGL, WrapsTwoAndAHalfCopiesTintsChannelsAndPicksTheBackground) {
  std::shared_ptr<CQXAsset> square =
      MakeTexture("square",
                  "-size 64x128 gradient:'#ff0000-#000000' -rotate 90 " "-resize 64x64!");
  std::shared_ptr<CQXAsset> white = MakeTexture("white", "-size 64x64 xc:white");
  std::shared_ptr<CQXAsset> wide = MakeTexture("wide", "-size 128x64 xc:white");
  ASSERT_TRUE(square && white && wide);
  std::dynamic_pointer_cast<CQXAssetTexture>(square)->SetWrapMode(2, 2);

  auto scene = MakeScene();
  AddButton(*scene, {0.0f, 0.0f}, CQXAssetViewerItemButton::Wrapped, &square);
  const std::pair<int32_t, PreviewRgba> tints[] = {
      {CQXAssetViewerItemButton::RedChannel, {255, 0, 0, 255}},
      {CQXAssetViewerItemButton::GreenChannel, {0, 128, 0, 255}},
      {CQXAssetViewerItemButton::BlueChannel, {0, 0, 255, 255}},
      {CQXAssetViewerItemButton::AlphaChannel, {0, 0, 0, 255}},
  };
  for (size_t i = 0; i < 4; ++i) {
    AddButton(*scene, {200.0f + 100.0f * static_cast<float>(i % 2), 100.0f * static_cast<float>(i / 2)}, tints[i].first,
              &white)
        ->size = glm::vec2(96.0f, 96.0f);
  }
  // Backgrounds around a 2:1 texture, one band above and below.
  const std::pair<int32_t, int> backgrounds[] = {
      {CQXAssetViewerItemButton::OnBlack, 0},
      {CQXAssetViewerItemButton::OnWhite, 255},
      {CQXAssetViewerItemButton::RedChannel, 0},
      {CQXAssetViewerItemButton::Fitted, -1},
  };
  for (size_t i = 0; i < 4; ++i) {
    AddButton(*scene, {100.0f * static_cast<float>(i), 250.0f}, backgrounds[i].first, &wide)->size =
        glm::vec2(96.0f, 96.0f);
  }
  const std::vector<uint8_t> rgba = Frame(*scene, "asset_preview_modes.png");

  // u runs from -0.75 to 1.75 over 192 units: the texture's edges at 57.6 and 134.4.
  EXPECT_GT(std::abs(At(rgba, 2 + 55, 98).r - At(rgba, 2 + 60, 98).r), 150);
  EXPECT_GT(std::abs(At(rgba, 2 + 132, 98).r - At(rgba, 2 + 137, 98).r), 150);
  EXPECT_LT(std::abs(At(rgba, 2 + 90, 98).r - At(rgba, 2 + 95, 98).r), 30);

  for (size_t i = 0; i < 4; ++i) {
    const PreviewRgba c = At(rgba, 248.0f + 100.0f * static_cast<float>(i % 2), 48.0f + 100.0f * (i / 2));
    const PreviewRgba& want = tints[i].second;
    EXPECT_NEAR(c.r, want.r, 2) << "mode " << tints[i].first;
    EXPECT_NEAR(c.g, want.g, 2) << "mode " << tints[i].first;
    EXPECT_NEAR(c.b, want.b, 2) << "mode " << tints[i].first;
  }
  for (size_t i = 0; i < 4; ++i) {
    const float x = 100.0f * static_cast<float>(i) + 48.0f;
    const PreviewRgba band = At(rgba, x, 250.0f + 8.0f);
    if (backgrounds[i].second < 0) {
      EXPECT_TRUE(PreviewIsCheckerGrey(band)) << "mode " << backgrounds[i].first;
    } else {
      EXPECT_EQ(band.r, backgrounds[i].second) << "mode " << backgrounds[i].first;
      EXPECT_EQ(band.b, backgrounds[i].second) << "mode " << backgrounds[i].first;
    }
  }
}

TEST_F(DevAssetPreviewGL, ZoomViewPutsPreviewsBesideOrBelowAndFollowsThePointer) {
  std::shared_ptr<CQXAsset> ramp = MakeTexture("ramp", kPreviewRedRamp);
  ASSERT_NE(ramp, nullptr);
  auto scene = MakeScene();
  scene->layoutFlags = CQXGeoView::FillWidth | CQXGeoView::FillHeight;
  auto zoom = std::make_shared<CQXAssetsViewerZoomView>(ramp);
  zoom->BuildContents();
  scene->AddChild(zoom);
  const std::vector<uint8_t> rgba = Frame(*scene, "asset_preview_zoom_wide.png");
  (void)rgba;

  const auto large = zoom->GetLargePreview();
  const auto previews = zoom->GetPreviewsContainer();
  ASSERT_EQ(previews->GetChildren().size(), 11u);
  EXPECT_EQ(large->size.x, large->size.y);
  EXPECT_GE(previews->GetWorldPosition().x, large->GetWorldPosition().x + large->size.x * large->GetWorldScale());
  EXPECT_LE(previews->GetContentSize().x * previews->GetScale(),
            zoom->size.x - large->size.x - 2.0f * zoom->padding - zoom->spacing + 0.5f);
  EXPECT_EQ(zoom->GetPreview(0)->displayMode, CQXAssetViewerItemButton::ActualSize);
  EXPECT_EQ(zoom->GetPreview(10)->displayMode, CQXAssetViewerItemButton::AlphaChannel);

  // The pointer at the large preview's right edge, halfway down.
  const glm::vec2 p = large->GetWorldPosition();
  const float side = large->size.x * large->GetWorldScale();
  scene->HandlePointerEvent(static_cast<int32_t>(p.x + side), static_cast<int32_t>(p.y + side / 2.0f), 0, 0,
                            CQXEvent::ActionMove, 0, 0);
  for (uint32_t i = 0; i < 11; ++i) {
    EXPECT_FLOAT_EQ(zoom->GetPreview(i)->focusPoint.x, 1.0f) << i;
    EXPECT_NEAR(zoom->GetPreview(i)->focusPoint.y, 0.5f, 0.02f) << i;
  }
  EXPECT_FLOAT_EQ(large->focusPoint.x, 0.5f);

  // Higher than wide: the previews go below the large one.
  auto tall = std::make_shared<CQXGeoView>(glm::vec2(0.0f), glm::vec2(300.0f, 900.0f));
  scene->RemoveChild(zoom);
  tall->AddChild(zoom);
  zoom->Layout(*m_batch);
  EXPECT_GE(previews->GetPosition().y, large->GetPosition().y + large->size.y);
  EXPECT_EQ(large->size.x, 300.0f - 40.0f);
  // Too little room for the previews: they shrink to a token scale instead of failing.
  tall->size = glm::vec2(300.0f, 300.0f);
  zoom->Layout(*m_batch);
  EXPECT_EQ(previews->GetScale(), 0.05f);
}

// The glyph atlas of the text engine, filled with DejaVu Sans glyphs, previewed as the viewer lists
// it: the glyphs' coverage lies in the atlas's red channel.
TEST_F(DevAssetPreviewGL, PreviewsTheGlyphAtlasOfADebianFont) {
  if (!std::filesystem::exists(qxtest::kDejaVuSans)) GTEST_SKIP() << qxtest::kDejaVuSans << " is missing";
  CQXTextEngine engine;
  ASSERT_TRUE(engine.Init(0, {{CQXTextEngine::TextType::Atlas, 256}}));
  ASSERT_EQ(engine.AddFont(CQXString(qxtest::kDejaVuSans)), 0);
  CQXTextAtlas atlas(0);
  ASSERT_TRUE(atlas.Init(256, 256));
  for (const char32_t c : std::u32string(U"Qorvex@#WM")) {
    CQXGlyphKey key;
    key.fontID = 0;
    key.pixelSize = 48.0f;
    key.glyphIndex = static_cast<int32_t>(engine.GetTextRenderer()->GetGlyphIndex(0, c));
    ASSERT_NE(key.glyphIndex, 0);
    ASSERT_EQ(engine.PrepareGlyph(key, &atlas), 0);
  }
  atlas.UpdateTexture();
  std::shared_ptr<CQXAsset> texture = atlas.GetTexture();
  ASSERT_NE(texture, nullptr);
  ASSERT_FALSE(atlas.GetEntries().empty());

  auto scene = MakeScene();
  AddButton(*scene, {0.0f, 0.0f}, CQXAssetViewerItemButton::Fitted, &texture);
  AddButton(*scene, {200.0f, 0.0f}, CQXAssetViewerItemButton::RedChannel, &texture);
  AddButton(*scene, {400.0f, 0.0f}, CQXAssetViewerItemButton::OnWhite, &texture);
  const std::vector<uint8_t> rgba = Frame(*scene, "asset_preview_glyph_atlas.png");

  // The square atlas fills the 192 × 192 inner area: texel t lands on unit 2 + t × 0.75. Inside
  // each glyph's entry some pixel carries its ink; outside every entry the background shows.
  const auto inEntry = [&](float tx, float ty) {
    for (const CQXTextureAtlasEntry& entry : atlas.GetEntries()) {
      if (tx >= entry.x - 1 && tx <= entry.x + entry.width + 1 && ty >= entry.y - 1 && ty <= entry.y + entry.height + 1)
        return true;
    }
    return false;
  };
  int inked = 0;
  for (const CQXTextureAtlasEntry& entry : atlas.GetEntries()) {
    bool found = false;
    for (int ty = entry.y; ty < entry.y + entry.height && !found; ++ty) {
      for (int tx = entry.x; tx < entry.x + entry.width && !found; ++tx) {
        const PreviewRgba red = At(rgba, 200.0f + 2.0f + tx * 0.75f, 2.0f + ty * 0.75f);
        found = red.r > 200 && red.g == 0 && red.b == 0;
      }
    }
    inked += found ? 1 : 0;
  }
  EXPECT_EQ(inked, static_cast<int>(atlas.GetEntries().size()));
  int stray = 0;
  for (int ty = 0; ty < 256; ty += 3) {
    for (int tx = 0; tx < 256; tx += 3) {
      if (inEntry(static_cast<float>(tx), static_cast<float>(ty))) continue;
      const PreviewRgba red = At(rgba, 200.0f + 2.0f + tx * 0.75f, 2.0f + ty * 0.75f);
      const PreviewRgba white = At(rgba, 400.0f + 2.0f + tx * 0.75f, 2.0f + ty * 0.75f);
      stray += (red.r > 8 || white.g < 247) ? 1 : 0;
    }
  }
  EXPECT_EQ(stray, 0);
}

// A composition drawn by a scene manager into an offscreen target: the viewer previews the target's
// framebuffer through its colour attachment, fitted, on white and at a fifth of its size, upright
// although GL keeps the attachment's rows bottom up.
TEST_F(DevAssetPreviewGL, PreviewsACompositionDrawnOffscreen) {
  qxtest::TempDir assets;
  std::filesystem::create_directories(assets / "layout/default");
  qxtest::CompositionFixtures::Get().Install("focus_button", assets / "layout/default");
  CQXAECompositionReader reader;
  IQXCompositionReader::SetInstance(&reader);
  CQXAEViewTemplate::InstallRootViewBuilder();
  const CQXAssetLocator saved = CQXAssetLocator::GetDefault();
  CQXAssetLocator locator;
  locator.SetAssetsPath(CQXString(assets.Path().string() + "/"));
  CQXAssetLocator::SetDefault(locator);
  std::shared_ptr<CQXAsset> framebuffer;
  std::vector<uint8_t> rgba;
  {
    // The logical screen is the frame's 640 × 480; the target is as large, so the 150 × 80 button
    // covers its top left corner.
    std::shared_ptr<CQXRenderTarget> offscreen(
        CQXOffscreenRenderTarget::Create(CQXRenderTarget::ColorDepthStencil, kPreviewFrameWidth, kPreviewFrameHeight));
    offscreen->SetClearColor(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
    CQXSceneManager manager(&CQXQorvexFocusEngine::GetClassTypeInfo());
    manager.GetLogicalRoot()->SetRenderTarget(offscreen);
    std::unique_ptr<CQXSceneNode> button = manager.LoadScene(CQXString("focus_button.layout"), CQXSceneManager::None,
                                                             CQXSceneManager::Start, CQXSceneManager::Start, 0);
    ASSERT_NE(button, nullptr);
    button->SetRenderTarget(offscreen);
    ASSERT_TRUE(manager.AddScene(CQXString("button"), button, 0, false, nullptr));
    ASSERT_TRUE(manager.StageScene(CQXString("button")));
    for (int pass = 0; pass < 2; ++pass) {
      manager.Update(true, true);
      m_draw->ProcessEvents();
      manager.Draw();
      m_draw->ProcessEvents();
    }
    framebuffer = offscreen->GetFramebuffer();
    ASSERT_TRUE(QxAssetCast<CQXAssetFramebuffer>(framebuffer)->HasAttachment(0));

    auto scene = MakeScene();
    AddButton(*scene, {0.0f, 0.0f}, CQXAssetViewerItemButton::Fitted, &framebuffer);
    AddButton(*scene, {200.0f, 0.0f}, CQXAssetViewerItemButton::OnWhite, &framebuffer);
    AddButton(*scene, {400.0f, 0.0f}, CQXAssetViewerItemButton::FifthSize, &framebuffer);
    rgba = Frame(*scene, "asset_preview_offscreen_composition.png");
  }
  CQXAssetLocator::SetDefault(saved);
  CQXAEViewTemplate::UninstallRootViewBuilder();
  IQXCompositionReader::SetInstance(nullptr);

  // 4 : 3 fitted into 192 × 192: 192 × 144 from row 26; the button's 150 × 80 of 640 × 480 is
  // 45 × 24 there, in its blue (0.2, 0.3, 0.6); the cleared rest is transparent.
  // At a fifth, 128 × 96 around the centre (498, 98): the button's 30 × 16 at (434, 50).
  const auto isButtonBlue = [](const PreviewRgba& c) {
    return std::abs(c.r - 51) <= 3 && std::abs(c.g - 77) <= 3 && std::abs(c.b - 153) <= 3;
  };
  for (const glm::vec2& at : {glm::vec2(22.0f, 38.0f), glm::vec2(222.0f, 38.0f), glm::vec2(449.0f, 58.0f)}) {
    EXPECT_TRUE(isButtonBlue(At(rgba, at.x, at.y))) << at.x << ", " << at.y;
  }
  // The bottom left corners, where an upside-down picture would put it, show the background.
  EXPECT_TRUE(PreviewIsCheckerGrey(At(rgba, 22.0f, 26.0f + 132.0f)));
  EXPECT_EQ(At(rgba, 222.0f, 26.0f + 132.0f).g, 255);
  EXPECT_TRUE(PreviewIsCheckerGrey(At(rgba, 449.0f, 138.0f)));
  EXPECT_TRUE(PreviewIsCheckerGrey(At(rgba, 2.0f + 120.0f, 26.0f + 100.0f)));
  // Above the fitted area the background shows.
  EXPECT_TRUE(PreviewIsCheckerGrey(At(rgba, 22.0f, 20.0f)));
}

// The whole page over the frame: the summary bar starts with the textures' blue segment and the
// largest texture's row shows its thumbnail.
TEST_F(DevAssetPreviewGL, TheViewerPageDrawsTheSummaryBarAndTheRows) {
  std::shared_ptr<CQXAsset> ramp = MakeTexture("ramp", kPreviewRedRamp);
  ASSERT_NE(ramp, nullptr);
  ramp->SetName(CQXString("ramp"));
  CQXAssetsViewerWidget widget;
  widget.OnClicked();
  ASSERT_NE(widget.GetRootView(), nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    auto screen = std::shared_ptr<CQXRenderTarget>(
        CQXScreenRenderTarget::Create(CQXViewport(0, 0, kPreviewFrameWidth, kPreviewFrameHeight)));
    screen->SetClearColor(CQXColor(0.1f, 0.2f, 0.3f, 1.0f));
    m_renderer->PushRenderTarget(screen);
    widget.Draw();
    m_renderer->PopRenderTarget();
    m_draw->ProcessEvents();
    glFinish();
  }
  EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath("assets_viewer_page.png")));
  const std::vector<uint8_t> rgba = m_gl->ReadPixels();

  const auto& summary = widget.GetListView()->GetChildren().front()->GetChildren();
  ASSERT_GE(summary.size(), 2u);
  const auto bar = summary[1];
  const glm::vec2 at = bar->GetWorldPosition();
  const float s = bar->GetWorldScale();
  const PreviewRgba first = At(rgba, at.x + 3.0f * s, at.y + bar->size.y * s / 2.0f);
  EXPECT_EQ(first.r, 0);
  EXPECT_EQ(first.g, 0);
  EXPECT_EQ(first.b, 255);
  // The bar's frame is white.
  EXPECT_EQ(At(rgba, at.x + 3.0f * s, at.y + 1.0f).g, 255);

  std::shared_ptr<CQXAssetViewerItemView> rampRow;
  for (const auto& row : widget.GetRows()) {
    if (row->GetAsset() == ramp) rampRow = row;
  }
  ASSERT_NE(rampRow, nullptr);
  if (rampRow->GetWorldPosition().y + 196.0f < kPreviewFrameHeight) {
    const glm::vec2 thumb = rampRow->GetButton()->GetWorldPosition();
    const PreviewRgba middle = At(rgba, thumb.x + 150.0f, thumb.y + 98.0f);
    EXPECT_GT(middle.r, 100);
    EXPECT_EQ(middle.g, 0);
  }
}

// A segment no wider than its label (9 units a character) plus 2 shows only its colour; a wide one
// carries its size in MiB in the inverted colour.
TEST_F(DevAssetPreviewGL, SummaryBarLabelsOnlySegmentsWideEnough) {
  CQXAssetsViewerCategoryMap categories;
  categories[EQXAssetsViewerAssetType::Texture] = {1, 1u << 20};
  categories[EQXAssetsViewerAssetType::Buffer] = {1, 100u << 20};
  categories[EQXAssetsViewerAssetType::Total] = {2, 101u << 20};
  auto scene = MakeScene();
  auto bar =
      std::make_shared<CQXAssetsViewerSummaryBarView>(glm::vec2(10.0f, 10.0f), glm::vec2(406.0f, 48.0f), categories);
  bar->backgroundColor = CQXColor(1.0f, 1.0f, 1.0f, 1.0f);
  scene->AddChild(bar);
  const std::vector<uint8_t> rgba = Frame(*scene, "assets_viewer_bar.png");

  // 400 units: the texture segment is 3.96 wide ("1.0" needs more than 29), the buffers 396.
  int textureOther = 0;
  int bufferLabel = 0;
  for (int y = 14; y < 54; ++y) {
    for (int x = 12; x < 15; ++x) {
      const PreviewRgba c = At(rgba, static_cast<float>(x), static_cast<float>(y));
      if (!(c.r == 0 && c.g == 0 && c.b == 255)) ++textureOther;
    }
    for (int x = 20; x < 400; ++x) {
      const PreviewRgba c = At(rgba, static_cast<float>(x), static_cast<float>(y));
      if (c.r < 50 && c.g > 60 && c.g < 120 && c.b > 200) ++bufferLabel;
    }
  }
  EXPECT_EQ(textureOther, 0);
  EXPECT_GT(bufferLabel, 20);
  // The buffers' segment ends at the bar's inner right edge, 4 units of white beyond.
  const PreviewRgba end = At(rgba, 10 + 2 + 400 - 1, 30);
  EXPECT_EQ(end.r, 255);
  EXPECT_EQ(end.g, 165);
}

// ---- Waveforms ----

class DevAssetPreviewWaveform : public ::testing::Test {
 protected:
  // The marked rows of column x of the waveform of the samples.
  static std::vector<int> MarkedRows(const std::vector<float>& samples, uint32_t channels, uint32_t column,
                                     int* markedTotal = nullptr) {
    auto sound = std::make_shared<CQXAssetSound>();
    EXPECT_TRUE(sound->SetSamples(samples.data(), static_cast<uint32_t>(samples.size() / channels), channels));
    auto texture = CQXAssetViewerItemButton::CreateWaveformTexture(sound);
    EXPECT_NE(texture, nullptr);
    std::vector<int> rows;
    if (!texture) return rows;
    const auto* pixels = reinterpret_cast<const uint32_t*>(texture->PeekBitmap()->GetData());
    int total = 0;
    for (int y = 0; y < 192; ++y) {
      for (int x = 0; x < 192; ++x) {
        if (pixels[y * 192 + x] == 0) continue;
        EXPECT_EQ(pixels[y * 192 + x], 0xFFFFFFFFu);
        ++total;
        if (x == static_cast<int>(column)) rows.push_back(y);
      }
    }
    if (markedTotal != nullptr) *markedTotal = total;
    return rows;
  }
};

TEST_F(DevAssetPreviewWaveform, MarksEachChannelInItsBandAndKeepsWildSamplesInside) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A silent stereo frame: a = 95, rows 47 and 95 + 47.
  EXPECT_EQ(MarkedRows({0.0f, 0.0f}, 2, 0), (std::vector<int>{47, 142}));
  // Stereo extremes: channel 0 spans rows 0..95, channel 1 rows 95..190.
  EXPECT_EQ(MarkedRows({-1.0f, -1.0f}, 2, 0), (std::vector<int>{0, 95}));
  EXPECT_EQ(MarkedRows({1.0f, 1.0f}, 2, 0), (std::vector<int>{95, 190}));

  struct Case {
    float sample;
    int row;
  };
  // Mono, a = 191: out-of-range samples are held to the band, NaN is silence.
  const Case mono[] = {{-1.0f, 0}, {1.0f, 191}, {1.5f, 191}, {-7.0f, 0}, {inf, 191}, {-inf, 0}, {nan, 95}};
  for (const Case& c : mono) {
    EXPECT_EQ(MarkedRows({c.sample}, 1, 0), (std::vector<int>{c.row})) << c.sample;
  }
  // The last of three channels at +1.5 stays in its band (a = 63).
  EXPECT_EQ(MarkedRows({1.5f, 1.5f, 1.5f}, 3, 0), (std::vector<int>{63, 126, 189}));

  // 200 channels leave no room for bands: every mark lands on row 0, none outside the image.
  int total = 0;
  EXPECT_EQ(MarkedRows(std::vector<float>(200, 1.5f), 200, 0, &total), (std::vector<int>{0}));
  EXPECT_EQ(total, 1);

  // Frames spread over the 192 columns whatever the length.
  std::vector<float> long_(100000, 0.0f);
  MarkedRows(long_, 1, 191, &total);
  EXPECT_EQ(total, 192);
}

// A stereo 16-bit file written by Python's wave module: its silent first frame marks rows 47 and
// 142 of the first column.
TEST_F(DevAssetPreviewWaveform, AStereoWavFileMarksBothBands) {
  qxtest::DecoderServices services(48000);
  qxtest::TempDir dir;
  const std::filesystem::path path = dir / "stereo.wav";
  qxtest::RunGenerator("make_wav.py", path, R"({"rate":48000,"channels":2,"bits":16,"samples":[0,0,32767,-32768]})");
  CQXAssetDecoderWAV decoder;
  auto sound = QxAssetCast<CQXAssetSound>(decoder.DecodeFromPath(CQXString(path.string()), nullptr, nullptr));
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(sound->GetChannelCount(), 2u);
  auto texture = CQXAssetViewerItemButton::CreateWaveformTexture(sound);
  ASSERT_NE(texture, nullptr);
  const auto* pixels = reinterpret_cast<const uint32_t*>(texture->PeekBitmap()->GetData());
  std::vector<int> first;
  std::vector<int> second;
  for (int y = 0; y < 192; ++y) {
    if (pixels[y * 192] != 0) first.push_back(y);
    if (pixels[y * 192 + 96] != 0) second.push_back(y);
  }
  EXPECT_EQ(first, (std::vector<int>{47, 142}));
  // Full scale: channel 0 at the foot of its band and channel 1 at the head of its own, the row
  // the two bands share.
  EXPECT_EQ(second, (std::vector<int>{95}));
}

TEST_F(DevAssetPreviewWaveform, ASoundWithoutSamplesHasNoWaveform) {
  EXPECT_EQ(CQXAssetViewerItemButton::CreateWaveformTexture(std::make_shared<CQXAssetSound>()), nullptr);
  EXPECT_EQ(CQXAssetViewerItemButton::CreateWaveformTexture(nullptr), nullptr);
}

}  // namespace

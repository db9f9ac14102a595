// A 1280 × 1024 screen drawn on a headless GL context and read back: a red ground under a video
// surface view that fills the screen and shows a 1920 × 1080 video, so the picture is letterboxed
// into rows [152, 872). A platform surface cuts a hole there (transparent black, with or without
// the opaque backdrop); a texture surface of one colour shows that colour there.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "QxLogCapture.h"
#include "QxVideoSurfaceGLTestSupport.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "asset/gpu/QxSystemAssets.h"
#include "player/QxVideoSurface.h"
#include "player/QxVideoSurfaceView.h"
#include "renderer/QxMaterial.h"

namespace {

constexpr int32_t kGLScreenWidth = 1280;
constexpr int32_t kGLScreenHeight = 1024;

// One colour, as a texture surface whose frames never change.
class OneColourTextureSurface : public CQXVideoSurfaceTexture {
 public:
  explicit OneColourTextureSurface(std::shared_ptr<CQXAssetTextureRaw> texture) : m_texture(std::move(texture)) {}

 protected:
  void SetupMaterial(const std::shared_ptr<CQXMaterial>& material) override {
    material->SetTexture(0, m_texture);
    material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  }
  void ClearFrame() override {}

 private:
  std::shared_ptr<CQXAssetTextureRaw> m_texture;
};

class VideoSurfaceGL : public qxtest::RenderSystemGLTest<> {
 protected:
  VideoSurfaceGL() : m_clock([this] { return m_realTime += 16000; }) {
    m_surfaceWidth = kGLScreenWidth;
    m_surfaceHeight = kGLScreenHeight;
    QxSetFrameworkTime(&m_clock);
  }
  ~VideoSurfaceGL() override { QxSetFrameworkTime(nullptr); }

  void SetUp() override {
    RenderSystemGLTest::SetUp();
    if (HasFatalFailure()) return;
    // Made once the draw dispatcher exists, so the system assets (the shaders) reach the GPU.
    m_assets = std::make_unique<qxtest::ScopedAssetServices>();
    m_draw->ProcessEvents();
    CQXSurfaceCreationInfo info;
    info.width = kGLScreenWidth;
    info.height = kGLScreenHeight;
    m_screenSurface = QxSurface::CreateSurface(info, 1);
    ASSERT_NE(m_screenSurface, nullptr);
    {
      qxtest::LogCapture log;
      ASSERT_TRUE(m_renderer->Init(m_screenSurface.get()));
    }
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    m_manager->SetDrawSkipEnabled(false);
    m_clock.SetFixedTimeStep(16000);
    // A pixel-exact camera, the red ground and the video view over the whole screen.
    m_view = qxtest::StageVideoSurfaceScene(m_manager.get(), kGLScreenWidth, kGLScreenHeight,
                                            CQXColor(0.0f, 0.0f, 1.0f, 1.0f), Texture({255, 0, 0, 255}));
    ASSERT_NE(m_view, nullptr);
  }
  void TearDown() override {
    m_view = nullptr;
    m_manager.reset();
    m_assets.reset();
    RenderSystemGLTest::TearDown();
  }

  std::shared_ptr<CQXAssetTextureRaw> Texture(std::vector<uint8_t> rgba) {
    m_pixels.push_back(std::move(rgba));
    auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
    texture->SetFilterMode(1, 1);
    texture->SetData(m_pixels.back().data(), 1, 1, 1);
    EXPECT_TRUE(texture->EnsureGPUObject());
    m_draw->ProcessEvents();
    return texture;
  }

  // A frame drawn without a logged line or GL error, kept as png; answers it (RGBA rows from the top).
  std::vector<uint8_t> DrawFrame(const char* png) {
    m_clock.Update();
    qxtest::LogCapture log;
    m_manager->Update(false, false);
    m_draw->ProcessEvents();
    m_manager->Draw();
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].message;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::filesystem::path path = qxtest::PicturePath(png);
    EXPECT_TRUE(m_gl->SavePng(path));
    std::printf("frame: %s\n", path.c_str());
    return m_gl->ReadPixels();
  }
  static int Alpha(const std::vector<uint8_t>& rgba, int x, int y) {
    return rgba[(static_cast<size_t>(y) * kGLScreenWidth + static_cast<size_t>(x)) * 4 + 3];
  }

  uint64_t m_realTime = 0;
  CQXTime m_clock;
  std::unique_ptr<qxtest::ScopedAssetServices> m_assets;
  std::vector<std::vector<uint8_t>> m_pixels;
  std::unique_ptr<CQXSurface> m_screenSurface;
  std::unique_ptr<CQXSceneManager> m_manager;
  CQXVideoSurfaceView* m_view = nullptr;
};

const uint8_t kRed[3] = {255, 0, 0};
const uint8_t kBlack[3] = {0, 0, 0};
const uint8_t kGreen[3] = {0, 255, 0};

TEST_F(VideoSurfaceGL, APlatformSurfaceIsATransparentHoleWithOrWithoutTheOpaqueBackdrop) {
  struct Case {
    uint32_t capabilities;
    const char* png;
  };
  for (const Case& c : {Case{0, "video_hole_transparent.png"},
                        Case{CQXVideoSurface::OpaqueBackdrop, "video_hole_opaque_backdrop.png"}}) {
    SCOPED_TRACE(c.png);
    CQXVideoSurface surface(c.capabilities);
    surface.SetVideoSize({1920, 1080});
    m_view->SetVideoSurface(&surface);
    const std::vector<uint8_t> rgba = DrawFrame(c.png);
    EXPECT_EQ(
        qxtest::CountPixelsOffTwoColourBox(rgba, kGLScreenWidth, kGLScreenHeight, 0, 152, 1280, 872, kBlack, kRed), 0);
    for (int y : {152, 500, 871}) EXPECT_EQ(Alpha(rgba, 640, y), 0) << y;
    for (int y : {151, 872}) EXPECT_EQ(Alpha(rgba, 640, y), 255) << y;
    m_view->SetVideoSurface(nullptr);
  }
  // Without a surface the ground shows everywhere.
  EXPECT_EQ(qxtest::CountPixelsOffTwoColourBox(DrawFrame("video_no_surface.png"), kGLScreenWidth, kGLScreenHeight, 0, 0,
                                               0, 0, kRed, kRed),
            0);
}

TEST_F(VideoSurfaceGL, ATextureSurfaceOfOneColourIsLetterboxedAt152) {
  OneColourTextureSurface surface(Texture({0, 255, 0, 255}));
  surface.OnPlayerInit();
  surface.SetVideoSize({1920, 1080});
  m_view->SetVideoSurface(&surface);
  const std::vector<uint8_t> rgba = DrawFrame("video_texture_letterboxed.png");
  EXPECT_EQ(qxtest::CountPixelsOffTwoColourBox(rgba, kGLScreenWidth, kGLScreenHeight, 0, 152, 1280, 872, kGreen, kRed),
            0);
  m_view->SetVideoSurface(nullptr);
}

}  // namespace

// A player's surface in a video surface view, drawn on a headless GL context and read back: a
// 640 × 480 screen with a red ground, the view over the whole screen and a 640 × 360 video, so the
// picture takes rows [60, 420). The player is the scripted one; its texture surface shows a green
// picture as its decoded frame and an opaque black one when it drops the frame. Captions reach the
// view only through the player's dispatcher.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "../scene/QxSceneNodeTestSupport.h"
#include "QxPngFile.h"
#include "QxScriptedVideoPlayer.h"
#include "QxTestFixtures.h"
#include "QxVideoSurfaceGLTestSupport.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "asset/gpu/QxSystemAssets.h"
#include "player/QxClosedCaptions.h"
#include "player/QxVideoSurface.h"
#include "player/QxVideoSurfaceView.h"
#include "renderer/QxMaterial.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/thread/QxThread.h"
#include "text/QxTextEngine.h"

namespace {

constexpr int32_t kPlayerScreenWidth = 640;
constexpr int32_t kPlayerScreenHeight = 480;
constexpr int32_t kPlayerVideoTop = 60;
constexpr int32_t kPlayerVideoBottom = 420;

// A texture surface whose decoded frame is one picture; dropping the frame shows another.
class PictureTextureSurface : public CQXVideoSurfaceTexture {
 public:
  PictureTextureSurface(std::shared_ptr<CQXAssetTextureRaw> picture, std::shared_ptr<CQXAssetTextureRaw> cleared)
      : m_picture(std::move(picture)), m_cleared(std::move(cleared)) {}

  // The platform decoded a frame.
  void ShowPicture() { GetMaterial()->SetTexture(0, m_picture); }

 protected:
  void SetupMaterial(const std::shared_ptr<CQXMaterial>& material) override {
    material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  }
  void ClearFrame() override { GetMaterial()->SetTexture(0, m_cleared); }

 private:
  std::shared_ptr<CQXAssetTextureRaw> m_picture;
  std::shared_ptr<CQXAssetTextureRaw> m_cleared;
};

// The scripted platform with such a surface, which carries the player's captions dispatcher as a
// platform's surface must.
class PicturePlayer : public qxtest::ScriptedPlatformPlayer {
 public:
  PicturePlayer(std::vector<std::string>* calls, std::shared_ptr<CQXAssetTextureRaw> picture,
                std::shared_ptr<CQXAssetTextureRaw> cleared)
      : ScriptedPlatformPlayer(calls), m_picture(std::move(picture)), m_cleared(std::move(cleared)) {}

  PictureTextureSurface& Surface() { return static_cast<PictureTextureSurface&>(*GetVideoSurface()); }

 protected:
  std::unique_ptr<CQXVideoSurface> CreateSurface_() override {
    auto surface = std::make_unique<PictureTextureSurface>(m_picture, m_cleared);
    surface->SetClosedCaptionsDispatcher(GetClosedCaptionsDispatcher());
    return surface;
  }

 private:
  std::shared_ptr<CQXAssetTextureRaw> m_picture;
  std::shared_ptr<CQXAssetTextureRaw> m_cleared;
};

struct PlayerFrameColour {
  uint8_t r, g, b;
  bool Near(const uint8_t* p) const {
    return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
  }
};
constexpr PlayerFrameColour kPlayerRed{255, 0, 0};
constexpr PlayerFrameColour kPlayerGreen{0, 255, 0};
constexpr PlayerFrameColour kPlayerBlack{0, 0, 0};
constexpr PlayerFrameColour kPlayerBlue{0, 0, 255};
constexpr PlayerFrameColour kPlayerWhite{255, 255, 255};

// The box around the pixels of one colour; empty (count 0) when there are none.
struct PlayerInk {
  int left = kPlayerScreenWidth;
  int top = kPlayerScreenHeight;
  int right = -1;
  int bottom = -1;
  int count = 0;
};

PlayerInk FindPlayerInk(const std::vector<uint8_t>& rgba, const PlayerFrameColour& colour) {
  PlayerInk ink;
  for (int y = 0; y < kPlayerScreenHeight; ++y) {
    for (int x = 0; x < kPlayerScreenWidth; ++x) {
      if (!colour.Near(&rgba[(static_cast<size_t>(y) * kPlayerScreenWidth + static_cast<size_t>(x)) * 4])) continue;
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      ink.right = std::max(ink.right, x + 1);
      ink.bottom = std::max(ink.bottom, y + 1);
      ++ink.count;
    }
  }
  return ink;
}

class VideoSurfacePlayerGL : public qxtest::RenderSystemGLTest<> {
 protected:
  VideoSurfacePlayerGL() : m_clock([this] { return m_now; }) {
    m_surfaceWidth = kPlayerScreenWidth;
    m_surfaceHeight = kPlayerScreenHeight;
    QxSetFrameworkTime(&m_clock);
  }
  ~VideoSurfacePlayerGL() override { QxSetFrameworkTime(nullptr); }

  void SetUp() override {
    RenderSystemGLTest::SetUp();
    if (HasFatalFailure()) return;
    m_dispatcher = std::make_shared<CQXEventDispatcher>();
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
    CQXEventDispatcher::SetDefaultDispatcher(m_dispatcher);
    m_assets = std::make_unique<qxtest::ScopedAssetServices>();
    m_draw->ProcessEvents();
    m_screenSurface = qxtest::MakeRendererSurface(kPlayerScreenWidth, kPlayerScreenHeight);
    ASSERT_NE(m_screenSurface, nullptr);
    m_engine = std::make_unique<CQXTextEngine>();
    ASSERT_TRUE(m_engine->Init(0, {{CQXTextEngine::TextType::Atlas, 512}, {CQXTextEngine::TextType::SDF, 512}}));
    ASSERT_GE(m_engine->AddFont(CQXString(qxtest::kDejaVuSans)), 0);
    QxSetFrameworkTextEngine(m_engine.get());
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    m_manager->SetDrawSkipEnabled(false);
    // A pixel-exact camera, the red ground and the video view over the whole screen.
    m_view = qxtest::StageVideoSurfaceScene(m_manager.get(), kPlayerScreenWidth, kPlayerScreenHeight,
                                            CQXColor(0.3f, 0.3f, 0.3f, 1.0f), Texture({255, 0, 0, 255}));
    ASSERT_NE(m_view, nullptr);
    m_player = std::make_unique<PicturePlayer>(&m_calls, Texture({0, 255, 0, 255}), Texture({0, 0, 0, 255}));
    m_player->Init();
    m_view->SetVideoSurface(m_player->GetVideoSurface());
    m_player->SetVideoSurfaceSize(640, 360);
  }
  void TearDown() override {
    m_player.reset();
    m_view = nullptr;
    m_manager.reset();
    QxSetFrameworkTextEngine(nullptr);
    m_engine.reset();
    m_assets.reset();
    m_screenSurface.reset();
    if (m_dispatcher != nullptr) {
      CQXEventDispatcher::SetDefaultDispatcher(nullptr);
      CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
    }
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

  // Two frames 20 ms apart (the first puts glyphs into the atlas), the second kept as png and
  // answered (RGBA rows from the top). The engine clock drives the player's time updater.
  std::vector<uint8_t> DrawFrame(const char* png) {
    for (int pass = 0; pass < 2; ++pass) {
      m_now += 20000;
      m_clock.Update();
      m_dispatcher->ProcessEvents();
      m_manager->Update(false, true);
      m_draw->ProcessEvents();
      m_manager->Draw();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::filesystem::path path = qxtest::PicturePath(png);
    EXPECT_TRUE(m_gl->SavePng(path));
    std::printf("frame: %s\n", path.c_str());
    return m_gl->ReadPixels();
  }

  // A ready, playing stream whose decoded frame is on screen.
  void PlayStream() {
    std::unique_ptr<CQXAbstractVideoPlayer::DRMConfiguration> none;
    m_player->Prepare(CQXUrl(CQXString("http://127.0.0.1/a.mp4")), CQXAbstractVideoPlayer::StreamingFormat::MP4,
                      CQXAbstractVideoPlayer::PlaybackState::Playing, none, 0);
    m_player->FinishLoading();
    m_player->Surface().ShowPicture();
  }

  // White 24-pixel text on opaque blue, centred on (x, y) of the video.
  static ClosedCaption PlayerCaption(const char* text, float x, float y, uint64_t endTimeMs) {
    ClosedCaption caption;
    ClosedCaptionSegment segment;
    segment.text = CQXString(text);
    segment.fontSize = 24.0f;
    segment.fontFamily = CQXString("DejaVu Sans");
    caption.segments.push_back(segment);
    caption.windowColor = CQXColor(0.0f, 0.0f, 1.0f, 1.0f);
    caption.x = x;
    caption.y = y;
    caption.endTimeMs = endTimeMs;
    return caption;
  }

  uint64_t m_now = 1000000;
  CQXTime m_clock;
  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
  std::unique_ptr<qxtest::ScopedAssetServices> m_assets;
  std::vector<std::vector<uint8_t>> m_pixels;
  std::unique_ptr<CQXSurface> m_screenSurface;
  std::unique_ptr<CQXTextEngine> m_engine;
  std::unique_ptr<CQXSceneManager> m_manager;
  CQXVideoSurfaceView* m_view = nullptr;
  std::vector<std::string> m_calls;
  std::unique_ptr<PicturePlayer> m_player;
};

// Rows of the video area are all of one colour but where a caption box stands; outside it the
// ground shows.
TEST_F(VideoSurfacePlayerGL, UnloadingTheStreamDropsItsLastFrameAndItsCaptions) {
  PlayStream();
  m_player->GetClosedCaptionsDispatcher()->AddCaption(PlayerCaption("Stays", 320.0f, 180.0f, 0));
  const std::vector<uint8_t> playing = DrawFrame("player_texture_playing.png");
  const PlayerInk green = FindPlayerInk(playing, kPlayerGreen);
  EXPECT_EQ(green.left, 0);
  EXPECT_EQ(green.right, kPlayerScreenWidth);
  EXPECT_EQ(green.top, kPlayerVideoTop);
  EXPECT_EQ(green.bottom, kPlayerVideoBottom);
  EXPECT_GT(FindPlayerInk(playing, kPlayerBlue).count, 0);
  EXPECT_EQ(FindPlayerInk(playing, kPlayerRed).count, kPlayerScreenWidth * (480 - 360));

  m_player->Stop();
  ASSERT_EQ(m_player->GetPlayerState().mediaState, CQXAbstractVideoPlayer::MediaState::Unloaded);
  const std::vector<uint8_t> stopped = DrawFrame("player_texture_unloaded.png");
  EXPECT_EQ(FindPlayerInk(stopped, kPlayerGreen).count, 0);
  EXPECT_EQ(FindPlayerInk(stopped, kPlayerBlue).count, 0);
  EXPECT_EQ(FindPlayerInk(stopped, kPlayerBlack).count, kPlayerScreenWidth * 360);
  EXPECT_EQ(FindPlayerInk(stopped, kPlayerRed).count, kPlayerScreenWidth * (480 - 360));
}

// A caption centred on the video's top-left corner is pushed into the safe area of the video (not
// of the screen) and drawn over the picture; the player's position, published each frame while
// it plays, takes it away after its end time.
TEST_F(VideoSurfacePlayerGL, CaptionsSentThroughThePlayerDrawOverItsVideoUntilTheirEnd) {
  PlayStream();
  m_player->currentTimeMs = 1000;
  m_player->GetClosedCaptionsDispatcher()->AddCaption(PlayerCaption("Caption", 0.0f, 0.0f, 5000));
  const float margin = 360.0f / 216.0f;

  const std::vector<uint8_t> shown = DrawFrame("player_captions_over_video.png");
  const PlayerInk box = FindPlayerInk(shown, kPlayerBlue);
  ASSERT_GT(box.count, 0);
  EXPECT_NEAR(box.left, 0.1f * 640.0f - margin, 1.5f);
  EXPECT_NEAR(box.top, kPlayerVideoTop + 0.1f * 360.0f - margin, 1.5f);
  EXPECT_GT(box.right - box.left, 60);
  const PlayerInk text = FindPlayerInk(shown, kPlayerWhite);
  ASSERT_GT(text.count, 20);
  EXPECT_GE(text.left, box.left);
  EXPECT_LE(text.right, box.right);
  EXPECT_GE(text.top, box.top);
  EXPECT_LE(text.bottom, box.bottom);
  // The picture is all around the box: the caption is over the video.
  const PlayerInk green = FindPlayerInk(shown, kPlayerGreen);
  EXPECT_LT(green.left, box.left);
  EXPECT_LT(green.top, box.top);
  EXPECT_GT(green.bottom, box.bottom);

  m_player->currentTimeMs = 5000;
  EXPECT_EQ(FindPlayerInk(DrawFrame("player_captions_at_end.png"), kPlayerBlue).count, box.count);
  m_player->currentTimeMs = 5001;
  const std::vector<uint8_t> after = DrawFrame("player_captions_after_end.png");
  EXPECT_EQ(FindPlayerInk(after, kPlayerBlue).count, 0);
  EXPECT_EQ(FindPlayerInk(after, kPlayerGreen).count, kPlayerScreenWidth * 360);
}

}  // namespace

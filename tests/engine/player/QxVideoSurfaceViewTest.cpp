// The video surface view on the null renderer: the video and captions nodes fitted to the video's
// aspect inside the view, the hole or the texture it shows, a surface moving between views with its
// captions registration, the platform surface's screen rectangle, and what the player offers of
// its surface.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "../view/QxSceneViewTestSupport.h"
#include "QxLogCapture.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "player/QxAbstractVideoPlayer.h"
#include "player/QxClosedCaptions.h"
#include "player/QxVideoSurface.h"
#include "player/QxVideoSurfaceView.h"
#include "renderer/QxMaterial.h"

namespace {

// A platform surface that records the rectangles the view passes it.
class RecordingPlatformSurface : public CQXVideoSurfacePlatform {
 public:
  using CQXVideoSurfacePlatform::CQXVideoSurfacePlatform;
  // Keeps each rectangle as {x, y, width, height} in call order, so a test can check both the
  // values and how often the view passed one.
  void SetVideoRectangle(int32_t x, int32_t y, int32_t width, int32_t height) override {
    rectangles.push_back({x, y, width, height});
  }
  std::vector<std::vector<int32_t>> rectangles;
};

// Counts the calls of the two hooks and does nothing else, so its material gets neither a shader
// program nor a texture from here.
class PlainTextureSurface : public CQXVideoSurfaceTexture {
 public:
  using CQXVideoSurfaceTexture::CQXVideoSurfaceTexture;
  int setups = 0;
  int clears = 0;

 protected:
  void SetupMaterial(const std::shared_ptr<CQXMaterial>& /*material*/) override { ++setups; }
  void ClearFrame() override { ++clears; }
};

// Builds views on the fixture's manager without putting them in a scene. A test stands in for the
// frame loop by calling m_clock.Update(), which is when a view does its per-frame work.
class VideoSurfaceViewFixture : public qxtest::SceneViewFixture {
 protected:
  void SetUp() override {
    SceneViewFixture::SetUp();
    // Every pass a frame.
    m_clock.SetFixedTimeStep(16000);
  }
  // Answers an initialised view that the caller owns. The name has to be set before Init, because
  // Init builds the names of the child nodes from it.
  std::unique_ptr<CQXVideoSurfaceView> MakeView(float width, float height) {
    auto view = std::make_unique<CQXVideoSurfaceView>();
    EXPECT_TRUE(view->BuildTree(m_manager.get(), qxtest::TemplateAsset(Template(width, height)), 0));
    view->SetName(CQXString("video"));
    EXPECT_TRUE(view->Init());
    return view;
  }
  // The box a fitted node covers in the view: its position and its size times its scale.
  static glm::vec4 Fitted(CQXSceneNode* node) {
    // A fitted node keeps the video's pixel size and is stretched by its scale, so neither alone
    // gives the box: 640 × 480 at scale 1.5 covers 960 × 720.
    const glm::vec3 size = node->GetSize() * node->GetScale();
    return {node->GetPosition().x, node->GetPosition().y, size.x, size.y};
  }
  // The RGBA bytes of the one pixel of the texture at slot 0 of the video node's material.
  static std::vector<int> HolePixel(CQXVideoSurfaceView& view) {
    std::shared_ptr<CQXMaterial> material = view.GetVideoNode()->GetMaterial(0);
    // An empty answer stands for no material, no CQXAssetTexture at slot 0 or no bitmap. It
    // differs from any four-number pixel, so the comparison in the test fails instead of reading
    // through null.
    if (material == nullptr) return {};
    auto texture = std::dynamic_pointer_cast<CQXAssetTexture>(material->GetTexture(0));
    if (texture == nullptr || texture->PeekBitmap() == nullptr) return {};
    const CQXBitmap& bitmap = *texture->PeekBitmap();
    EXPECT_EQ(bitmap.GetWidth(), 1);
    EXPECT_EQ(bitmap.GetHeight(), 1);
    const uint8_t* p = bitmap.GetData();
    return {p[0], p[1], p[2], p[3]};
  }
};

using VideoSurfaceView = VideoSurfaceViewFixture;

TEST_F(VideoSurfaceView, InitNamesTheVideoAndCaptionsNodesAfterTheViewAndStacksCaptionsOnTop) {
  std::unique_ptr<CQXVideoSurfaceView> view = MakeView(640.0f, 360.0f);
  ASSERT_NE(view->GetVideoNode(), nullptr);
  ASSERT_NE(view->GetClosedCaptionsNode(), nullptr);
  EXPECT_EQ(view->GetVideoNode()->GetName().GetStdString(), "video_VideoNode");
  EXPECT_EQ(view->GetClosedCaptionsNode()->GetName().GetStdString(), "video_ClosedCaptionsRootNode");
  // The captions node has to be the very next child after the video node, so that nothing comes
  // between the picture and its captions.
  EXPECT_EQ(view->IndexOfChild(view->GetVideoNode()) + 1, view->IndexOfChild(view->GetClosedCaptionsNode()));
  EXPECT_EQ(glm::vec2(view->GetClosedCaptionsNode()->GetSize()), glm::vec2(640.0f, 360.0f));
  // The view runs on the fixture's clock; the tests below depend on this when they use
  // m_clock.Update() as a frame.
  EXPECT_EQ(view->GetClock(), &m_clock);
}

TEST_F(VideoSurfaceView, VideoIsLetterboxedOrPillarboxedToItsAspectInTheView) {
  struct Case {
    glm::ivec2 video;
    glm::vec2 view;
    glm::vec4 expected;  // x, y, width, height in the view
  };
  // The smaller of the two ratios is the scale and the rest is split evenly. 1920 × 1080 in 1280 ×
  // 1024 takes 1280 / 1920, giving 720 rows and (1024 - 720) / 2 = 152 above. 1080 × 1920 in 1280
  // × 720 takes 0.375, giving 405 columns and 437.5 to the left: the position is not rounded to
  // whole pixels.
  const Case cases[] = {
      {{1920, 1080}, {1280.0f, 1024.0f}, {0.0f, 152.0f, 1280.0f, 720.0f}},
      {{640, 480}, {1280.0f, 720.0f}, {160.0f, 0.0f, 960.0f, 720.0f}},
      {{1280, 720}, {640.0f, 360.0f}, {0.0f, 0.0f, 640.0f, 360.0f}},
      {{1080, 1920}, {1280.0f, 720.0f}, {437.5f, 0.0f, 405.0f, 720.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.video.x << "x" << c.video.y << " in " << c.view.x << "x" << c.view.y);
    std::unique_ptr<CQXVideoSurfaceView> view = MakeView(c.view.x, c.view.y);
    CQXVideoSurface surface;
    // The size is known before the surface is attached and no frame follows, so attaching alone
    // has to fit both nodes.
    surface.SetVideoSize(c.video);
    view->SetVideoSurface(&surface);
    for (CQXSceneNode* node : {view->GetVideoNode(), static_cast<CQXSceneNode*>(view->GetClosedCaptionsNode())}) {
      EXPECT_EQ(node->GetSize(), glm::vec3(glm::vec2(c.video), 0.1f));
      const glm::vec4 fitted = Fitted(node);
      // Scales such as 1280 / 1920 have no exact float value, hence the tolerance.
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(fitted[i], c.expected[i], 0.01f) << i;
    }
    EXPECT_EQ(view->GetClosedCaptionsNode()->GetVideoSize(), c.video);
  }
}

TEST_F(VideoSurfaceView, ASizeChangeFollowsAndAHeightOfZeroIsIgnored) {
  std::unique_ptr<CQXVideoSurfaceView> view = MakeView(1280.0f, 720.0f);
  CQXVideoSurface surface;
  view->SetVideoSurface(&surface);
  // No video size yet: the nodes keep the view's size.
  EXPECT_EQ(glm::vec2(view->GetVideoNode()->GetSize()), glm::vec2(1280.0f, 720.0f));
  // With the surface attached, a new size refits at once, without a frame: scale 720 / 480 = 1.5,
  // width 960, and (1280 - 960) / 2 = 160 on the left.
  surface.SetVideoSize({640, 480});
  EXPECT_EQ(Fitted(view->GetVideoNode()), glm::vec4(160.0f, 0.0f, 960.0f, 720.0f));
  // The view grows: the next frame refits.
  view->SetSize(glm::vec3(1920.0f, 1080.0f, 0.0f));
  // Scale is now 1080 / 480 = 2.25, so the width is 1440 and x is (1920 - 1440) / 2 = 240.
  m_clock.Update();
  EXPECT_EQ(Fitted(view->GetVideoNode()), glm::vec4(240.0f, 0.0f, 1440.0f, 1080.0f));
  // The size without height is dropped whole: the nodes and the captions' video size stay at 640 ×
  // 480.
  surface.SetVideoSize({640, 0});
  EXPECT_EQ(view->GetVideoNode()->GetSize(), glm::vec3(640.0f, 480.0f, 0.1f));
  EXPECT_EQ(view->GetClosedCaptionsNode()->GetVideoSize(), glm::ivec2(640, 480));
  // Nor does a frame refit to a video without height.
  view->SetSize(glm::vec3(1280.0f, 720.0f, 0.0f));
  m_clock.Update();
  // A refit to the old 640 × 480 would give x 160 and width 960 here; the unchanged box shows that
  // the frame left the fit alone.
  EXPECT_EQ(Fitted(view->GetVideoNode()), glm::vec4(240.0f, 0.0f, 1440.0f, 1080.0f));
}

// Without area there is no aspect to fit to: the nodes keep their last fit instead of NaN.
TEST_F(VideoSurfaceView, AVideoOrViewWithoutAreaLeavesTheFitAsItWas) {
  std::unique_ptr<CQXVideoSurfaceView> view = MakeView(1280.0f, 720.0f);
  CQXVideoSurface surface;
  surface.SetVideoSize({640, 480});
  view->SetVideoSurface(&surface);
  const glm::vec4 fitted(160.0f, 0.0f, 960.0f, 720.0f);
  // A width of zero passes a check of the height alone, so this case needs its own test. The scale
  // must stay at 720 / 480 = 1.5.
  surface.SetVideoSize({0, 480});
  m_clock.Update();
  EXPECT_EQ(view->GetVideoNode()->GetScale(), glm::vec3(1.5f, 1.5f, 1.0f));
  // The good size is put back first, so that in the next step only the view lacks area.
  surface.SetVideoSize({640, 480});
  view->SetSize(glm::vec3(0.0f, 0.0f, 0.0f));
  m_clock.Update();
  EXPECT_EQ(Fitted(view->GetVideoNode()), fitted);
  EXPECT_EQ(Fitted(view->GetClosedCaptionsNode()), fitted);
}

TEST_F(VideoSurfaceView, APlatformSurfaceShowsAHoleTransparentOrOpaqueBlack) {
  struct Case {
    uint32_t capabilities;
    std::vector<int> pixel;
    int32_t blendMode;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}, 0},
      {CQXVideoSurface::OpaqueBackdrop, {0, 0, 0, 255}, 2},
      // RenderToTexture is not a platform surface's.
      {CQXVideoSurface::RenderToTexture, {0, 0, 0, 0}, 0},
  };
  std::unique_ptr<CQXVideoSurfaceView> view = MakeView(320.0f, 180.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capabilities);
    RecordingPlatformSurface surface(c.capabilities);
    // The constructor must drop bit 0x01 from what it is given and keep the other bits.
    EXPECT_EQ(surface.GetCapabilities(), c.capabilities & ~0x01u);
    // Each surface lives for one pass and is still attached when it is destroyed, so the next pass
    // starts from a view that its surface has already left.
    view->SetVideoSurface(&surface);
    EXPECT_EQ(HolePixel(*view), c.pixel);
    EXPECT_EQ(view->GetVideoNode()->GetMaterial(0)->GetBlendMode(), c.blendMode);
    EXPECT_NE(view->GetVideoNode()->GetMaterial(0)->GetShaderProgram(), nullptr);
  }
  // Nothing detached the last surface by hand: its destructor did, and it took the hole's material
  // off the video node too.
  EXPECT_EQ(view->GetVideoSurface(), nullptr);
  EXPECT_EQ(view->GetVideoNode()->GetMaterial(0), nullptr);
}

TEST_F(VideoSurfaceView, ATextureSurfaceLendsTheViewItsMaterial) {
  PlainTextureSurface surface(0x100);
  // The 0x100 passed in is kept and the class adds 0x3f of its own.
  EXPECT_EQ(surface.GetCapabilities(), 0x13fu);
  // Initialising the player runs both hooks once, before any view is attached, so the material is
  // set up by the time a view borrows it.
  surface.OnPlayerInit();
  EXPECT_EQ(surface.setups, 1);
  EXPECT_EQ(surface.clears, 1);
  std::unique_ptr<CQXVideoSurfaceView> view = MakeView(320.0f, 180.0f);
  view->SetVideoSurface(&surface);
  // The node holds the very same material, not a copy, so a texture the surface sets on it later
  // shows in the view without a call to the view.
  EXPECT_EQ(view->GetVideoNode()->GetMaterial(0), surface.GetMaterial());
  EXPECT_EQ(surface.GetMaterial()->GetBlendMode(), 1);
  // The picture changes behind the scene's back: every frame redraws the view.
  view->ClearDirtyFlag(CQXSceneNode::DirtySubtree);
  // The flag has just been cleared and nothing in the view has changed since, so only this frame
  // can set it again.
  m_clock.Update();
  EXPECT_NE(view->GetDirtyFlags() & CQXSceneNode::DirtySubtree, 0);
}

TEST_F(VideoSurfaceView, ASurfaceMovesBetweenViewsWithItsCaptionsAndLeavesThemWhenEitherGoes) {
  // Declared before the surface and the views so that it outlives them: attaching adds a view's
  // captions node to its renderers, and detaching takes it out again.
  CQXClosedCaptionsDispatcher dispatcher;
  auto surface = std::make_unique<CQXVideoSurface>();
  surface->SetClosedCaptionsDispatcher(&dispatcher);
  std::unique_ptr<CQXVideoSurfaceView> first = MakeView(320.0f, 180.0f);
  std::unique_ptr<CQXVideoSurfaceView> second = MakeView(640.0f, 360.0f);
  first->SetVideoSurface(surface.get());
  EXPECT_EQ(surface->GetAttachedView(), first.get());
  EXPECT_EQ(dispatcher.GetRenderers(), std::vector<IQXClosedCaptionsRenderer*>{first->GetClosedCaptionsNode()});

  // A surface has one view at a time. Attaching it here must also clear the first view, its
  // material and its captions registration, with no call to that view.
  second->SetVideoSurface(surface.get());
  EXPECT_EQ(first->GetVideoSurface(), nullptr);
  EXPECT_EQ(first->GetVideoNode()->GetMaterial(0), nullptr);
  EXPECT_EQ(surface->GetAttachedView(), second.get());
  EXPECT_EQ(dispatcher.GetRenderers(), std::vector<IQXClosedCaptionsRenderer*>{second->GetClosedCaptionsNode()});
  // The first view no longer follows the surface's size.
  surface->SetVideoSize({1920, 1080});
  EXPECT_EQ(glm::vec2(first->GetVideoNode()->GetSize()), glm::vec2(320.0f, 180.0f));
  EXPECT_EQ(second->GetVideoNode()->GetSize(), glm::vec3(1920.0f, 1080.0f, 0.1f));

  // Setting the same surface again keeps one registration.
  second->SetVideoSurface(surface.get());
  EXPECT_EQ(dispatcher.GetRenderers().size(), 1u);
  EXPECT_EQ(surface->GetAttachedView(), second.get());

  // The surface goes (its player with it): the view shows nothing and its captions leave.
  surface.reset();
  EXPECT_EQ(second->GetVideoSurface(), nullptr);
  EXPECT_EQ(second->GetVideoNode()->GetMaterial(0), nullptr);
  EXPECT_TRUE(dispatcher.GetRenderers().empty());

  // A view that goes first lets go of its surface.
  CQXVideoSurface other;
  other.SetClosedCaptionsDispatcher(&dispatcher);
  // The first view has been without a surface since the move, so it can be used again here.
  first->SetVideoSurface(&other);
  first.reset();
  // The surface must not keep a pointer to the destroyed view, since it outlives it here.
  EXPECT_EQ(other.GetAttachedView(), nullptr);
  EXPECT_TRUE(dispatcher.GetRenderers().empty());
}

TEST_F(VideoSurfaceView, APlatformSurfaceThatFollowsTheRectangleGetsItEveryFrame) {
  std::unique_ptr<CQXVideoSurfaceView> view = MakeView(1280.0f, 1024.0f);
  RecordingPlatformSurface following(CQXVideoSurface::FollowsRectangle);
  RecordingPlatformSurface fixed(0);
  // The sizes are set before attaching, so the first rectangle passed is already the fitted one.
  for (RecordingPlatformSurface* surface : {&following, &fixed}) surface->SetVideoSize({1920, 1080});

  // Attaching passes the rectangle once, whatever the surface's bits.
  view->SetVideoSurface(&fixed);
  m_clock.Update();
  // One attach and one frame leave a single entry: without FollowsRectangle the frame passes
  // nothing.
  EXPECT_EQ(fixed.rectangles, (std::vector<std::vector<int32_t>>{{0, 152, 1280, 720}}));

  view->SetVideoSurface(&following);
  view->SetPosition(glm::vec3(100.0f, 50.0f, 0.0f));
  m_clock.Update();
  // The first entry comes from attaching, the second from the frame after the move: 0 + 100 and
  // 152 + 50 = 202.
  EXPECT_EQ(following.rectangles, (std::vector<std::vector<int32_t>>{{0, 152, 1280, 720}, {100, 202, 1280, 720}}));
  EXPECT_EQ(fixed.rectangles.size(), 1u);
}

TEST_F(VideoSurfaceView, APlatformSurfaceGetsARectangleWithoutAreaWhileItsViewIsHidden) {
  std::unique_ptr<CQXVideoSurfaceView> view = MakeView(640.0f, 360.0f);
  RecordingPlatformSurface surface(CQXVideoSurface::FollowsRectangle);
  // The surface has no video size, so the rectangle shown is the whole view.
  view->SetVideoSurface(&surface);
  const std::vector<int32_t> shown{0, 0, 640, 360};
  const std::vector<int32_t> hidden{0, 0, 0, 0};
  const struct {
    const char* what;
    std::function<void(CQXVideoSurfaceView&)> change;
    std::vector<int32_t> expected;
  } steps[] = {
      {"hidden", [](CQXVideoSurfaceView& v) { v.Hide(); }, hidden},
      {"shown", [](CQXVideoSurfaceView& v) { v.Show(); }, shown},
      {"transparent", [](CQXVideoSurfaceView& v) { v.SetOpacity(0.0f); }, hidden},
      {"faint", [](CQXVideoSurfaceView& v) { v.SetOpacity(0.5f); }, shown},
  };
  // The steps share one view and their order matters: "shown" undoes "hidden", and "transparent"
  // needs a view that is visible again, so that opacity alone hides it.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(*view);
    // Cleared after the change, so that only what the frame itself passes is compared.
    surface.rectangles.clear();
    m_clock.Update();
    EXPECT_EQ(surface.rectangles, std::vector<std::vector<int32_t>>{step.expected});
  }
}

TEST_F(VideoSurfaceView, ThePlayerForwardsTheVideoSizeAndHasAMaterialOnlyForATextureSurface) {
  std::unique_ptr<CQXAbstractVideoPlayer> player = CQXAbstractVideoPlayer::CreatePlayer();
  // The size is set before Init as well, where it must do no harm; the fit checked below follows
  // the second call, made with the view attached.
  player->SetVideoSurfaceSize(640, 480);
  player->Init();
  std::unique_ptr<CQXVideoSurfaceView> view = MakeView(1280.0f, 720.0f);
  view->SetVideoSurface(player->GetVideoSurface());
  player->SetVideoSurfaceSize(640, 480);
  EXPECT_EQ(Fitted(view->GetVideoNode()), glm::vec4(160.0f, 0.0f, 960.0f, 720.0f));

  qxtest::LogCapture log;
  // The surface this player creates is not a texture surface, so there is no material to answer:
  // the result is null and the reason is logged.
  EXPECT_EQ(player->GetVideoMaterial(), nullptr);
  EXPECT_TRUE(log.Contains("Error getting video material, the surface is not of type CQXVideoSurfaceTexture!"));
  // The player takes its surface with it while the view lives on, so the view must have let go of
  // it.
  player.reset();
  EXPECT_EQ(view->GetVideoSurface(), nullptr);
}

}  // namespace

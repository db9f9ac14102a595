// A platform view drawn by the scene manager on a headless GL context and read back over an opaque
// background: live, its rectangle is transparent black, a hole for the native surface below; as a
// texture, the proxy's material shows there instead.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../renderer/QxRenderSystemGLTestSupport.h"
#include "../../scene/QxSceneNodeTestSupport.h"
#include "../QxSceneViewTestSupport.h"
#include "QxPngFile.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "asset/gpu/QxSystemAssets.h"
#include "gpu/QxSurface.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "view/focus/QxFocusEngines.h"
#include "view/web/QxPlatformView.h"

namespace {

// Draws one scene through the scene manager twice and compares every pixel read back with an exact
// RGBA value. The fixture's constructor fixes the frame's size, the test builds a scene of a
// camera and one platform view, and ExpectFrame checks the picture after each Draw. The proxy only
// lends a material; what changes between the two frames is the presentation mode, followed by a
// content notice and another Update. The first two sizes below are the whole frame's, the two with
// View in their names the rectangle's.
constexpr int32_t kHoleWidth = 320;
constexpr int32_t kHoleHeight = 200;
// The view covers x 100 to 219 and y 40 to 119. It is centred across but sits 20 pixels above the
// middle, so a picture flipped top to bottom would miss the expected rectangle.
constexpr int32_t kHoleLeft = 100;
constexpr int32_t kHoleTop = 40;
constexpr int32_t kHoleViewWidth = 120;
constexpr int32_t kHoleViewHeight = 80;

// The platform's texture is one red texel.
class RedTextureProxy final : public CQXPlatformViewProxy {
 public:
  explicit RedTextureProxy(std::shared_ptr<CQXMaterial> material) : m_material(std::move(material)) {}
  // The mode, rectangle and visibility calls are dropped, since this test judges the picture
  // alone.
  void SetLive(bool) override {}
  void SetRect(const int32_t*) override {}
  void SetVisible(bool) override {}
  const std::shared_ptr<CQXMaterial>& GetMaterial() override { return m_material; }

 private:
  std::shared_ptr<CQXMaterial> m_material;
};

class PlatformViewGL : public qxtest::RenderSystemGLTest<> {
 protected:
  // gtest runs the constructor before SetUp, so the size is known before SetUp makes anything from
  // it.
  PlatformViewGL() {
    m_surfaceWidth = kHoleWidth;
    m_surfaceHeight = kHoleHeight;
  }

  // Pixels inside the view's rectangle that differ from inside, and outside it from outside.
  void ExpectFrame(const char* png, const std::vector<uint8_t>& inside, const std::vector<uint8_t>& outside) {
    const std::vector<uint8_t> rgba = m_gl->ReadPixels();
    const std::filesystem::path path = qxtest::PicturePath(png);
    // Saved before the comparison, so a failing frame still leaves a picture to look at.
    EXPECT_TRUE(m_gl->SavePng(path));
    std::printf("frame: %s\n", path.c_str());
    int wrong = 0;
    for (int y = 0; y < kHoleHeight; ++y) {
      for (int x = 0; x < kHoleWidth; ++x) {
        // Half-open on the right and at the bottom: x = 219 is inside and x = 220 outside.
        const bool in =
            x >= kHoleLeft && x < kHoleLeft + kHoleViewWidth && y >= kHoleTop && y < kHoleTop + kHoleViewHeight;
        const std::vector<uint8_t>& expected = in ? inside : outside;
        // Rows are packed without padding, four bytes a pixel: pixel (100, 40) starts at byte (40
        // × 320 + 100) × 4 = 51600.
        const uint8_t* pixel = &rgba[(static_cast<size_t>(y) * kHoleWidth + static_cast<size_t>(x)) * 4];
        if (std::vector<uint8_t>(pixel, pixel + 4) != expected) {
          // Only the first five wrong pixels are printed, but counting goes on, so the final check
          // shows how much of the 64000 is off.
          if (wrong < 5)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(pixel[0]) << "," << int(pixel[1]) << ","
                          << int(pixel[2]) << "," << int(pixel[3]);
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
};

TEST_F(PlatformViewGL, LivePunchesATransparentHoleAndTextureShowsTheProxysMaterial) {
  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  std::unique_ptr<CQXSurface> surface = qxtest::MakeRendererSurface(kHoleWidth, kHoleHeight);
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(m_renderer->Init(surface.get()));
  auto manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  auto scene = std::make_unique<CQXSceneNode>("scene");
  scene->SetSceneManager(manager.get());
  scene->SetSize(glm::vec3(kHoleWidth, kHoleHeight, 0.0f));
  std::shared_ptr<CQXRenderTarget> target = CQXScreenRenderTarget::Create(CQXViewport(0, 0, kHoleWidth, kHoleHeight));
  // The background has alpha 255, so a transparent pixel inside the rectangle must have been
  // written by the view and not merely left undrawn.
  target->SetClearColor(CQXColor(0.0f, 0.0f, 1.0f, 1.0f));
  scene->SetRenderTarget(target);
  auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
  camera->SetSceneManager(manager.get());
  // Fitting the field of view to the frame makes one unit on the z = 0 plane one pixel, which lets
  // the size constants serve as pixel bounds.
  camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(kHoleWidth), static_cast<float>(kHoleHeight));
  scene->AddChild(std::move(camera));

  auto view = std::make_unique<CQXPlatformView>();
  view->SetName(CQXString("page"));
  view->SetSceneManager(manager.get());
  view->SetSize(glm::vec3(kHoleViewWidth, kHoleViewHeight, 0.0f));
  view->SetPosition(glm::vec3(kHoleLeft, kHoleTop, 0.0f));
  ASSERT_TRUE(view->Init());
  // The scene takes ownership of the view on the next line; this pointer is how the test still
  // reaches it.
  CQXPlatformView* platform = view.get();
  scene->AddChild(std::move(view));
  std::unique_ptr<CQXSceneNode> owned(std::move(scene));
  ASSERT_TRUE(manager->AddScene("main", owned, 0, false, nullptr));
  ASSERT_TRUE(manager->StageScene("main"));

  std::vector<uint8_t> red = {255, 0, 0, 255};
  auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
  texture->SetFilterMode(1, 1);
  texture->SetData(red.data(), 1, 1, 1);
  ASSERT_TRUE(texture->EnsureGPUObject());
  auto material = std::make_shared<CQXMaterial>();
  material->SetTexture(0, texture);
  material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  RedTextureProxy proxy(material);
  platform->SetProxy(&proxy);
  m_draw->ProcessEvents();

  const std::vector<uint8_t> blue = {0, 0, 255, 255};
  // No mode has been chosen yet: the first frame shows the presentation a newly attached proxy
  // gets, which is live.
  ASSERT_TRUE(manager->Update(false, true));
  manager->Draw();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ExpectFrame("platform_view_live.png", {0, 0, 0, 0}, blue);

  platform->SetPresentationMode(CQXPlatformView::Texture);
  // Switching the mode alone leaves the hole on the surface node. The proxy's material goes there
  // with the next content notice, so without this call the second frame would still be
  // transparent.
  proxy.NotifyContentChanged();
  ASSERT_TRUE(manager->Update(false, true));
  manager->Draw();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ExpectFrame("platform_view_texture.png", red, blue);
  // The proxy is a local declared after the manager and so is destroyed before it; detaching here
  // ends the link while both still exist.
  platform->SetProxy(nullptr);
}

}  // namespace

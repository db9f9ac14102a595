// A perspective camera fitted to 1280 × 720 drawn on a headless GL context and read back: the
// z = 0 plane must come out at pixel scale, every quad edge on its exact pixel row or column,
// whether the camera is the scene's own or sits inside a pixel-space orthographic camera.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../renderer/QxDrawListTestSupport.h"
#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxSceneNodeTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "bitmap/QxBitmap.h"
#include "renderer/QxGPUExportUtilities.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/transform/QxTransformSystem.h"

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

class CameraGL : public qxtest::RenderSystemGLTest<> {
 protected:
  CameraGL() {
    m_surfaceWidth = kWidth;
    m_surfaceHeight = kHeight;
    m_system = std::make_unique<CQXTransformSystem>(&m_system);
  }

  std::shared_ptr<CQXAssetTextureRaw> Texture(std::vector<uint8_t>& rgba) {
    auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
    texture->SetFilterMode(1, 1);
    texture->SetData(rgba.data(), 1, 1, 1);
    EXPECT_TRUE(texture->EnsureGPUObject());
    m_draw->ProcessEvents();
    return texture;
  }

  template <class T = CQXSceneNode>
  T* AddTo(CQXSceneNode& parent, const char* name) {
    auto node = std::make_unique<T>(name);
    node->SetTransformSystem(&m_system);
    return static_cast<T*>(parent.AddChild(std::move(node)));
  }

  // A solid quad of the texture's colour at a position.
  void AddQuad(CQXSceneNode& parent, const char* name, const std::shared_ptr<CQXAssetTextureRaw>& texture,
               const glm::vec2& position, const glm::vec2& size) {
    CQXSceneNode* quad = AddTo(parent, name);
    ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*quad, texture, size.x, size.y));
    quad->SetSize(glm::vec3(size, 1.0f));
    quad->SetPosition(glm::vec3(position, 0.0f));
  }

  std::unique_ptr<CQXTransformSystem> m_system;
};

TEST_F(CameraGL, AFittedPerspectiveCameraDrawsTheZeroPlanePixelExact) {
  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  std::vector<uint8_t> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  auto redTexture = Texture(red);
  auto blueTexture = Texture(blue);
  // The screen: the headless context's own surface, of the frame's size.
  std::shared_ptr<CQXRenderTarget> screen = CQXScreenRenderTarget::Create(CQXViewport(0, 0, kWidth, kHeight));
  screen->SetClearColor(CQXColor(0.0f, 1.0f, 0.0f, 1.0f));

  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "inside a pixel-space orthographic camera" : "the scene's own camera");
    auto root = std::make_unique<CQXSceneNode>("root");
    root->SetTransformSystem(&m_system);
    root->SetRenderTarget(screen);
    CQXSceneNode* scene = root.get();
    if (nested) {
      auto* ortho = AddTo<CQXOrthographicCameraSceneNode>(*root, "ortho");
      ortho->SetRight(static_cast<float>(kWidth));
      ortho->SetBottom(static_cast<float>(kHeight));
      ortho->SetViewport(CQXViewport(0, 0, kWidth, kHeight));
      scene = AddTo(*root, "scene");
    }
    auto* camera = AddTo<CQXPerspectiveCameraSceneNode>(*scene, "camera");
    camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(kWidth), static_cast<float>(kHeight));
    // The cameras' sections cover the siblings drawn after them.
    AddQuad(*scene, "background", redTexture, glm::vec2(0.0f), glm::vec2(kWidth, kHeight));
    AddQuad(*scene, "inner", blueTexture, glm::vec2(200.0f, 100.0f), glm::vec2(640.0f, 360.0f));
    m_system->UpdateAll();
    root->Update();

    CQXDrawList list;
    root->BuildDrawList(list);
    qxtest::LogCapture log;
    m_renderer->Render(list);
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].message;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    std::unique_ptr<CQXBitmap> bitmap =
        QxGPUExportUtilities::ReadPixels(*screen, CQXViewport(0, 0, kWidth, kHeight), false);
    ASSERT_NE(bitmap, nullptr);
    std::vector<uint8_t> rgba(bitmap->GetData(), bitmap->GetData() + kWidth * kHeight * 4);
    const std::filesystem::path png =
        qxtest::PicturePath(nested ? "camera_nested_1280x720.png" : "camera_fitted_1280x720.png");
    EXPECT_TRUE(qxtest::WritePng(png, kWidth, kHeight, rgba));
    std::printf("frame: %s\n", png.c_str());

    // Every pixel is the inner quad's exactly inside [200, 840) × [100, 460) (rows from the top),
    // else the background's: nothing of the clear colour shows at the frame's edges.
    EXPECT_EQ(qxtest::CountPixelsOffTwoColourBox(rgba, kWidth, kHeight, 200, 100, 840, 460, &blue[0], &red[0]), 0);
  }
}

}  // namespace

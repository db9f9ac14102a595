// Small scenes drawn on a headless GL context and read back as pixels: a screen-target root, a
// camera and textured quads built by the node builder, the second half see-through; a nine-patch
// stretched to three times its size.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "../asset/QxAssetTestSupport.h"
#include "../renderer/QxDrawListTestSupport.h"
#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "QxHeadlessGL.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxSceneNodeTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "bitmap/QxBitmap.h"
#include "gpu/QxGLWrangler.h"
#include "renderer/QxGPUExportUtilities.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"
#include "scene/transform/QxTransformSystem.h"

namespace {

class SceneNodeGL : public qxtest::RenderSystemGLTest<> {
 protected:
  SceneNodeGL() { m_system = std::make_unique<CQXTransformSystem>(&m_system); }

  std::shared_ptr<CQXAssetTextureRaw> Texture(std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
    texture->SetFilterMode(1, 1);
    texture->SetData(rgba.data(), width, height, 1);
    EXPECT_TRUE(texture->EnsureGPUObject());
    m_draw->ProcessEvents();
    return texture;
  }

  template <class T = CQXSceneNode, class... Args>
  T* AddTo(CQXSceneNode& parent, Args&&... args) {
    auto node = std::make_unique<T>(std::forward<Args>(args)...);
    node->SetTransformSystem(&m_system);
    return static_cast<T*>(parent.AddChild(std::move(node)));
  }

  // The 64 × 64 screen target the scenes draw into, cleared to a dark grey.
  std::shared_ptr<qxtest::TestRenderTarget> Screen() {
    auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
    framebuffer->SetSize(64, 64);
    EXPECT_TRUE(framebuffer->EnsureGPUObject());
    m_draw->ProcessEvents();
    auto screen = std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, 64, 64));
    screen->SetFramebuffer(framebuffer);
    screen->SetClearColor(CQXColor(0.25f, 0.25f, 0.25f, 1.0f));
    return screen;
  }

  // Renders root's list and reads the screen back, keeping a copy as a PNG among the test pictures
  // for eyes.
  std::unique_ptr<CQXBitmap> Draw(CQXSceneNode& root, qxtest::TestRenderTarget& screen, const char* png) {
    m_system->UpdateAll();
    root.Update();
    // Meshes built during the update load their buffers on the draw thread.
    m_draw->ProcessEvents();
    CQXDrawList list;
    root.BuildDrawList(list);
    qxtest::LogCapture log;
    m_renderer->Render(list);
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].message;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::unique_ptr<CQXBitmap> bitmap = QxGPUExportUtilities::ReadPixels(screen, CQXViewport(0, 0, 64, 64), false);
    if (bitmap == nullptr) return nullptr;
    std::vector<uint8_t> rgba(bitmap->GetData(), bitmap->GetData() + 64 * 64 * 4);
    const std::filesystem::path path = qxtest::PicturePath(png);
    EXPECT_TRUE(qxtest::WritePng(path, 64, 64, rgba));
    std::printf("frame: %s\n", path.c_str());
    return bitmap;
  }

  std::unique_ptr<CQXTransformSystem> m_system;
};

TEST_F(SceneNodeGL, ATreeOfTexturedNodesIsDrawnWhereItsTransformsPlaceIt) {
  // The builder's quad and program are the system assets, reached through the asset services.
  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  std::vector<uint8_t> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  auto redTexture = Texture(red, 1, 1);
  auto blueTexture = Texture(blue, 1, 1);

  auto screen = Screen();

  auto root = std::make_unique<CQXSceneNode>("root");
  root->SetTransformSystem(&m_system);
  root->SetRenderTarget(screen);
  auto* camera = AddTo<qxtest::TestCamera>(*root, "camera", glm::ortho(0.0f, 64.0f, 64.0f, 0.0f, -1.0f, 1.0f));
  CQXSceneNode* back = AddTo(*camera, "back");
  ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*back, redTexture, 32.0f, 32.0f));
  back->SetSize(glm::vec3(32.0f, 32.0f, 1.0f));
  back->SetPosition(glm::vec3(8.0f, 8.0f, 0.0f));
  // The front quad sits in a group that moves it and halves its opacity.
  CQXSceneNode* group = AddTo(*camera, "group");
  group->SetPosition(glm::vec3(24.0f, 24.0f, 0.0f));
  group->SetOpacity(0.5f);
  CQXSceneNode* front = AddTo(*group, "front");
  ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*front, blueTexture, 32.0f, 32.0f));
  front->SetSize(glm::vec3(32.0f, 32.0f, 1.0f));
  std::unique_ptr<CQXBitmap> bitmap = Draw(*root, *screen, "scene_node_tree.png");
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetPixel(4, 4), CQXColor(64, 64, 64, 255));   // cleared
  EXPECT_EQ(bitmap->GetPixel(12, 12), CQXColor(255, 0, 0, 255));  // the back quad alone
  const CQXColor both = bitmap->GetPixel(32, 32);                 // blue at half over red
  EXPECT_NEAR(both.GetRed(), 0.5f, 0.02f);
  EXPECT_NEAR(both.GetBlue(), 0.5f, 0.02f);
  const CQXColor frontAlone = bitmap->GetPixel(52, 52);  // blue at half over grey
  EXPECT_NEAR(frontAlone.GetRed(), 0.125f, 0.02f);
  EXPECT_NEAR(frontAlone.GetBlue(), 0.625f, 0.02f);
  EXPECT_EQ(bitmap->GetPixel(60, 4), CQXColor(64, 64, 64, 255));
}

// The border keeps its 6 pixels while the middle takes what the size adds; plain scaling would
// make the border 18 pixels wide.
TEST_F(SceneNodeGL, ANinePatchKeepsItsBorderWhileItsMiddleStretches) {
  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  std::shared_ptr<CQXBitmap> patch = qxtest::NinePatchBitmap();
  std::vector<uint8_t> pixels(patch->GetData(), patch->GetData() + 20 * 20 * 4);
  auto texture = Texture(pixels, 20, 20);
  auto screen = Screen();

  auto root = std::make_unique<CQXSceneNode>("root");
  root->SetTransformSystem(&m_system);
  root->SetRenderTarget(screen);
  auto* camera = AddTo<qxtest::TestCamera>(*root, "camera", glm::ortho(0.0f, 64.0f, 64.0f, 0.0f, -1.0f, 1.0f));
  CQXSceneNode* node = AddTo(*camera, "patch");
  ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*node, texture, 20.0f, 20.0f));
  ASSERT_TRUE(node->SetNinePatchBitmap(patch));
  node->SetSize(glm::vec3(60.0f, 60.0f, 1.0f));
  node->SetPosition(glm::vec3(2.0f, 2.0f, 0.0f));

  std::unique_ptr<CQXBitmap> bitmap = Draw(*root, *screen, "scene_node_nine_patch.png");
  ASSERT_NE(bitmap, nullptr);
  const CQXColor grey(64, 64, 64, 255), red(255, 0, 0, 255), blue(0, 0, 255, 255);
  struct Probe {
    int x, y;
    CQXColor color;
  };
  const Probe probes[] = {
      {1, 1, grey},   {62, 62, grey},  // outside the node
      {3, 3, red},    {58, 58, red},   // corners (the frame's two pixels are not drawn)
      {7, 32, red},   {12, 32, blue},  // the left border ends after 6 pixels
      {56, 32, red},  {51, 32, blue},  // and the right one
      {32, 7, red},   {32, 12, blue},  // the top one
      {32, 32, blue},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(bitmap->GetPixel(p.x, p.y), p.color);
  }
}

}  // namespace

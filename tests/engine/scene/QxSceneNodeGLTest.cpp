// A small scene drawn on a headless GL context: a screen-target root, a camera and two textured
// quads built by the node builder, the second half see-through, read back as pixels.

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
#include "asset/QxAssetFramebuffer.h"
#include "asset/QxAssetManager.h"
#include "asset/QxAssetServices.h"
#include "asset/QxAssetTextureRaw.h"
#include "bitmap/QxBitmap.h"
#include "render/QxGLWrangler.h"
#include "renderer/QxGPUExportUtilities.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"
#include "scene/QxTransformSystem.h"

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

  std::unique_ptr<CQXTransformSystem> m_system;
};

TEST_F(SceneNodeGL, ATreeOfTexturedNodesIsDrawnWhereItsTransformsPlaceIt) {
  CQXAssetManager manager;
  m_draw->ProcessEvents();
  // The builder's quad and program are the system assets, reached through the asset services.
  CQXAssetManagerServices services(manager);
  IQXAssetServices::SetInstance(&services);
  struct Uninstall {
    ~Uninstall() { IQXAssetServices::SetInstance(nullptr); }
  } uninstall;
  std::vector<uint8_t> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  auto redTexture = Texture(red, 1, 1);
  auto blueTexture = Texture(blue, 1, 1);

  auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
  framebuffer->SetSize(64, 64);
  ASSERT_TRUE(framebuffer->EnsureGPUObject());
  m_draw->ProcessEvents();
  auto screen = std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, 64, 64));
  screen->SetFramebuffer(framebuffer);
  screen->SetClearColor(CQXColor(0.25f, 0.25f, 0.25f, 1.0f));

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
  m_system->UpdateAll();
  root->Update();

  CQXDrawList list;
  root->BuildDrawList(list);
  qxtest::LogCapture log;
  m_renderer->Render(list);
  EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].message;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  std::unique_ptr<CQXBitmap> bitmap = QxGPUExportUtilities::ReadPixels(*screen, CQXViewport(0, 0, 64, 64), false);
  ASSERT_NE(bitmap, nullptr);
  std::vector<uint8_t> rgba(bitmap->GetData(), bitmap->GetData() + 64 * 64 * 4);
  const std::filesystem::path png = std::filesystem::path(::testing::TempDir()) / "scene_node_tree.png";
  EXPECT_TRUE(qxtest::WritePng(png, 64, 64, rgba));
  std::printf("frame: %s\n", png.c_str());
  EXPECT_EQ(bitmap->GetPixel(4, 4), CQXColor(64, 64, 64, 255));      // cleared
  EXPECT_EQ(bitmap->GetPixel(12, 12), CQXColor(255, 0, 0, 255));    // the back quad alone
  const CQXColor both = bitmap->GetPixel(32, 32);                   // blue at half over red
  EXPECT_NEAR(both.GetRed(), 0.5f, 0.02f);
  EXPECT_NEAR(both.GetBlue(), 0.5f, 0.02f);
  const CQXColor frontAlone = bitmap->GetPixel(52, 52);             // blue at half over grey
  EXPECT_NEAR(frontAlone.GetRed(), 0.125f, 0.02f);
  EXPECT_NEAR(frontAlone.GetBlue(), 0.625f, 0.02f);
  EXPECT_EQ(bitmap->GetPixel(60, 4), CQXColor(64, 64, 64, 255));
}

}  // namespace

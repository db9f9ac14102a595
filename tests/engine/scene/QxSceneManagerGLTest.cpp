// A frame of the scene manager on a headless GL context of 1280 × 720, read back: a staged scene
// whose perspective camera only knows its distance is fitted by UpdateScene and drawn through
// Update and Draw, every quad edge on its exact pixel row or column.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "view/focus/QxFocusEngines.h"

namespace {

constexpr int32_t kScreenWidth = 1280;
constexpr int32_t kScreenHeight = 720;

class SceneManagerGL : public qxtest::RenderSystemGLTest<> {
 protected:
  SceneManagerGL() {
    m_surfaceWidth = kScreenWidth;
    m_surfaceHeight = kScreenHeight;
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
  T* AddTo(CQXSceneNode& parent, CQXSceneManager& manager, const char* name) {
    auto node = std::make_unique<T>(name);
    node->SetSceneManager(&manager);
    return static_cast<T*>(parent.AddChild(std::move(node)));
  }

  void AddQuad(CQXSceneNode& parent, CQXSceneManager& manager, const char* name,
               const std::shared_ptr<CQXAssetTextureRaw>& texture, const glm::vec2& position, const glm::vec2& size) {
    CQXSceneNode* quad = AddTo(parent, manager, name);
    ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*quad, texture, size.x, size.y));
    quad->SetSize(glm::vec3(size, 1.0f));
    quad->SetPosition(glm::vec3(position, 0.0f));
  }
};

TEST_F(SceneManagerGL, AStagedSceneFittedByItsCameraDrawsPixelExact) {
  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  CQXSurfaceCreationInfo info;
  info.width = kScreenWidth;
  info.height = kScreenHeight;
  std::unique_ptr<CQXSurface> surface = QxSurface::CreateSurface(info, 1);
  ASSERT_NE(surface, nullptr);
  {
    // The manager takes the screen's size from the renderer's surface; the fixture made the
    // renderer without one.
    qxtest::LogCapture log;
    ASSERT_TRUE(m_renderer->Init(surface.get()));
  }
  std::vector<uint8_t> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  auto redTexture = Texture(red);
  auto blueTexture = Texture(blue);

  auto manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  ASSERT_EQ(manager->GetLogicalRoot()->GetRenderTarget()->GetViewport(),
            CQXViewport(0, 0, kScreenWidth, kScreenHeight));
  auto scene = std::make_unique<CQXSceneNode>();
  scene->SetSceneManager(manager.get());
  scene->SetSize(glm::vec3(kScreenWidth, kScreenHeight, 0.0f));
  std::shared_ptr<CQXRenderTarget> target = CQXScreenRenderTarget::Create(CQXViewport(0, 0, 16, 16));
  target->SetClearColor(CQXColor(0.0f, 1.0f, 0.0f, 1.0f));
  scene->SetRenderTarget(target);
  // The camera knows only how far it stands from the z = 0 plane: UpdateScene gives it the rest.
  auto* camera = AddTo<CQXPerspectiveCameraSceneNode>(*scene, *manager, "camera");
  camera->SetPosition(glm::vec3(0.0f, 0.0f, -1000.0f));
  camera->SetNearPlane(0.1f);
  camera->SetFarPlane(20000.0f);
  camera->SetViewport(CQXViewport(0, 0, kScreenWidth, kScreenHeight));
  AddQuad(*scene, *manager, "background", redTexture, glm::vec2(0.0f), glm::vec2(kScreenWidth, kScreenHeight));
  AddQuad(*scene, *manager, "inner", blueTexture, glm::vec2(200.0f, 100.0f), glm::vec2(640.0f, 360.0f));
  CQXSceneNode* raw = scene.get();
  std::unique_ptr<CQXSceneNode> owned(std::move(scene));
  ASSERT_TRUE(manager->AddScene("main", owned, 0, false, nullptr));
  ASSERT_TRUE(manager->StageScene("main"));
  manager->UpdateScene(raw, CQXSceneManager::Stretch, CQXSceneManager::Center, CQXSceneManager::Center);
  ASSERT_EQ(target->GetViewport(), CQXViewport(0, 0, kScreenWidth, kScreenHeight));

  qxtest::LogCapture log;
  ASSERT_TRUE(manager->Update(false, false));
  manager->Draw();
  EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].message;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  const std::vector<uint8_t> rgba = m_gl->ReadPixels();
  ASSERT_EQ(rgba.size(), static_cast<size_t>(kScreenWidth * kScreenHeight * 4));
  const std::filesystem::path png = qxtest::PicturePath("scene_manager_1280x720.png");
  EXPECT_TRUE(m_gl->SavePng(png));
  std::printf("frame: %s\n", png.c_str());
  // Every pixel is the inner quad's exactly inside [200, 840) × [100, 460) (rows from the top),
  // else the background's: neither clear colour shows anywhere.
  EXPECT_EQ(
      qxtest::CountPixelsOffTwoColourBox(rgba, kScreenWidth, kScreenHeight, 200, 100, 840, 460, &blue[0], &red[0]), 0);

  // Nothing changed: the next frame builds nothing and draws nothing over what is there.
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_FALSE(manager->Update(false, false));
  manager->Draw();
  const std::vector<uint8_t> after = m_gl->ReadPixels();
  EXPECT_EQ(after[0], 0);
  EXPECT_EQ(after[(360 * kScreenWidth + 640) * 4 + 2], 0);
  manager.reset();
}

}  // namespace

#pragma once
// Shared by the node display and automation tests: the application's scene manager with staged
// scenes on a 1280 × 720 surface, each scene under a perspective camera that shows the z = 0 plane
// pixel for pixel (y down), on the null renderer, the framework clock stepped by hand.

#include <gtest/gtest.h>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <utility>

#include "../scene/QxSceneNodeTestSupport.h"
#include "appcontext/QxAppContext.h"
#include "gpu/QxSurface.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/time/QxTime.h"
#include "view/focus/QxFocusEngines.h"

namespace qxtest {

class StagedSceneFixture : public SceneNodeFixture {
 protected:
  static constexpr int kSurfaceWidth = 1280;
  static constexpr int kSurfaceHeight = 720;

  void SetUp() override {
    SceneNodeFixture::SetUp();
    m_surface = MakeRendererSurface(kSurfaceWidth, kSurfaceHeight);
    ASSERT_NE(m_surface, nullptr);
    CQXAppContext::GetInstance()->SetSurface(m_surface.get());
    m_clock.SetFixedTimeStep(1000);
    QxSetFrameworkTime(&m_clock);
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    CQXSceneManager::SetApplicationManager(m_manager.get());
  }

  void TearDown() override {
    CQXSceneManager::SetApplicationManager(nullptr);
    m_manager.reset();
    QxSetFrameworkTime(nullptr);
    CQXAppContext::GetInstance()->SetSurface(nullptr);
    m_surface.reset();
    SceneNodeFixture::TearDown();
  }

  // A scene of the surface's size named name, with its camera, added and (when stage) staged.
  template <class T = CQXSceneNode>
  T* AddScene(const char* name, bool stage = true) {
    auto root = std::make_unique<T>();
    root->SetSceneManager(m_manager.get());
    root->SetSize(glm::vec3(kSurfaceWidth, kSurfaceHeight, 0.0f));
    root->SetRenderTarget(std::shared_ptr<CQXRenderTarget>(
        CQXScreenRenderTarget::Create(CQXViewport(0, 0, kSurfaceWidth, kSurfaceHeight))));
    auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
    camera->SetSceneManager(m_manager.get());
    camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(kSurfaceWidth), static_cast<float>(kSurfaceHeight));
    root->AddChild(std::move(camera));
    T* scene = root.get();
    std::unique_ptr<CQXSceneNode> owned(std::move(root));
    EXPECT_TRUE(m_manager->AddScene(name, owned, m_layer++, false, nullptr));
    if (stage) {
      EXPECT_TRUE(m_manager->StageScene(name));
    }
    return scene;
  }

  // A flat node of type T at position under parent, with a mesh of its size that picking can hit
  // (a hundredth of a pixel deep, so that the perspective does not widen it measurably).
  template <class T = CQXSceneNode>
  T* AddNode(CQXSceneNode& parent, const char* name, const glm::vec2& position, const glm::vec2& size) {
    auto node = std::make_unique<T>();
    node->SetName(name);
    node->SetSceneManager(m_manager.get());
    node->SetSize(glm::vec3(size, 0.0f));
    auto mesh = std::make_shared<CQXMesh>();
    mesh->SetBoundingBox(CQXAABB(glm::vec3(0.0f), glm::vec3(size, 0.01f)));
    node->SetMesh(mesh);
    node->SetPosition(glm::vec3(position, 0.0f));
    return static_cast<T*>(parent.AddChild(std::move(node)));
  }

  // Brings transforms, boxes, visibility and opacity up to date.
  void Settle() {
    m_manager->GetTransformSystem()->UpdateAll();
    m_manager->GetLogicalRoot()->Update();
  }

  std::unique_ptr<CQXSurface> m_surface;
  CQXTime m_clock;
  std::unique_ptr<CQXSceneManager> m_manager;
  uint32_t m_layer = 0;
};

}  // namespace qxtest

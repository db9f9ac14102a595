#pragma once
// A GL bench environment (QxBenchGLEnvironment) with the asset services installed and the real
// renderer initialised on a surface of the frame's size: what benches that draw whole scenes stand
// on. A bench without a surface for the renderer exits at once with the reason.
//
// Threads: the bench's thread only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "QxBenchGLEnvironment.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"

class QxBenchRendererEnvironment {
 public:
  QxBenchRendererEnvironment(int32_t width, int32_t height) : m_gl(width, height) {
    m_manager = std::make_unique<CQXAssetManager>();
    m_services = std::make_unique<CQXAssetManagerServices>(*m_manager);
    IQXAssetServices::SetInstance(m_services.get());
    CQXSurfaceCreationInfo info;
    info.width = width;
    info.height = height;
    m_surface = QxSurface::CreateSurface(info, 1);
    if (m_surface == nullptr || !CQXRenderSystem::GetInstance()->GetRenderer()->Init(m_surface.get())) {
      std::fprintf(stderr, "no surface for the renderer\n");
      std::exit(1);
    }
    m_gl.ProcessDrawEvents();
  }

  // Runs the GPU events posted so far.
  void ProcessDrawEvents() { m_gl.ProcessDrawEvents(); }

 private:
  QxBenchGLEnvironment m_gl;
  std::unique_ptr<CQXAssetManager> m_manager;
  std::unique_ptr<CQXAssetManagerServices> m_services;
  std::unique_ptr<CQXSurface> m_surface;
};

// A scene of the frame's size for the manager, drawn to the screen cleared to clear, with the
// perspective camera that shows it pixel for pixel; the bench adds its nodes, then stages it.
inline std::unique_ptr<CQXSceneNode> QxBenchScreenScene(CQXSceneManager* manager, int32_t width, int32_t height,
                                                        const CQXColor& clear) {
  auto scene = std::make_unique<CQXSceneNode>("scene");
  scene->SetSceneManager(manager);
  scene->SetSize(glm::vec3(width, height, 0.0f));
  std::shared_ptr<CQXRenderTarget> target = CQXScreenRenderTarget::Create(CQXViewport(0, 0, width, height));
  target->SetClearColor(clear);
  scene->SetRenderTarget(target);
  auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
  camera->SetSceneManager(manager);
  camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(width), static_cast<float>(height));
  scene->AddChild(std::move(camera));
  return scene;
}

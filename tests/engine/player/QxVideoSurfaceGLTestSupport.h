#pragma once
// The scene the video surface tests draw on a headless GL context: a pixel-exact camera, a ground
// showing a texture and a video surface view over the whole screen.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "../view/QxSceneViewTestSupport.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "player/QxVideoSurfaceView.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"

namespace qxtest {

// Stages the scene "main" of width × height on the manager, cleared to the colour, and answers its
// video view; null (with the failure recorded) when a step fails.
inline CQXVideoSurfaceView* StageVideoSurfaceScene(CQXSceneManager* manager, int32_t width, int32_t height,
                                                   const CQXColor& clear, std::shared_ptr<CQXAssetTextureRaw> ground) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  auto scene = std::make_unique<CQXSceneNode>();
  scene->SetSceneManager(manager);
  scene->SetSize(glm::vec3(w, h, 0.0f));
  std::shared_ptr<CQXRenderTarget> target = CQXScreenRenderTarget::Create(CQXViewport(0, 0, 16, 16));
  target->SetClearColor(clear);
  scene->SetRenderTarget(target);
  auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>("camera");
  camera->SetSceneManager(manager);
  camera->SetPosition(glm::vec3(0.0f, 0.0f, -1000.0f));
  camera->SetNearPlane(0.1f);
  camera->SetFarPlane(20000.0f);
  camera->SetViewport(CQXViewport(0, 0, width, height));
  scene->AddChild(std::move(camera));
  auto groundNode = std::make_unique<CQXSceneNode>("ground");
  groundNode->SetSceneManager(manager);
  const bool textured = CQXSceneNodeBuilder::MakeTexturedNode(*groundNode, ground, w, h);
  EXPECT_TRUE(textured);
  if (!textured) return nullptr;
  groundNode->SetSize(glm::vec3(w, h, 1.0f));
  scene->AddChild(std::move(groundNode));
  auto description = std::make_shared<FakeViewTemplate>();
  description->width = w;
  description->height = h;
  auto view = std::make_unique<CQXVideoSurfaceView>();
  const bool built = view->BuildTree(manager, TemplateAsset(description), 0) && view->Init();
  EXPECT_TRUE(built);
  if (!built) return nullptr;
  auto* staged = static_cast<CQXVideoSurfaceView*>(scene->AddChild(std::move(view)));
  CQXSceneNode* raw = scene.get();
  std::unique_ptr<CQXSceneNode> owned(std::move(scene));
  const bool added = manager->AddScene("main", owned, 0, false, nullptr) && manager->StageScene("main");
  EXPECT_TRUE(added);
  if (!added) return nullptr;
  manager->UpdateScene(raw, CQXSceneManager::Stretch, CQXSceneManager::Center, CQXSceneManager::Center);
  return staged;
}

}  // namespace qxtest

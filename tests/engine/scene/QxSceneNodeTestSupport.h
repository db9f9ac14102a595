#pragma once
// Shared by the scene-node tests: a transform system the nodes live in, the null render system
// (materials and uniform buffers come from its factories), and nodes that count their dirty hooks
// or act as cameras.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include <glm/mat4x4.hpp>

#include "../render/QxRenderTestSupport.h"
#include "renderer/QxRenderSystem.h"
#include "scene/QxSceneNode.h"
#include "scene/QxTransformSystem.h"

namespace qxtest {

class CountingNode : public CQXSceneNode {
 public:
  using CQXSceneNode::CQXSceneNode;
  int dirtied = 0;

 protected:
  void OnDirtied() override { ++dirtied; }
};

// A camera whose projection × view is what the test gives it.
class TestCamera final : public CQXSceneNode {
 public:
  explicit TestCamera(const CQXString& name, const glm::mat4& projectionView = glm::mat4(1.0f))
      : CQXSceneNode(name), m_projectionView(projectionView) {
    SetKindFlags(KindCamera);
  }
  bool GetDrawCameraMatrices(glm::mat4& projectionView, glm::mat4& screen) const override {
    projectionView = m_projectionView;
    screen = glm::mat4(1.0f);
    return true;
  }

 private:
  glm::mat4 m_projectionView;
};

class SceneNodeFixture : public ::testing::Test {
 protected:
  SceneNodeFixture() { m_system = std::make_unique<CQXTransformSystem>(&m_system); }
  void SetUp() override { ASSERT_NE(CQXRenderSystem::GetInstance(), nullptr); }
  void TearDown() override { CQXRenderSystem::DestroyInstance(); }

  // A node of type T in the fixture's transform system.
  template <class T = CQXSceneNode, class... Args>
  std::unique_ptr<T> Make(Args&&... args) {
    auto node = std::make_unique<T>(std::forward<Args>(args)...);
    node->SetTransformSystem(&m_system);
    return node;
  }
  // Makes a node, adds it to parent and answers it.
  template <class T = CQXSceneNode, class... Args>
  T* AddTo(CQXSceneNode& parent, Args&&... args) {
    return static_cast<T*>(parent.AddChild(Make<T>(std::forward<Args>(args)...)));
  }

  ScopedNullRenderer m_null;
  std::unique_ptr<CQXTransformSystem> m_system;
};

}  // namespace qxtest

#pragma once
// Shared by the scene-node tests: a transform system the nodes live in, the null render system
// (materials and uniform buffers come from its factories), nodes that count their dirty hooks or
// act as cameras, a nine-patch bitmap and the asset services.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "../gpu/QxRenderTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "bitmap/QxBitmap.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"
#include "scene/node/QxSceneNode.h"
#include "scene/transform/QxTransformSystem.h"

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

// A 20 × 20 nine-patch: a clear frame marking the blue middle 6 × 6 of the 18 × 18 picture as the
// part that stretches; the rest is red.
inline std::shared_ptr<CQXBitmap> NinePatchBitmap() {
  constexpr uint32_t kRed = 0xFF0000FFu;
  constexpr uint32_t kBlue = 0xFFFF0000u;
  auto bitmap = std::make_shared<CQXBitmap>();
  EXPECT_TRUE(bitmap->Create(20, 20));
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool frame = x == 0 || y == 0 || x == 19 || y == 19;
      const bool stretchX = x >= 7 && x <= 12;
      const bool stretchY = y >= 7 && y <= 12;
      uint32_t value = stretchX && stretchY ? kBlue : kRed;
      if (frame) value = ((y == 0 && stretchX) || (x == 0 && stretchY)) ? 0xFF000000u : 0u;
      bitmap->SetPixelValue(x, y, value);
    }
  }
  return bitmap;
}

// An asset manager installed as the program's for the scope: the system quads and programs the
// node builders and the mesh factory use live in it.
struct ScopedAssetServices {
  ScopedAssetServices() { IQXAssetServices::SetInstance(&services); }
  ~ScopedAssetServices() { IQXAssetServices::SetInstance(nullptr); }
  CQXAssetManager manager;
  CQXAssetManagerServices services{manager};
};

// A surface of the given size handed to the render system's renderer, as the window's is; null, with
// a test failure, when either step fails.
inline std::unique_ptr<CQXSurface> MakeRendererSurface(int width = 1280, int height = 720) {
  CQXSurfaceCreationInfo info;
  info.width = width;
  info.height = height;
  std::unique_ptr<CQXSurface> surface = QxSurface::CreateSurface(info, 1);
  if (surface == nullptr || !CQXRenderSystem::GetInstance()->GetRenderer()->Init(surface.get())) {
    ADD_FAILURE() << "no surface for the renderer";
    return nullptr;
  }
  return surface;
}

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

// The pixels of a width × height RGBA frame (rows from the top) that are not exactly `inside`'s
// RGB within [left, right) × [top, bottom) or `outside`'s elsewhere; the first five are reported.
inline int CountPixelsOffTwoColourBox(const std::vector<uint8_t>& rgba, int width, int height, int left, int top,
                                      int right, int bottom, const uint8_t inside[3], const uint8_t outside[3]) {
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* expected = x >= left && x < right && y >= top && y < bottom ? inside : outside;
      const uint8_t* pixel = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      const bool ok = pixel[0] == expected[0] && pixel[1] == expected[1] && pixel[2] == expected[2];
      if (!ok && ++wrong <= 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
    }
  return wrong;
}

}  // namespace qxtest

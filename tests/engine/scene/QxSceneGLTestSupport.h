#pragma once
// Shared by the scene-node GL tests: a tree drawn onto an offscreen screen target under a
// pixel-space camera (y down), rendered on a headless context and read back, the frame kept as a
// PNG among the build tree's test pictures for eyes.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <utility>
#include <vector>

#include "../renderer/QxDrawListTestSupport.h"
#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxSceneNodeTestSupport.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "bitmap/QxBitmap.h"
#include "renderer/QxGPUExportUtilities.h"
#include "scene/transform/QxTransformSystem.h"

namespace qxtest {

class SceneGLTest : public RenderSystemGLTest<> {
 protected:
  SceneGLTest() { m_system = std::make_unique<CQXTransformSystem>(&m_system); }

  // A width × height screen target under a pixel-space camera, cleared to clear; answers the
  // camera.
  CQXSceneNode* Scene(CQXSceneNode& root, int width, int height, const CQXColor& clear) {
    m_width = width;
    m_height = height;
    auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
    framebuffer->SetSize(width, height);
    EXPECT_TRUE(framebuffer->EnsureGPUObject());
    m_draw->ProcessEvents();
    m_screen = std::make_shared<TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, width, height));
    m_screen->SetFramebuffer(framebuffer);
    m_screen->SetClearColor(clear);
    root.SetTransformSystem(&m_system);
    root.SetRenderTarget(m_screen);
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    return AddTo<TestCamera>(root, "camera", glm::ortho(0.0f, w, h, 0.0f, -1.0f, 1.0f));
  }

  template <class T = CQXSceneNode, class... Args>
  T* AddTo(CQXSceneNode& parent, Args&&... args) {
    auto node = std::make_unique<T>(std::forward<Args>(args)...);
    node->SetTransformSystem(&m_system);
    return static_cast<T*>(parent.AddChild(std::move(node)));
  }

  // Updates and renders root's list without a logged line or GL error, writes the frame to png
  // and answers it (RGBA rows from the top).
  std::unique_ptr<CQXBitmap> Draw(CQXSceneNode& root, const char* png) {
    m_system->UpdateAll();
    root.Update();
    // Meshes, textures and sampling changed during the update load on the draw thread.
    m_draw->ProcessEvents();
    CQXDrawList list;
    root.BuildDrawList(list);
    LogCapture log;
    m_renderer->Render(list);
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].message;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::unique_ptr<CQXBitmap> bitmap =
        QxGPUExportUtilities::ReadPixels(*m_screen, CQXViewport(0, 0, m_width, m_height), false);
    if (bitmap == nullptr) {
      ADD_FAILURE() << "no read-back";
      return nullptr;
    }
    const uint8_t* data = bitmap->GetData();
    std::vector<uint8_t> rgba(data, data + static_cast<size_t>(m_width) * m_height * 4);
    const std::filesystem::path path = qxtest::PicturePath(png);
    EXPECT_TRUE(WritePng(path, m_width, m_height, rgba));
    std::printf("frame: %s\n", path.c_str());
    return bitmap;
  }

  std::unique_ptr<CQXTransformSystem> m_system;
  std::shared_ptr<TestRenderTarget> m_screen;
  int m_width = 0;
  int m_height = 0;
};

}  // namespace qxtest

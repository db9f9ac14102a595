#pragma once
// The geometry batch on a headless GL context: the GL render system with its renderer, an asset
// manager (and so the built-in shader programs), a surface of the fixture's size known to the
// application context, and the vertices the batch has written, read back in screen pixels.
// The batch is made by the test's first GetInstance and deleted with the life-cycle queue at the
// end of the test.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxSurface.h"
#include "overlay/QxGeometryBatch.h"
#include "renderer/QxRenderTarget.h"

namespace qxtest {

// One vertex of a pending quad, its position turned back into screen pixels.
struct BatchVertex {
  glm::vec2 pixel;
  glm::vec2 uv;
  CQXColor color;
};

class GeometryBatchGLTest : public RenderSystemGLTest<> {
 protected:
  void SetUp() override {
    RenderSystemGLTest<>::SetUp();
    if (HasFatalFailure()) return;
    m_manager = std::make_unique<CQXAssetManager>();
    // The batch decodes its font through the loader, as the framework's loader does.
    m_loader = std::make_unique<CQXAssetLoader>();
    std::unique_ptr<CQXAssetDecoder> png = std::make_unique<CQXAssetDecoderPNG>();
    m_loader->AddDecoder(png);
    m_services = std::make_unique<CQXAssetManagerServices>(*m_manager, m_loader.get());
    IQXAssetServices::SetInstance(m_services.get());
    m_draw->ProcessEvents();
    CQXSurfaceCreationInfo info;
    info.width = m_surfaceWidth;
    info.height = m_surfaceHeight;
    m_surface = QxSurface::CreateSurface(info, 1);
    ASSERT_NE(m_surface, nullptr);
    ASSERT_TRUE(m_renderer->Init(m_surface.get()));
    CQXAppContext::GetInstance()->SetSurface(m_surface.get());
  }
  void TearDown() override {
    CQXAppLifecycleDeleteQueue::Destroy();
    CQXAppContext::Destroy();
    if (m_draw) m_draw->ProcessEvents();
    IQXAssetServices::SetInstance(nullptr);
    m_services.reset();
    m_manager.reset();
    m_loader.reset();
    if (m_draw) m_draw->ProcessEvents();
    m_surface.reset();
    RenderSystemGLTest<>::TearDown();
  }

  // Vertex corner (0..3) of pending quad q of the batch.
  BatchVertex Vertex(const CQXGeometryBatch& batch, int32_t q, int32_t corner) const {
    const float* v = batch.GetPendingVertices() + (q * 4 + corner) * CQXGeometryBatch::kFloatsPerVertex;
    BatchVertex out;
    out.pixel = glm::vec2((v[0] + 1.0f) * static_cast<float>(m_surfaceWidth) / 2.0f,
                          (1.0f - v[1]) * static_cast<float>(m_surfaceHeight) / 2.0f);
    out.uv = glm::vec2(v[2], v[3]);
    out.color = CQXColor(v[4], v[5], v[6], v[7]);
    return out;
  }

  // The screen cleared to colour, drawn into until PopFrame.
  void PushFrame(const CQXColor& clear) {
    m_screen = CQXScreenRenderTarget::Create(CQXViewport(0, 0, m_surfaceWidth, m_surfaceHeight));
    m_screen->SetClearColor(clear);
    m_renderer->PushRenderTarget(m_screen);
  }
  void PopFrame() { m_renderer->PopRenderTarget(); }

  std::unique_ptr<CQXAssetManager> m_manager;
  std::unique_ptr<CQXAssetLoader> m_loader;
  std::unique_ptr<CQXAssetManagerServices> m_services;
  std::unique_ptr<CQXSurface> m_surface;
  std::shared_ptr<CQXRenderTarget> m_screen;
};

}  // namespace qxtest

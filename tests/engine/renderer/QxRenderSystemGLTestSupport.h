#pragma once
// The render system of the GL kind on a fresh headless context, its renderer (of the kind the
// test asks for) initialised without a surface, and a draw dispatcher the test runs for the GPU
// events of its assets.

#include <gtest/gtest.h>

#include <memory>

#include "../gpu/QxGPUTestSupport.h"
#include "QxHeadlessGL.h"
#include "gpu/QxGLWrangler.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"
#include "signal/event/QxEventDispatcher.h"

namespace qxtest {

template <class Renderer = IQXRenderer>
class RenderSystemGLTest : public HeadlessGLTest {
 protected:
  void SetUp() override {
    HeadlessGLTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QxGLWrangler::Init());
    m_wasNull = CQXRenderSystem::IsNullRenderer();
    CQXRenderSystem::SetNullRenderer(false);
    m_previousDraw = CQXEventDispatcher::GetDrawDispatcher();
    m_draw = std::make_shared<CQXEventDispatcher>();
    m_draw->AddEventHandler(&m_runner);
    CQXEventDispatcher::SetDrawDispatcher(m_draw);
    m_installed = true;
    m_renderer = dynamic_cast<Renderer*>(CQXRenderSystem::GetInstance()->GetRenderer());
    ASSERT_NE(m_renderer, nullptr);
    ASSERT_TRUE(m_renderer->Init(nullptr));
  }
  void TearDown() override {
    if (m_installed) {
      // The free-handle events of the test's assets run while the context and cache are there.
      m_draw->ProcessEvents();
      CQXRenderSystem::DestroyInstance();
      CQXEventDispatcher::SetDrawDispatcher(m_previousDraw);
      m_draw->RemoveEventsFor(&m_runner);
      CQXRenderSystem::SetNullRenderer(m_wasNull);
    }
    HeadlessGLTest::TearDown();
  }

  Renderer* m_renderer = nullptr;
  GPUEventRunner m_runner;
  std::shared_ptr<CQXEventDispatcher> m_draw;
  std::shared_ptr<CQXEventDispatcher> m_previousDraw;
  bool m_wasNull = false;
  bool m_installed = false;
};

}  // namespace qxtest

#pragma once
// What every GL bench stands on: a headless context of the frame's size, the real renderer, and a
// draw dispatcher that runs the GPU events the engine posts. A bench without a context exits at
// once with the reason.
//
// Threads: the bench's thread only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "QxGPUTestSupport.h"
#include "QxHeadlessGL.h"
#include "gpu/QxGLWrangler.h"
#include "renderer/QxRenderSystem.h"
#include "signal/event/QxEventDispatcher.h"

class QxBenchGLEnvironment {
 public:
  QxBenchGLEnvironment(int32_t width, int32_t height) : m_gl(width, height) {
    if (!m_gl.IsReady() || !QxGLWrangler::Init()) {
      std::fprintf(stderr, "no headless context: %s\n", m_gl.Error().c_str());
      std::exit(1);
    }
    CQXRenderSystem::SetNullRenderer(false);
    m_draw = std::make_shared<CQXEventDispatcher>();
    m_draw->AddEventHandler(&m_runner);
    CQXEventDispatcher::SetDrawDispatcher(m_draw);
  }

  // Runs the GPU events posted so far.
  void ProcessDrawEvents() { m_draw->ProcessEvents(); }

 private:
  qxtest::HeadlessGL m_gl;
  qxtest::GPUEventRunner m_runner;
  std::shared_ptr<CQXEventDispatcher> m_draw;
};

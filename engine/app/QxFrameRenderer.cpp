/*
 * Draws a frame by pushing and popping a screen render target that is kept between frames. It is
 * made again after a new surface is set or when the surface's size no longer matches.
 */
#include "app/QxFrameRenderer.h"

#include "render/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"

CQXFrameRenderer::CQXFrameRenderer() = default;

CQXFrameRenderer::~CQXFrameRenderer() = default;

bool CQXFrameRenderer::SetSurface(CQXSurface* surface) {
  m_surface = surface;
  m_dirty = surface != nullptr;
  m_screen.reset();
  return surface != nullptr;
}

void CQXFrameRenderer::SetClearColor(const CQXColor& color) {
  m_clearColor = color;
  m_dirty = true;
}

void CQXFrameRenderer::Render() {
  CQXRenderSystem* renderSystem = CQXRenderSystem::GetExistingInstance();
  if (m_surface == nullptr || renderSystem == nullptr) return;
  // Cleared only past the early return, so a redraw asked for without a render system stays
  // pending.
  m_dirty = false;
  const CQXViewport viewport(0, 0, m_surface->GetWidth(), m_surface->GetHeight());
  if (!m_screen || m_screen->GetViewport() != viewport) {
    m_screen = CQXScreenRenderTarget::Create(viewport);
  }
  m_screen->SetClearColor(m_clearColor);
  IQXRenderer* renderer = renderSystem->GetRenderer();
  renderer->PushRenderTarget(m_screen);
  renderer->PopRenderTarget();
}

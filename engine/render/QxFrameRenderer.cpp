#include "render/QxFrameRenderer.h"

#include <GLES2/gl2.h>

#include "render/QxRenderSystem.h"
#include "render/QxSurface.h"

bool CQXFrameRenderer::Init(CQXSurface* surface) {
  m_surface = surface;
  m_dirty = surface != nullptr;
  return surface != nullptr;
}

void CQXFrameRenderer::SetClearColor(const CQXColor& color) {
  m_clearColor = color;
  m_dirty = true;
}

void CQXFrameRenderer::Render() {
  if (m_surface == nullptr) {
    return;
  }
  m_dirty = false;
  if (CQXRenderSystem::IsNullRenderer()) {
    return;
  }
  glViewport(0, 0, m_surface->GetWidth(), m_surface->GetHeight());
  glClearColor(m_clearColor.GetRed(), m_clearColor.GetGreen(), m_clearColor.GetBlue(), m_clearColor.GetAlpha());
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

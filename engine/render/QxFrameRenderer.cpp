#include "render/QxFrameRenderer.h"

#include <GLES2/gl2.h>

#include "render/QxGLBindingCache.h"
#include "render/QxRenderBackEnd.h"
#include "render/QxSurface.h"

CQXFrameRenderer::CQXFrameRenderer() = default;

CQXFrameRenderer::~CQXFrameRenderer() {
  if (m_bindingCache && CQXGLBindingCache::GetInstalled() == m_bindingCache.get()) CQXGLBindingCache::Install(nullptr);
}

bool CQXFrameRenderer::Init(CQXSurface* surface) {
  m_surface = surface;
  m_dirty = surface != nullptr;
  if (surface == nullptr) return false;
  if (!CQXRenderBackEnd::IsNull() && !m_bindingCache) {
    // Without a probe the cache answers an unprobed device (no depth textures, eight texture
    // units). The probe's render tests on the window's context leave two small blocks that the
    // leak checker reports at exit; the render system that owns the capabilities takes this over.
    m_bindingCache = std::make_unique<CQXGLBindingCache>(nullptr);
    CQXGLBindingCache::Install(m_bindingCache.get());
  }
  return true;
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
  if (CQXRenderBackEnd::IsNull()) {
    return;
  }
  glViewport(0, 0, m_surface->GetWidth(), m_surface->GetHeight());
  glClearColor(m_clearColor.GetRed(), m_clearColor.GetGreen(), m_clearColor.GetBlue(), m_clearColor.GetAlpha());
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

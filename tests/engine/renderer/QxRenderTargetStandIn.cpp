// The render target's out-of-line members, for a tree that does not have them yet
// (tests/engine/renderer/CMakeLists.txt compiles this only then). The renderer tests build their
// targets from these and set the framebuffer themselves.

#include "asset/QxAssetFramebuffer.h"
#include "renderer/QxRenderTarget.h"

CQXRenderTarget::CQXRenderTarget() = default;

CQXRenderTarget::~CQXRenderTarget() = default;

std::shared_ptr<IQXGPUObject> CQXRenderTarget::GetFramebufferGPUObject() const {
  return m_framebuffer ? m_framebuffer->GetGPUObject() : nullptr;
}

void CQXRenderTarget::SetFramebufferSize(int32_t width, int32_t height) {
  if (m_framebuffer) m_framebuffer->SetSize(width, height);
}

void CQXRenderTarget::SetClearFlag(uint32_t mask, bool on) { m_clearFlags = on ? (m_clearFlags | mask) : (m_clearFlags & ~mask); }

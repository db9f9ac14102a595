/*
 * Builds screen and offscreen targets together with their framebuffers, and keeps the clear flags.
 * Both Create functions set the viewport and type and then attach what MakeFramebuffer returns: a
 * framebuffer that has its size and attachments before the asset manager, or the framebuffer
 * itself, prepares the GPU object. An offscreen target takes its framebuffer out of the manager
 * when it is destroyed.
 */
#include "renderer/QxRenderTarget.h"

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetFramebuffer.h"

QX_RTTI_REGISTER(CQXRenderTarget);
QX_RTTI_REGISTER(CQXScreenRenderTarget);
QX_RTTI_REGISTER(CQXOffscreenRenderTarget);

namespace {

CQXAssetManager* GetAssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

// The manager prepares the GPU object when it takes the framebuffer; without a manager the
// framebuffer prepares its own, so that the target can still be bound.
std::shared_ptr<CQXAssetFramebuffer> MakeFramebuffer(int32_t width, int32_t height, bool color, bool depthStencil) {
  auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
  framebuffer->SetSize(width, height);
  if (color) framebuffer->CreateAttachment(CQXAssetFramebuffer::kColorAttachment);
  if (depthStencil) framebuffer->CreateAttachment(CQXAssetFramebuffer::kDepthAttachment);
  if (CQXAssetManager* manager = GetAssetManager()) {
    manager->AddAsset(framebuffer);
  } else {
    framebuffer->EnsureGPUObject();
  }
  return framebuffer;
}

}  // namespace

CQXRenderTarget::CQXRenderTarget() = default;

CQXRenderTarget::~CQXRenderTarget() = default;

std::shared_ptr<IQXGPUObject> CQXRenderTarget::GetFramebufferGPUObject() const {
  return m_framebuffer ? m_framebuffer->GetGPUObject() : nullptr;
}

void CQXRenderTarget::SetFramebufferSize(int32_t width, int32_t height) {
  if (m_framebuffer) m_framebuffer->SetSize(width, height);
}

void CQXRenderTarget::SetClearFlag(uint32_t mask, bool on) {
  if (on) {
    // With both flags set (3), turning off ClearDepthStencil (2) leaves 3 & ~2 = 1, so only colour
    // is still cleared.
    m_clearFlags |= mask;
  } else {
    m_clearFlags &= ~mask;
  }
}

std::unique_ptr<CQXScreenRenderTarget> CQXScreenRenderTarget::Create(const CQXViewport& viewport) {
  // The constructor is private, so make_unique cannot call it.
  std::unique_ptr<CQXScreenRenderTarget> target(new CQXScreenRenderTarget());
  target->SetViewport(viewport);
  target->SetType(Screen);
  // No attachments are asked for, since this framebuffer stands for the default one.
  target->SetFramebuffer(MakeFramebuffer(viewport.width, viewport.height, false, false));
  return target;
}

std::unique_ptr<CQXOffscreenRenderTarget> CQXOffscreenRenderTarget::Create(int32_t type, int32_t width,
                                                                           int32_t height) {
  std::unique_ptr<CQXOffscreenRenderTarget> target(new CQXOffscreenRenderTarget());
  target->SetViewport(CQXViewport(0, 0, width, height));
  target->SetType(type);
  // ColorDepthStencil sets both flags and DepthStencilOnly just the second. A type outside the
  // three offscreen ones gives a framebuffer without attachments.
  const bool color = type == ColorOnly || type == ColorDepthStencil;
  const bool depthStencil = type == DepthStencilOnly || type == ColorDepthStencil;
  target->SetFramebuffer(MakeFramebuffer(width, height, color, depthStencil));
  return target;
}

CQXOffscreenRenderTarget::~CQXOffscreenRenderTarget() {
  // The base class still holds the framebuffer here, as its members go after this destructor body.
  const std::shared_ptr<CQXAssetFramebuffer>& framebuffer = GetFramebuffer();
  if (!framebuffer) return;
  if (CQXAssetManager* manager = GetAssetManager()) manager->RemoveAsset(framebuffer);
}

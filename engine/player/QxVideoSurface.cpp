/*
 * Keeps the link between a surface and the one view that shows it consistent from both ends. The
 * view starts the exchange in its SetVideoSurface, which calls AttachView or DetachView here;
 * DetachCurrentView goes the other way and makes the view let go.
 */
#include "player/QxVideoSurface.h"

#include "player/QxVideoSurfaceView.h"
#include "renderer/QxMaterial.h"
#include "scene/node/QxSceneNode.h"

namespace {

// Bits a texture surface always carries; 0x02 and 0x10 mean nothing to the view.
constexpr uint32_t kTextureSurfaceCapabilities = 0x3f;

}  // namespace

CQXVideoSurface::CQXVideoSurface(uint32_t capabilities) : m_capabilities(capabilities) {}

// The view unregisters its captions during this call, so a dispatcher set on the surface must
// still exist or have been set to null.
CQXVideoSurface::~CQXVideoSurface() { DetachCurrentView(); }

void CQXVideoSurface::AttachView(CQXVideoSurfaceView* view) {
  DetachCurrentView();
  if (view != nullptr) m_view = view->GetProxy();
}

void CQXVideoSurface::DetachView(CQXVideoSurfaceView* view) {
  if (view == nullptr || m_view == nullptr) return;
  if (m_view->GetNode() == view) m_view.reset();
}

void CQXVideoSurface::DetachCurrentView() {
  if (m_view == nullptr) return;
  CQXSceneNode* node = m_view->GetNode();
  // Cleared before the call, because the view calls back into DetachView, which then returns at
  // once.
  m_view.reset();
  if (auto* view = dynamic_cast<CQXVideoSurfaceView*>(node)) view->SetVideoSurface(nullptr);
}

CQXVideoSurfaceView* CQXVideoSurface::GetAttachedView() const {
  return m_view != nullptr ? dynamic_cast<CQXVideoSurfaceView*>(m_view->GetNode()) : nullptr;
}

void CQXVideoSurface::SetVideoSize(const glm::ivec2& size) {
  if (size == m_videoSize) return;
  // Stored before the signal, since the view's handler reads GetVideoSize.
  m_videoSize = size;
  VideoSizeChanged.Emit(size);
}

CQXVideoSurfaceTexture::CQXVideoSurfaceTexture(uint32_t capabilities)
    : CQXVideoSurface(capabilities | kTextureSurfaceCapabilities), m_material(std::make_shared<CQXMaterial>()) {}

CQXVideoSurfaceTexture::~CQXVideoSurfaceTexture() = default;

void CQXVideoSurfaceTexture::OnPlayerInit() {
  // Both calls are pure virtual here, so they cannot run from the constructor.
  SetupMaterial(m_material);
  ClearFrame();
}

CQXVideoSurfacePlatform::CQXVideoSurfacePlatform(uint32_t capabilities)
    : CQXVideoSurface(capabilities & ~static_cast<uint32_t>(RenderToTexture)) {}

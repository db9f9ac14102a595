#include "player/QxVideoSurface.h"

#include "player/QxVideoSurfaceView.h"

CQXVideoSurface::CQXVideoSurface(uint32_t capabilities) : m_capabilities(capabilities) {}

CQXVideoSurface::~CQXVideoSurface() { DetachCurrentView(); }

void CQXVideoSurface::AttachView(CQXVideoSurfaceView* view) {
  if (m_view != view) DetachCurrentView();
  m_view = view;
}

void CQXVideoSurface::DetachView(CQXVideoSurfaceView* view) {
  if (view != nullptr && view == m_view) m_view = nullptr;
}

void CQXVideoSurface::DetachCurrentView() {
  CQXVideoSurfaceView* view = m_view;
  m_view = nullptr;
  if (view != nullptr) view->SetVideoSurface(nullptr);
}

void CQXVideoSurface::SetVideoSize(const glm::ivec2& size) {
  if (size == m_videoSize) return;
  m_videoSize = size;
  VideoSizeChanged.Emit(size);
}

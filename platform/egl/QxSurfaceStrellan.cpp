#include "egl/QxSurfaceStrellan.h"

#include <EGL/egl.h>

#include <type_traits>

static_assert(std::is_same_v<EGLDisplay, void*> && std::is_same_v<EGLSurface, void*>,
              "CQXSurfaceStrellan keeps the EGL handles as void*");

std::unique_ptr<CQXSurfacePriv> QxCreatePlatformSurfacePriv() { return std::make_unique<CQXSurfaceStrellan>(); }

void CQXSurfaceStrellan::SwapBuffers() { eglSwapBuffers(m_eglDisplay, m_eglSurface); }

int32_t CQXSurfaceStrellan::Init(int32_t) {
  OpenglInitDisplay();
  return 0;
}

int32_t CQXSurfaceStrellan::OpenglInitDisplay() { return InitGLWrangler("CQXSurfaceStrellan::OpenglInitDisplay"); }

void CQXSurfaceStrellan::SetNativeHandles(void* eglDisplay, void* eglSurface) {
  m_eglDisplay = eglDisplay;
  m_eglSurface = eglSurface;
}

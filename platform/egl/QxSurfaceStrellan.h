#pragma once
// The set-top surface back end: presents frames on the EGL window surface that the program entry
// made, with eglSwapBuffers. The program entry makes the context current before the surface is
// created (so that GL detection runs on it) and hands the display and window surface over with
// SetNativeHandles before the first frame; until then a swap presents nothing.
//
// EGLDisplay and EGLSurface are opaque pointers; they are taken as void* so that this header does
// not bring the EGL headers (and with them the window system's) into the code that includes it.
//
// Threads: the main (draw) thread only.

#include "gpu/QxSurfacePriv.h"

class CQXSurfaceStrellan : public CQXSurfaceBaseOpenGL {
 public:
  void SwapBuffers() override;
  CQXSurfaceStrellan* GetStrellanSurface() override { return this; }
  // Runs OpenglInitDisplay and succeeds whatever it gave, so a failed detection is only logged.
  int32_t Init(int32_t argument) override;
  int32_t OpenglInitDisplay() override;

  void SetNativeHandles(void* eglDisplay, void* eglSurface);
  void* GetNativeDisplay() const { return m_eglDisplay; }
  void* GetNativeSurface() const { return m_eglSurface; }

 private:
  void* m_eglDisplay = nullptr;
  void* m_eglSurface = nullptr;
};

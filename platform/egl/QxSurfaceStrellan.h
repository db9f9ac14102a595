#pragma once
// The set-top surface back end: presents frames on the EGL window surface that the program entry
// made, with eglSwapBuffers. The program entry makes the context current before the surface is
// created (so that GL detection runs on it) and hands the display and window surface over with
// SetNativeHandles before the first frame; until then a swap presents nothing. Where the display
// offers them, a frame's damage goes to the compositor with the swap, and the age of the back
// buffer is reported, so that the renderer redraws only what changed since that buffer was shown.
//
// EGLDisplay and EGLSurface are opaque pointers; they are taken as void* so that this header does
// not bring the EGL headers (and with them the window system's) into the code that includes it.
//
// Threads: the main (draw) thread only.

#include "gpu/QxSurfacePriv.h"

class CQXSurfaceStrellan : public CQXSurfaceBaseOpenGL {
 public:
  void SwapBuffers() override;
  // With EGL_KHR_swap_buffers_with_damage or its EXT twin, else a plain swap.
  void SwapBuffersWithDamage(const CQXScissorRect* rects, int32_t count) override;
  // With EGL_EXT_buffer_age; else 1 where the back buffer is preserved across swaps
  // (EGL_BUFFER_PRESERVED, asked for when the configuration offers it) or taken to be; else 0.
  int32_t GetBufferAge() const override;
  CQXSurfaceStrellan* GetStrellanSurface() override { return this; }
  // Runs OpenglInitDisplay and succeeds whatever it gave, so a failed detection is only logged.
  int32_t Init(int32_t argument) override;
  int32_t OpenglInitDisplay() override;

  // Also looks up the swap with damage and the buffer age the display offers.
  void SetNativeHandles(void* eglDisplay, void* eglSurface);
  // Off: every frame is presented whole and no buffer age is reported. Before SetNativeHandles.
  void SetPartialRedraw(bool enabled) { m_partialRedraw = enabled; }
  // For tests on a display that promises neither a buffer age nor a preserved buffer but keeps
  // the last frame all the same (Mesa's software rasteriser on wl_shm): takes the back buffer as
  // preserved. A display that does not keep it shows stale pixels.
  void SetAssumePreservedBuffer(bool enabled) { m_assumePreserved = enabled; }
  void* GetNativeDisplay() const { return m_eglDisplay; }
  void* GetNativeSurface() const { return m_eglSurface; }

 private:
  void* m_eglDisplay = nullptr;
  void* m_eglSurface = nullptr;
  void* m_swapWithDamage = nullptr;
  bool m_bufferAge = false;
  bool m_preserved = false;
  bool m_assumePreserved = false;
  bool m_partialRedraw = true;
};

#pragma once
// The application's drawing until the scene manager and its renderer join: bound to the surface,
// it clears each frame to the clear colour over the whole surface, and it says when a frame must
// be drawn (after binding, a new clear colour or a window change). With the render system's null
// back end it makes no GL call.
//
// Until the renderer owns it, it also installs the GL binding cache that GPU objects bind and
// delete through, so that hardware assets reach the GPU.
//
// Threads: the main (draw) thread, with the surface's GL context current.

#include <memory>

#include "foundation/QxColor.h"

class CQXGLBindingCache;
class CQXSurface;

class CQXFrameRenderer {
 public:
  CQXFrameRenderer();
  ~CQXFrameRenderer();
  CQXFrameRenderer(const CQXFrameRenderer&) = delete;
  CQXFrameRenderer& operator=(const CQXFrameRenderer&) = delete;

  // False without a surface. Runs on the draw thread with the surface's context current.
  bool Init(CQXSurface* surface);
  CQXSurface* GetSurface() const { return m_surface; }

  void SetClearColor(const CQXColor& color);
  const CQXColor& GetClearColor() const { return m_clearColor; }

  // Something changed that the screen does not show yet.
  void Invalidate() { m_dirty = true; }
  bool NeedsRedraw() const { return m_dirty; }
  // Clears the surface to the clear colour; nothing without a surface.
  void Render();

 private:
  CQXSurface* m_surface = nullptr;
  CQXColor m_clearColor{0.0f, 0.0f, 0.0f, 1.0f};
  bool m_dirty = false;
  std::unique_ptr<CQXGLBindingCache> m_bindingCache;
};

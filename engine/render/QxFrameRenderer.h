#pragma once
// The application's drawing until the scene manager and its renderer join: bound to the surface,
// it clears each frame to the clear colour over the whole surface, and it says when a frame must
// be drawn (after binding, a new clear colour or a window change). With the render system's null
// back end it makes no GL call.
//
// Threads: the main (draw) thread, with the surface's GL context current.

#include "foundation/QxColor.h"

class CQXSurface;

class CQXFrameRenderer {
 public:
  // False without a surface.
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
};

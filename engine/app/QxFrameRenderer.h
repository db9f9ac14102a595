#pragma once
// The application's frame until the scene manager draws its scenes: the screen, cleared to the
// clear colour through the render system's renderer, and the knowledge of when a frame must be
// drawn (after the surface was given, a new clear colour or a window change).
//
// Threads: the main (draw) thread, with the surface's context current.

#include <memory>

#include "foundation/QxColor.h"

class CQXScreenRenderTarget;
class CQXSurface;

class CQXFrameRenderer {
 public:
  CQXFrameRenderer();
  ~CQXFrameRenderer();
  CQXFrameRenderer(const CQXFrameRenderer&) = delete;
  CQXFrameRenderer& operator=(const CQXFrameRenderer&) = delete;

  // The surface drawn to; null stops the drawing. False without a surface.
  bool SetSurface(CQXSurface* surface);
  CQXSurface* GetSurface() const { return m_surface; }

  void SetClearColor(const CQXColor& color);
  const CQXColor& GetClearColor() const { return m_clearColor; }

  // Something changed that the screen does not show yet.
  void Invalidate() { m_dirty = true; }
  bool NeedsRedraw() const { return m_dirty; }
  // Pushes the screen target, which clears the whole surface, and pops it again; nothing without
  // a surface or a render system.
  void Render();

 private:
  CQXSurface* m_surface = nullptr;
  CQXColor m_clearColor{0.0f, 0.0f, 0.0f, 1.0f};
  bool m_dirty = false;
  std::shared_ptr<CQXScreenRenderTarget> m_screen;
};

#pragma once
// Where a player's pictures go. A platform surface is drawn by the platform on a video plane below
// the interface; the view that shows it cuts a hole (transparent, or opaque black with
// OpaqueBackdrop) where the video must show through. The player creates its surface in Init and
// owns it; a surface is shown by at most one CQXVideoSurfaceView at a time.
//
// Threads: main thread; SetVideoSize may be called from a platform thread (VideoSizeChanged then
// reaches the view through the signal system).

#include <cstdint>

#include <glm/vec2.hpp>

#include "signal/signal/QxSignal.h"

class CQXVideoSurfaceView;

class CQXVideoSurface {
 public:
  enum Capability : uint32_t {
    RenderToTexture = 0x01,
    OpaqueBackdrop = 0x20,
  };

  explicit CQXVideoSurface(uint32_t capabilities = 0);
  // Takes the surface out of the view that shows it.
  virtual ~CQXVideoSurface();
  CQXVideoSurface(const CQXVideoSurface&) = delete;
  CQXVideoSurface& operator=(const CQXVideoSurface&) = delete;

  CQXSignal<glm::ivec2> VideoSizeChanged;

  // Called once by the player's Init.
  virtual void OnPlayerInit() {}
  // The view that shows the surface from now on (the previous one loses it).
  virtual void AttachView(CQXVideoSurfaceView* view);
  // Forgets view when it is the one showing the surface.
  virtual void DetachView(CQXVideoSurfaceView* view);
  // The view showing the surface loses it (its surface becomes null).
  void DetachCurrentView();
  CQXVideoSurfaceView* GetAttachedView() const { return m_view; }

  uint32_t GetCapabilities() const { return m_capabilities; }
  const glm::ivec2& GetVideoSize() const { return m_videoSize; }
  // Emits VideoSizeChanged when the size differs from the stored one.
  void SetVideoSize(const glm::ivec2& size);

 private:
  uint32_t m_capabilities;
  glm::ivec2 m_videoSize{0, 0};
  CQXVideoSurfaceView* m_view = nullptr;
};

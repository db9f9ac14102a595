#pragma once
// Where a player's pictures go. The platform player creates its surface and owns it; a surface is
// shown by at most one CQXVideoSurfaceView at a time.
//
// - CQXVideoSurfaceTexture decodes into a material of its own, which the view draws like any image.
// - CQXVideoSurfacePlatform is drawn by the platform on a video plane below the interface; the view
//   that shows it cuts a hole (transparent, or opaque black with OpaqueBackdrop) where the video
//   must show through, and with FollowsRectangle tells the surface every frame where that hole is
//   (a rectangle without area while the view is hidden).
//
// Threads: main thread; SetVideoSize may be called from a platform thread (VideoSizeChanged then
// reaches the view through the signal system).

#include <cstdint>
#include <memory>

#include <glm/vec2.hpp>

#include "foundation/object/QxScriptable.h"
#include "signal/signal/QxSignal.h"

class CQXClosedCaptionsDispatcher;
class CQXMaterial;
class CQXSceneNodeProxy;
class CQXVideoSurfaceView;

class CQXVideoSurface : public CQXScriptableObject {
 public:
  enum Capability : uint32_t {
    RenderToTexture = 0x01,
    // Either bit: the view passes the video node's screen rectangle to the surface every frame.
    FollowsRectangle = 0x04,
    FollowsRectangleAlso = 0x08,
    OpaqueBackdrop = 0x20,
  };

  explicit CQXVideoSurface(uint32_t capabilities = 0);
  // Takes the surface out of the view that shows it.
  ~CQXVideoSurface() override;
  CQXVideoSurface(const CQXVideoSurface&) = delete;
  CQXVideoSurface& operator=(const CQXVideoSurface&) = delete;

  CQXSignal<glm::ivec2> VideoSizeChanged;

  // Called once by the player's Init.
  virtual void OnPlayerInit() {}
  // The view that shows the surface from now on; the previous one loses it first.
  virtual void AttachView(CQXVideoSurfaceView* view);
  // Forgets view when it is the one showing the surface.
  virtual void DetachView(CQXVideoSurfaceView* view);
  // The view showing the surface loses it (its surface becomes null).
  void DetachCurrentView();
  // Null when no view shows the surface or that view is gone.
  CQXVideoSurfaceView* GetAttachedView() const;

  uint32_t GetCapabilities() const { return m_capabilities; }
  bool HasCapability(uint32_t bits) const { return (m_capabilities & bits) != 0; }
  const glm::ivec2& GetVideoSize() const { return m_videoSize; }
  // Emits VideoSizeChanged when the size differs from the stored one.
  void SetVideoSize(const glm::ivec2& size);

  // The owning player's dispatcher, which the showing view registers its captions with; not owned.
  void SetClosedCaptionsDispatcher(CQXClosedCaptionsDispatcher* dispatcher) { m_captionsDispatcher = dispatcher; }
  CQXClosedCaptionsDispatcher* GetClosedCaptionsDispatcher() const { return m_captionsDispatcher; }

 private:
  uint32_t m_capabilities;
  glm::ivec2 m_videoSize{0, 0};
  CQXClosedCaptionsDispatcher* m_captionsDispatcher = nullptr;
  // The showing view's handle: a view that is destroyed leaves it pointing at nothing.
  std::shared_ptr<CQXSceneNodeProxy> m_view;
};

// A surface that renders into its own material. Every capability bit of a texture surface is set,
// OpaqueBackdrop included.
class CQXVideoSurfaceTexture : public CQXVideoSurface {
 public:
  explicit CQXVideoSurfaceTexture(uint32_t capabilities = 0);
  ~CQXVideoSurfaceTexture() override;

  // SetupMaterial with the surface's material, then ClearFrame.
  void OnPlayerInit() override;
  const std::shared_ptr<CQXMaterial>& GetMaterial() const { return m_material; }

 protected:
  // The player drops the last frame when its stream unloads.
  friend class CQXAbstractVideoPlayer;

  // Gives the material what the platform's frames need (textures, shader).
  virtual void SetupMaterial(const std::shared_ptr<CQXMaterial>& material) = 0;
  // Shows no picture until the first frame.
  virtual void ClearFrame() = 0;

 private:
  std::shared_ptr<CQXMaterial> m_material;
};

// A surface on the platform's video plane; never RenderToTexture.
class CQXVideoSurfacePlatform : public CQXVideoSurface {
 public:
  explicit CQXVideoSurfacePlatform(uint32_t capabilities = 0);

  // Where the hole is on screen, in screen pixels; all zero while the view is hidden.
  virtual void SetVideoRectangle(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

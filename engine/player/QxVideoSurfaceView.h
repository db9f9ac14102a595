#pragma once
// The scene view that shows a player's video surface. Init gives it two children the size of the
// view: the video node ("<view name>_VideoNode"), which shows the surface's material or the hole a
// platform surface shows through, and on top of it the captions root node
// ("<view name>_ClosedCaptionsRootNode"), which the surface's captions dispatcher draws into. Both
// are fitted to the video's aspect ratio inside the view (letterboxed or pillarboxed), refitted
// every frame while the surface knows its video size.
//
// Threads: main thread only.

#include <cstdint>

#include <glm/vec2.hpp>

#include "signal/time/QxTime.h"
#include "view/QxSceneView.h"

class CQXClosedCaptionsSceneNode;
class CQXVideoSurface;

class CQXVideoSurfaceView : public CQXSceneView, public CQXTime::UpdateListener {
  QX_RTTI_SCRIPTABLE_CLASS(CQXVideoSurfaceView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CQXVideoSurfaceView();
  // Lets go of the surface and leaves the engine clock.
  ~CQXVideoSurfaceView() override;

  // The scene view's Init, then the video and captions nodes, then the engine clock; false,
  // logged, when the base fails.
  bool Init() override;

  // Lets go of the surface shown so far (its captions leave with it), then shows surface (null:
  // the video node loses its material). The surface stays its player's.
  void SetVideoSurface(CQXVideoSurface* surface);
  CQXVideoSurface* GetVideoSurface() const { return m_surface; }
  // Null before Init.
  CQXSceneNode* GetVideoNode() const { return m_videoNode; }
  CQXClosedCaptionsSceneNode* GetClosedCaptionsNode() const { return m_captionsNode; }

  // Every frame: redraws a texture surface, refits the video and passes a platform surface that
  // follows the rectangle its place on screen. Always true (stays registered).
  bool OnUpdate(uint64_t elapsedMicroseconds) override;

 private:
  // False, logged, when a node or the surface is missing or the surface has no material to give.
  static bool ApplySurfaceMaterial(CQXSceneNode* node, CQXVideoSurface* surface);
  void OnVideoSurfaceSizeChanged(const glm::ivec2& size);
  float GetVideoAspectRatio() const;
  float GetViewAspectRatio();
  void FitVideo(float videoAspect, float viewAspect);
  void UpdatePlatformSurfaceRectangle();

  CQXVideoSurface* m_surface = nullptr;
  CQXClosedCaptionsSceneNode* m_captionsNode = nullptr;
  CQXSceneNode* m_videoNode = nullptr;
  // The surface renders to texture: its picture changes without the scene knowing.
  bool m_texture = false;
};

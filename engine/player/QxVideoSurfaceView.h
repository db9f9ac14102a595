#pragma once
// The scene view that shows a player's video surface: Init gives it a video node, named after the
// view with "_VideoNode" appended, the size of the view; SetVideoSurface puts the surface's
// picture into that node. This build has only platform surfaces, so the node shows the hole the
// platform's video plane shows through.
//
// Threads: main thread only.

#include "view/QxSceneView.h"

class CQXVideoSurface;

class CQXVideoSurfaceView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXVideoSurfaceView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CQXVideoSurfaceView();
  ~CQXVideoSurfaceView() override;

  // The scene view's Init, then the video node; false, logged, when the base fails.
  bool Init() override;

  // Detaches the surface shown so far, then shows surface (null: the video node loses its
  // material). The surface stays its player's.
  void SetVideoSurface(CQXVideoSurface* surface);
  CQXVideoSurface* GetVideoSurface() const { return m_surface; }
  // Null before Init.
  CQXSceneNode* GetVideoNode() const { return m_videoNode; }

 private:
  CQXVideoSurface* m_surface = nullptr;
  CQXSceneNode* m_videoNode = nullptr;
};

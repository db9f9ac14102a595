#pragma once
// A bar that shows a fraction by scrubbing its template's "ProgressStart" timeline: the
// timeline's frame at that fraction of its length is the bar at that progress.
//
// Threads: the main thread only, like every view.

#include <memory>

#include "view/QxSceneView.h"

class CQXProgressBarViewPriv;

class CQXProgressBarView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXProgressBarView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CQXProgressBarView();
  ~CQXProgressBarView() override;

  // False (logged) when the template has no "ProgressStart" timeline.
  bool Init() override;

  // The timeline clamps the fraction to 0 .. 1. Nothing before a successful Init.
  virtual void SetProgress(float fraction);
  // 0 before a successful Init.
  virtual float GetProgress();

 private:
  std::unique_ptr<CQXProgressBarViewPriv> m_priv;
};

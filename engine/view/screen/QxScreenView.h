#pragma once
// The root view of a screen. It adds nothing to the scene view but its class, by which templates
// and the screen machinery recognise a screen's root.
//
// Threads: the main thread only, like every view.

#include "view/QxSceneView.h"

class CQXScreenView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXScreenView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CQXScreenView();
  ~CQXScreenView() override;
};

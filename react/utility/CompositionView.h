#pragma once
// The scene view React composition components are built into: a plain scene view whose ON/OFF
// toggle takes over the In and Out timelines of the view placed inside it, so toggling the
// composition plays its content in and out. Created by class name ("CompositionView") through the
// run-time type registry.
//
// Threads: the main thread only, like every view.

#include "animation/QxAnimationToggleController.h"
#include "view/QxSceneView.h"

namespace qx::react {

class CompositionView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CompositionView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CompositionView();
  ~CompositionView() override;

  CQXAnimationToggleController& GetToggle() { return m_toggle; }

 protected:
  // A scene view child lends the toggle its In timeline as ON and its Out timeline as OFF.
  void OnChildAdded(CQXSceneNode* child) override;
  // Whichever child goes, the toggle keeps no timeline.
  void OnChildRemoved(CQXSceneNode* child) override;

 private:
  CQXAnimationToggleController m_toggle;
};

}  // namespace qx::react

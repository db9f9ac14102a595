#pragma once
// The engine view on which a React application is drawn. The shadow tree's root view hangs its
// engine view under it (through the view's attachment point), and it carries the red screen that
// stands over the application while a bundle loads or when errors are reported.
//
// The view lays its children out with a centred shaft layout, so the root view's engine view, which
// asks to fill its parent, takes the view's whole size; whenever the view's size changes the
// attached root takes the new size at once and is marked for a new flexbox pass.
//
//   std::unique_ptr<CQXSceneView> view = qx::react::ViewBuilder::Create(manager, "CQXReactNativeView");
//   auto* reactView = static_cast<CQXReactNativeView*>(view.get());
//   ShadowTree tree(bridge, reactView->GetAttachmentPoint());   // the root shows on the view
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "signal/signal/QxSignal.h"
#include "view/QxSceneView.h"

namespace qx::react {
class ShadowRootAttachmentPoint;
}

class CQXReactNativeView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXReactNativeView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  // Emitted whenever the view shows (true) or hides (false) its red screen.
  CQXSignal<bool> RedScreenVisibilityChanged;

  CQXReactNativeView();
  ~CQXReactNativeView() override;

  // The scene view's Init, then the React layout (replacing one the template gave, with a warning)
  // and the hidden red screen; false when either Init fails.
  bool Init() override;

  // Shows (with the lines, when there are any) or hides the red screen.
  void ShowErrors(bool show, std::vector<std::string> lines);
  void ShowLoadingScreen();
  // Clears what the red screen shows; the bridge calls it at every start.
  void ResetRedScreen();
  // Where each new shadow tree attaches its root view.
  qx::react::ShadowRootAttachmentPoint* GetAttachmentPoint();

 protected:
  void OnSizeChanged() override;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

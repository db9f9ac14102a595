#pragma once
// "Scene Tree Viewer": while On it darkens the screen and lists every node of the staged scenes as
// an indented text tree (CQXSceneTreeViewer) with a selection cursor on the arrow and page keys
// and the wheel; the selected node is shown with its bounds and matrices, and an active scene tree
// inspector reports it. While On it takes every key and pointer input; Escape and the back key
// switch it off.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>

#include "devtools/QxDevWidget.h"
#include "scene/manager/QxBackButtonHandler.h"

class CQXSceneTreeViewer;

class CQXSceneTreeViewerWidget : public CQXDevWidget, public CQXBackButtonHandler::Listener {
  QX_RTTI_SCRIPTABLE_CLASS(CQXSceneTreeViewerWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  CQXSceneTreeViewerWidget();
  ~CQXSceneTreeViewerWidget() override;

  // Makes the viewer on the first click, then flips between Off and On; the viewer's navigation
  // follows the state.
  void OnClicked() override;
  void Draw() override;
  // True with a viewer: the tree is redrawn every frame.
  bool Update(bool* stop) override;
  // Every key is consumed once the viewer exists; Escape switches the widget off.
  bool HandleKeyEvent(const CQXKeyEvent& event) override;
  // The wheel moves the selection; every pointer input is consumed once the viewer exists.
  bool HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type, uint8_t pointerId,
                          uint8_t flags) override;
  bool OnBackButtonPressed() override;

  // Hands node to the panel's first inspector widget when that one is On.
  void OnNodeSelected(CQXSceneNode* node);

  CQXSceneTreeViewer* GetViewer() const { return m_viewer.get(); }

 private:
  std::unique_ptr<CQXSceneTreeViewer> m_viewer;
};

/*
 * Connects the scene tree viewer to the developer panel: a click creates the viewer and flips the
 * state, frames and input are passed on to it, and each node it emits goes to the inspector. The
 * viewer is created once and kept when the widget goes Off, so the selected line survives, while
 * collapsed branches and the scene list are taken afresh at each switch to On.
 */
#include "devtools/widgets/QxSceneTreeViewerWidget.h"

#include "devtools/QxDevPanel.h"
#include "devtools/widgets/QxInspectorWidget.h"
#include "devtools/widgets/QxSceneTreeViewer.h"
#include "signal/event/QxInputEvent.h"

QX_RTTI_REGISTER(CQXSceneTreeViewerWidget);

CQXSceneTreeViewerWidget::CQXSceneTreeViewerWidget()
    : CQXDevWidget(CQXString("Scene Tree Viewer"), CQXString("View the scene tree and bounding boxes.")) {
  SetState(Off);
  SetPointerAsArrowKeys(true);
  SetCapturesInput(true);
}

CQXSceneTreeViewerWidget::~CQXSceneTreeViewerWidget() {
  // The handler is given a plain pointer to this widget while On, so it must be removed before the
  // object goes.
  CQXBackButtonHandler::RemoveListener(this);
  m_viewer.reset();
  DisconnectAll();
}

void CQXSceneTreeViewerWidget::OnClicked() {
  if (!m_viewer) {
    CQXDevPanel* panel = GetPanel();
    m_viewer = std::make_unique<CQXSceneTreeViewer>(panel != nullptr ? panel->GetSceneManager() : nullptr);
    m_viewer->Connect(*this, &CQXSceneTreeViewerWidget::OnNodeSelected);
    m_viewer->SetEnabled(true);
  }
  if (GetState() == On) {
    SetState(Off);
    CQXBackButtonHandler::RemoveListener(this);
  } else {
    SetState(On);
    CQXBackButtonHandler::AddListener(this);
  }
  // Follows the flip, so the viewer gets the new state. After the first click this repeats the
  // enabling above, which merely takes the scenes again.
  m_viewer->SetEnabled(GetState() == On);
}

bool CQXSceneTreeViewerWidget::Update(bool* /*stop*/) { return m_viewer ? m_viewer->Update() : false; }

void CQXSceneTreeViewerWidget::Draw() {
  if (m_viewer) m_viewer->Draw();
}

bool CQXSceneTreeViewerWidget::HandleKeyEvent(const CQXKeyEvent& event) {
  if (!m_viewer) return false;
  if (event.GetType() == CQXEvent::KeyDown && event.m_eKeyCode == CQXKeyEvent::Escape) {
    // Uses the same route as the back button and a click, so that OnClicked stays the one place
    // that changes the state.
    NotifyClicked();
  } else {
    m_viewer->HandleKeyEvent(event);
  }
  return true;
}

bool CQXSceneTreeViewerWidget::HandlePointerInput(int32_t /*x*/, int32_t /*y*/, int32_t z, uint8_t /*button*/,
                                                  CQXEvent::Type type, uint8_t /*pointerId*/, uint8_t /*flags*/) {
  if (!m_viewer) return false;
  m_viewer->HandleWheel(z, type);
  return true;
}

bool CQXSceneTreeViewerWidget::OnBackButtonPressed() {
  NotifyClicked();
  return true;
}

void CQXSceneTreeViewerWidget::OnNodeSelected(CQXSceneNode* node) {
  CQXDevPanel* panel = GetPanel();
  if (panel == nullptr) return;
  for (CQXDevWidget* widget : panel->GetWidgets()) {
    // The type test makes the cast below valid. The search ends at the first inspector even if it
    // is not On.
    if (!widget->GetRuntimeTypeInfo()->IsA(&CQXInspectorWidget::GetClassTypeInfo())) continue;
    if (widget->GetState() == On) static_cast<CQXInspectorWidget*>(widget)->InspectNode(node);
    return;
  }
}

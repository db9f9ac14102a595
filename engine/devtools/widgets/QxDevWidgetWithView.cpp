#include "devtools/widgets/QxDevWidgetWithView.h"

#include "devtools/QxDevPanel.h"
#include "foundation/diagnostics/QxLog.h"
#include "scene/manager/QxSceneManager.h"
#include "view/QxSceneView.h"
#include "view/button/QxPushButtonView.h"

namespace {

const char kCloseButtonName[] = "Btn-Close";

}  // namespace

QX_RTTI_REGISTER(CQXDevWidgetWithView);

CQXDevWidgetWithView::CQXDevWidgetWithView(const CQXString& title, const CQXString& description)
    : CQXDevWidget(title, description), m_toggle(std::make_unique<CQXAnimationToggleController>()) {
  SetState(Off);
  // The view goes once its way out has played, not when the toggle is asked to go OFF.
  m_toggle->StateChangeCompleted.Connect(*this, &CQXDevWidgetWithView::OnToggleStateChanged);
}

CQXDevWidgetWithView::~CQXDevWidgetWithView() {
  DisconnectAll();
  m_toggle.reset();
}

void CQXDevWidgetWithView::RefreshState() { SetState(m_toggle->IsOn() ? On : Off); }

CQXPushButtonView* CQXDevWidgetWithView::FindCloseButton() const {
  if (m_view == nullptr) {
    return nullptr;
  }
  CQXSceneNode* node = m_view->FindChildByName(CQXString(kCloseButtonName));
  if (node == nullptr) {
    return nullptr;
  }
  CQXPushButtonView* button = QxRuntimeCast<CQXPushButtonView>(node);
  if (button == nullptr) {
    QX_LOG("CQXSceneNode", CQXLogSeverity::Error,
           "Node found by the name \"%s\" but failed to be dynamically cast to \"%s\".", kCloseButtonName,
           "CQXPushButtonView");
  }
  return button;
}

void CQXDevWidgetWithView::OnCloseButtonClicked(int32_t /*buttonId*/) { NotifyClicked(); }

void CQXDevWidgetWithView::OnClicked() {
  if (m_toggle->IsOn()) {
    if (m_view != nullptr) {
      m_toggle->ToggleOff();
    }
    return;
  }
  if (m_view == nullptr) {
    std::unique_ptr<CQXSceneView> view = CreateView();
    if (!view) {
      return;
    }
    CQXDevPanel* panel = GetPanel();
    CQXSceneView* widgetsView = panel != nullptr ? panel->GetWidgetsView() : nullptr;
    if (widgetsView == nullptr) {
      // Nowhere to show it: the view goes and the widget stays Off.
      return;
    }
    m_view = view.get();
    if (CQXPushButtonView* close = FindCloseButton()) {
      close->ButtonClicked.Connect(*this, &CQXDevWidgetWithView::OnCloseButtonClicked);
      if (CQXSceneManager* manager = close->GetSceneManager()) {
        manager->RequestFocus(close, CQXSceneView::StrictFocusRoot);
      }
    }
    m_view->SetFocusRoot(true);
    widgetsView->AddChild(std::move(view));
    // Taking the timelines jumps them to the OFF look, which reports a completed change to OFF
    // that must not remove the view just made.
    m_settingTimelines = true;
    m_toggle->SetTimelines(m_view->GetInTimeline(), m_view->GetOutTimeline());
    m_settingTimelines = false;
  }
  m_toggle->ToggleOn();
  OnViewShown();
}

void CQXDevWidgetWithView::OnToggleStateChanged(CQXAnimationToggleController::State state) {
  if (m_settingTimelines) {
    return;
  }
  if (state == CQXAnimationToggleController::On) {
    if (CQXPushButtonView* close = FindCloseButton()) {
      if (CQXSceneManager* manager = close->GetSceneManager()) {
        manager->RequestFocus(close, CQXSceneView::StrictFocusRoot);
      }
    }
    return;
  }
  OnViewHidden();
  DestroyView();
}

void CQXDevWidgetWithView::DestroyView() {
  CQXDevPanel* panel = GetPanel();
  CQXSceneView* widgetsView = panel != nullptr ? panel->GetWidgetsView() : nullptr;
  if (m_view != nullptr && widgetsView != nullptr) {
    // The toggle must not hold the timelines of a deleted view.
    m_settingTimelines = true;
    m_toggle->SetTimelines(nullptr, nullptr);
    m_settingTimelines = false;
    widgetsView->RemoveChild(m_view);
  }
  m_view = nullptr;
}

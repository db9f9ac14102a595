/*
 * Turns clicks on a row into emissions of argument-less signals, owned by the widget or, in panel
 * mode, by its panel. RefreshState reads the connections and stores the result as the row's state;
 * OnClicked later reads that state to decide which signal to emit. Both reach the signals through
 * the same two getters, so a change of mode affects them alike.
 */
#include "devtools/widgets/QxSignalWidget.h"

#include "devtools/QxDevPanel.h"

namespace {

const CQXString& PanelHint() {
  static const CQXString hint("Connect to CQXDevPanel::UserActivated to use.");
  return hint;
}

const CQXString& OwnHint() {
  static const CQXString hint("Connect to the widget's Activated signal to use.");
  return hint;
}

}  // namespace

QX_RTTI_REGISTER(CQXSignalWidget);

CQXSignalWidget::CQXSignalWidget(const CQXString& title) : CQXDevWidget(title, CQXString()) {}

CQXSignalWidget::~CQXSignalWidget() {
  // The signals are members: their slots must not run while the widget is half destroyed.
  Activated.DisconnectAll();
  Deactivated.DisconnectAll();
}

void CQXSignalWidget::UsePanelSignals() {
  m_panelMode = true;
  SetTitle(CQXString("User Signal Hook"));
  RefreshState();
}

CQXSignal<>* CQXSignalWidget::GetActivationSignal() {
  if (!m_panelMode) {
    return &Activated;
  }
  CQXDevPanel* panel = GetPanel();
  return panel != nullptr ? &panel->UserActivated : nullptr;
}

CQXSignal<>* CQXSignalWidget::GetDeactivationSignal() {
  if (!m_panelMode) {
    return &Deactivated;
  }
  CQXDevPanel* panel = GetPanel();
  return panel != nullptr ? &panel->UserDeactivated : nullptr;
}

void CQXSignalWidget::RefreshState() {
  // This test also protects the calls below: in panel mode both getters return null when there is
  // no panel.
  if (GetPanel() == nullptr) {
    return;
  }
  if (!GetActivationSignal()->IsConnected()) {
    SetState(Disabled);
    SetDescription(m_panelMode ? PanelHint() : OwnHint());
    return;
  }
  SetDescription(CQXString());
  if (!GetDeactivationSignal()->IsConnected()) {
    SetState(Neutral);
  } else if (GetState() == Neutral || GetState() == Disabled) {
    SetState(Off);
  }
}

void CQXSignalWidget::OnClicked() {
  CQXSignal<>* activation = GetActivationSignal();
  CQXSignal<>* deactivation = GetDeactivationSignal();
  if (activation == nullptr || deactivation == nullptr) {
    return;
  }
  switch (GetState()) {
    case Off:
      // The state changes after the emission, so a slot that runs inside Emit still reads Off.
      activation->Emit();
      SetState(On);
      break;
    case On:
      deactivation->Emit();
      SetState(Off);
      break;
    default:
      activation->Emit();
      break;
  }
}

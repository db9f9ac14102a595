#pragma once
// A row that hooks application code: a click emits an argument-less signal the application has
// connected to. With only the activation signal connected the row is a plain trigger; with both
// it toggles ON and OFF; with none it is disabled and its description says what to connect. In
// panel mode the signals are the panel's UserActivated and UserDeactivated.
//
// Threads: the main thread only; connected slots run as the signal system delivers them.

#include "devtools/QxDevWidget.h"
#include "signal/signal/QxSignal.h"

class CQXSignalWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXSignalWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  explicit CQXSignalWidget(const CQXString& title = CQXString("Untitled Signal Widget"));
  ~CQXSignalWidget() override;

  // Switches to the panel's signals and the title "User Signal Hook".
  void UsePanelSignals();
  bool IsUsingPanelSignals() const { return m_panelMode; }

  void OnClicked() override;
  // Follows the connections of the signals in use; nothing while the widget has no panel.
  void RefreshState() override;

  CQXSignal<> Activated;
  CQXSignal<> Deactivated;

 private:
  // The signals in use: the panel's in panel mode (null while there is no panel), else the own.
  CQXSignal<>* GetActivationSignal();
  CQXSignal<>* GetDeactivationSignal();

  bool m_panelMode = false;
};

/*
 * Exercises a list row whose click emits signals: its own Activated and Deactivated, or the
 * panel's UserActivated and UserDeactivated once UsePanelSignals has been called. Listener counts
 * what arrives, while the row's state is checked against which signals are connected: none gives
 * Disabled, activation alone Neutral, both Off or On. The tests refresh the row after they connect
 * or disconnect, before they read its state.
 */
#include "devtools/widgets/QxSignalWidget.h"

#include <gtest/gtest.h>

#include "QxDevWidgetTestSupport.h"
#include "foundation/object/QxRuntimeTypeInfo.h"

namespace {

// Counts the emissions it receives.
class Listener : public CQXSignalHandler {
 public:
  void OnActivated() { ++activations; }
  void OnDeactivated() { ++deactivations; }
  int activations = 0;
  int deactivations = 0;
};

class UserSignalWidget : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  // The panel refreshes its rows only once it has them.
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    panel->Open();
  }

  // A signal widget in the panel's list, in panel mode when asked.
  CQXSignalWidget* AddWidget(bool panelMode) {
    auto owned = std::make_unique<CQXSignalWidget>();
    // Taken before the move: owned must not be used once the panel has the widget, and the
    // returned pointer is good only while the panel keeps the row.
    CQXSignalWidget* widget = owned.get();
    panel->AddWidget(std::move(owned), true);
    if (panelMode) widget->UsePanelSignals();
    return widget;
  }

  // As a member of the derived fixture it is destroyed before the base's members, so the receiver
  // goes before the panel it may still be connected to.
  Listener listener;
};

TEST_F(UserSignalWidget, InPanelModeWithNothingConnectedTheRowIsDisabledWithAHint) {
  CQXSignalWidget* widget = AddWidget(true);
  // The test has called no refresh yet, so title, state and hint have to be right as soon as
  // UsePanelSignals returns.
  EXPECT_EQ(widget->GetTitle(), CQXString("User Signal Hook"));
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Disabled);
  EXPECT_EQ(widget->GetDescription(), CQXString("Connect to CQXDevPanel::UserActivated to use."));
  EXPECT_FALSE(widget->IsConfigurable());
  // Its own signals do not count in panel mode.
  widget->Activated.Connect(listener, &Listener::OnActivated);
  widget->RefreshState();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Disabled);
}

TEST_F(UserSignalWidget, WithOnlyActivationConnectedEveryClickActivatesAndTheRowHasNoBox) {
  CQXSignalWidget* widget = AddWidget(true);
  panel->UserActivated.Connect(listener, &Listener::OnActivated);
  panel->RefreshList();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Neutral);
  EXPECT_TRUE(widget->GetDescription().IsEmpty());
  // Three clicks tell a trigger from a toggle: a toggle would emit the deactivation on click 2 and
  // leave activations at 1.
  for (int click = 1; click <= 3; ++click) {
    panel->OnWidgetClicked(widget->GetIndex());
    EXPECT_EQ(listener.activations, click);
    EXPECT_EQ(widget->GetState(), CQXDevWidget::Neutral);
    EXPECT_FALSE(widget->IsOnOrOff());
  }
  EXPECT_EQ(listener.deactivations, 0);
}

TEST_F(UserSignalWidget, WithBothConnectedClicksAlternateAndTheRowShowsOnAndOff) {
  CQXSignalWidget* widget = AddWidget(true);
  panel->UserActivated.Connect(listener, &Listener::OnActivated);
  panel->UserDeactivated.Connect(listener, &Listener::OnDeactivated);
  panel->RefreshList();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  // The state after each click with the running totals: Off to On adds an activation, On to Off a
  // deactivation, so the third click gives 2 and 1.
  const struct {
    CQXDevWidget::State state;
    int activations;
    int deactivations;
  } steps[] = {{CQXDevWidget::On, 1, 0}, {CQXDevWidget::Off, 1, 1}, {CQXDevWidget::On, 2, 1}};
  for (const auto& step : steps) {
    panel->OnWidgetClicked(widget->GetIndex());
    EXPECT_EQ(widget->GetState(), step.state);
    EXPECT_EQ(listener.activations, step.activations);
    EXPECT_EQ(listener.deactivations, step.deactivations);
  }
  // A refresh keeps On; disconnecting the deactivation makes the row a plain trigger again, and
  // disconnecting everything disables it.
  widget->RefreshState();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  // The row is On here, so the next refresh has to give up On for Neutral.
  panel->UserDeactivated.DisconnectAll();
  widget->RefreshState();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Neutral);
  panel->UserActivated.DisconnectAll();
  widget->RefreshState();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Disabled);
}

TEST_F(UserSignalWidget, CreatedByNameItUsesItsOwnSignalsAndHintsAtThem) {
  auto created = QxCreateByName<CQXDevWidget>(CQXString("CQXSignalWidget"));
  ASSERT_NE(created, nullptr);
  auto* widget = static_cast<CQXSignalWidget*>(created.get());
  EXPECT_EQ(widget->GetTitle(), CQXString("Untitled Signal Widget"));
  EXPECT_TRUE(widget->GetDescription().IsEmpty());
  // Without a panel the state is left alone.
  widget->RefreshState();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Neutral);

  panel->AddWidget(std::move(created), true);
  widget->RefreshState();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Disabled);
  EXPECT_EQ(widget->GetDescription(), CQXString("Connect to the widget's Activated signal to use."));
  // The panel's signals do not count for a widget with its own.
  panel->UserActivated.Connect(listener, &Listener::OnActivated);
  widget->RefreshState();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Disabled);

  widget->Activated.Connect(listener, &Listener::OnActivated);
  widget->Deactivated.Connect(listener, &Listener::OnDeactivated);
  widget->RefreshState();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  // The first click goes Off to On, the second back to Off. The panel's UserActivated is still
  // connected to the same listener, so a count of 1 also shows that the panel's signal stayed
  // silent.
  widget->OnClicked();
  widget->OnClicked();
  EXPECT_EQ(listener.activations, 1);
  EXPECT_EQ(listener.deactivations, 1);
}

}  // namespace

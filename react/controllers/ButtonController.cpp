/*
 * Connects a push button's release signal to the "onPress" event and passes two props on to the
 * button. The connection lives from OnCounterpartSet to OnCounterpartCleared, while the disabled
 * flag belongs to the controller and outlasts any one button.
 */
#include "controllers/ButtonController.h"

#include <utility>

namespace qx::react {

ButtonController::ButtonController() = default;
ButtonController::~ButtonController() = default;

void ButtonController::SetupDecoratorMap(DecoratorMap<ButtonController>& map) {
  map.SetDecorator("title", &ButtonController::SetTitle);
  map.SetDecorator("disabled", &ButtonController::SetDisabled);
}

void ButtonController::ApplyProps(const qx::dyn::Value& props) {
  DecoratorMap<ButtonController>::Get().Decorate(*this, props);
}

void ButtonController::OnCounterpartSet(CQXPushButtonView& button) {
  button.ButtonReleased.Connect(*this, &ButtonController::OnPress);
}

void ButtonController::OnCounterpartCleared(CQXPushButtonView& button) {
  button.ButtonReleased.DisconnectReceiver(this);
}

void ButtonController::OnPress() {
  if (m_disabled) return;
  // The event pointer is null until a node supplies one; the release is then dropped.
  if (ReactComponent::EventBase<0u>* event = GetDirectEvents().onPress) (*event)(qx::dyn::Value::makeObject());
}

void ButtonController::SetTitle(CQXString title) {
  if (CQXPushButtonView* button = GetCounterpart()) button->SetText(title);
}

void ButtonController::SetDisabled(bool disabled) {
  // Stored before the null check, so OnPress and IsDisabled follow the prop even while no button
  // is bound.
  m_disabled = disabled;
  CQXPushButtonView* button = GetCounterpart();
  if (button == nullptr) return;
  if (disabled) {
    button->Disable();
  } else {
    button->Enable();
  }
}

}  // namespace qx::react

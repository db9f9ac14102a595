/*
 * Connects a named push button layer to a ButtonController, which does the work. The constructor
 * wires the press event and owner before any button is known; later the counterpart hooks hand the
 * bound button to the controller or take it away.
 */
#include "shadow/ShadowButtonRef.h"

#include <utility>

#include "view/button/QxPushButtonView.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowButtonRef);

// Wiring waits for the body because m_pressEvent is declared, and so constructed, after the
// controller.
ShadowButtonRef::ShadowButtonRef() : m_pressEvent(this, "onPress") {
  ButtonDirectEvents events;
  events.onPress = &m_pressEvent;
  m_buttonController.SetDirectEvents(events);
  m_buttonController.SetOwner(this);
}

// Detaches while both members exist: the press event is destroyed before the controller that was
// given its address.
ShadowButtonRef::~ShadowButtonRef() { m_buttonController.SetCounterpart(nullptr); }

const std::string& ShadowButtonRef::GetStaticName() {
  static const std::string kName = "QxPushButtonView";
  return kName;
}

std::string ShadowButtonRef::GetName() { return GetStaticName(); }

const std::string& ShadowButtonRef::GetManagerName() {
  static const std::string kEmptyManager = "EmptyManager";
  return kEmptyManager;
}

qx::dyn::Value ShadowButtonRef::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("name", "string");
  props.insert("title", "string");
  props.insert("disabled", "boolean");
  props.insert("focusable", "boolean");
  props.insert("testID", "string");
  props.insert("isTVSelectable", "boolean");
  props.insert("visible", "boolean");
  return props;
}

CQXTypedObject ShadowButtonRef::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

CQXSceneNode* ShadowButtonRef::FindNode(CQXSceneView* parentView) {
  return FindNamedNode<CQXPushButtonView>(parentView);
}

void ShadowButtonRef::ApplyKindProps(qx::dyn::Value props) { m_buttonController.ApplyProps(props); }

void ShadowButtonRef::OnKindCounterpartSet() {
  // The bound node is cast to the button class the controller works on.
  m_buttonController.SetCounterpart(QxRuntimeCast<CQXPushButtonView>(GetBoundNode()));
}

void ShadowButtonRef::OnKindCounterpartCleared() { m_buttonController.SetCounterpart(nullptr); }

}  // namespace qx::react

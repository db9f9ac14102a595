/*
 * Routes two props through a decorator map into stored fields; nothing here touches the
 * counterpart, so the getters are the only way the values come out.
 */
#include "controllers/InputAccessoryViewController.h"

#include <utility>

#include "scene/node/QxSceneNode.h"

namespace qx::react {

InputAccessoryViewController::InputAccessoryViewController() = default;
InputAccessoryViewController::~InputAccessoryViewController() = default;

void InputAccessoryViewController::SetupDecoratorMap(DecoratorMap<InputAccessoryViewController>& map) {
  map.SetDecorator("backgroundColor", &InputAccessoryViewController::SetBackgroundColor);
  map.SetDecorator("nativeID", &InputAccessoryViewController::SetNativeId);
}

void InputAccessoryViewController::ApplyProps(const qx::dyn::Value& props) {
  // Only names registered in SetupDecoratorMap reach a setter, so a new prop needs an entry there
  // too.
  DecoratorMap<InputAccessoryViewController>::Get().Decorate(*this, props);
}

void InputAccessoryViewController::SetBackgroundColor(CQXColor colour) { m_backgroundColor = colour; }

void InputAccessoryViewController::SetNativeId(CQXString nativeId) { m_nativeId = std::move(nativeId); }

}  // namespace qx::react

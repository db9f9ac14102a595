#pragma once
// The controller of "QxPushButtonView": drives a push button of a loaded composition that the
// button reference bound to. "title" sets the button's text, "disabled" disables or enables it;
// a release of the button raises "onPress" with {} unless it is disabled. The owning reference
// applies each props object through its view controller first, then through this one; names this
// map does not know are ignored without a log, values that do not convert are logged by the
// decorator map.
//
// Threads: main thread only.

#include "component/ReactComponent.h"
#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "props/DecoratorMap.h"
#include "view/button/QxPushButtonView.h"

namespace qx::react {

struct ButtonDirectEvents {
  ReactComponent::EventBase<0u>* onPress = nullptr;
};

class ButtonController : public ShadowController<CQXPushButtonView, ButtonDirectEvents> {
 public:
  ButtonController();
  ~ButtonController() override;

  static void SetupDecoratorMap(DecoratorMap<ButtonController>& map);

  void ApplyProps(const qx::dyn::Value& props);
  bool IsDisabled() const { return m_disabled; }

  // Follows the button's releases; a second connection to the same button adds nothing.
  void OnCounterpartSet(CQXPushButtonView& button) override;
  void OnCounterpartCleared(CQXPushButtonView& button) override;

  // Raises "onPress" unless disabled.
  void OnPress();

 private:
  void SetTitle(CQXString title);
  void SetDisabled(bool disabled);

  bool m_disabled = false;
};

}  // namespace qx::react

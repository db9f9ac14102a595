#pragma once
// The shadow node of "QxPushButtonView": a view reference whose layer must be a push button
// (CQXPushButtonView). Its button controller applies "title" and "disabled" to the bound button
// and raises "onPress" when it is released. A layer of another class is logged by the engine under
// "CQXSceneNode" and counts as not found.
//
// Threads: main thread only.

#include <string>

#include "controllers/ButtonController.h"
#include "shadow/ShadowViewRef.h"

namespace qx::react {

class ShadowButtonRef : public ShadowViewRef {
  QX_RTTI_CLASS(ShadowButtonRef, QX_RTTI_INSTANTIABLE, ShadowViewRef)

 public:
  ShadowButtonRef();
  ~ShadowButtonRef() override;

  static const std::string& GetStaticName();

  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  CQXTypedObject GetRuntimeTypePair() override;

  CQXSceneNode* FindNode(CQXSceneView* parentView) override;
  void ApplyKindProps(qx::dyn::Value props) override;
  void OnKindCounterpartSet() override;
  void OnKindCounterpartCleared() override;

  ButtonController& GetButtonController() { return m_buttonController; }

 private:
  ButtonController m_buttonController;
  EventBase<0u> m_pressEvent;
};

}  // namespace qx::react

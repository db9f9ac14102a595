#pragma once
// The text-input shadow nodes, both driving a CQXPasswordTextEditView through a
// TextInputController that raises "onKeyPress", "onChange", "onEndEditing" and "onSubmitEditing":
// - ShadowTextInput ("RCTSinglelineTextInputView") builds its own field from the composition
//   "TextInput_Text-Edit" and takes exactly the size the flexbox engine offers it (the field's
//   natural size on an axis left open). After every layout it fits the template's parts into the
//   laid-out box: the text centred vertically, the caret as tall as the text's top, "Text-BG" the
//   field's size, and the "Clear" button (while the field shows it) stretched to the field's
//   height at the right edge, the text box ending where the button starts. A new drawing scale
//   (seen by a child "WorldSurfaceScaleObserver") asks for a new layout pass.
// - ShadowTextInputRef ("TextInputRef") binds by its "name" to a password-capable field of a
//   composition loaded above it (another layer of that name is logged and leaves it unbound); it
//   reports "secureTextEntry" false and the field's text as "defaultValue" at binding.
// Both look up the accessory view named by "inputAccessoryViewID" in their bridge's shadow tree.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "controllers/TextInputController.h"
#include "dynamic/QxDynValue.h"
#include "flexbox/QxFlexNode.h"
#include "shadow/ShadowView.h"
#include "shadow/ShadowViewRef.h"
#include "view/text/QxPasswordTextEditView.h"

class CQXSceneManager;
class CQXSceneNode;
class CQXSceneView;

namespace qx::react {

class ShadowTextInput : public ShadowView {
  QX_RTTI_CLASS(ShadowTextInput, QX_RTTI_INSTANTIABLE, ShadowView)

 public:
  ShadowTextInput();
  ~ShadowTextInput() override;

  qx::dyn::Value GetDefaultProps() override;
  std::string GetName() override;
  qx::dyn::Value GetNativeProps() override;
  CQXPasswordTextEditView* GetCounterpart() const override;
  CQXPasswordTextEditView* GetCounterpart() override;
  // The text-input controller's props, then the view's.
  void ApplyProps(qx::dyn::Value props) override;
  CQXTypedObject GetRuntimeTypePair() override;
  // The field from "TextInput_Text-Edit" with the scale observer as its last child; null (logged
  // by the builder) when the composition cannot be built.
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* sceneManager) override;
  // Places the field, then fits its parts into the laid-out box.
  void OnLayoutApplied() override;
  bool OnInitialized() override;

  // The flexbox measure function: the offered size, or the field's natural size on an open axis.
  CQXFlexSize MeasureField(float width, EQXFlexMeasureMode widthMode, float height, EQXFlexMeasureMode heightMode);

  TextInputController& GetTextInputController() { return m_textInputController; }

 private:
  EventBase<0u> m_blurEvent;
  EventBase<0u> m_changeEvent;
  EventBase<0u> m_changeTextEvent;
  EventBase<0u> m_focusEvent;
  EventBase<0u> m_endEditingEvent;
  EventBase<0u> m_submitEditingEvent;
  EventBase<0u> m_keyPressEvent;
  TextInputController m_textInputController;
};

class ShadowTextInputRef : public ShadowViewRef {
  QX_RTTI_CLASS(ShadowTextInputRef, QX_RTTI_INSTANTIABLE, ShadowViewRef)

 public:
  ShadowTextInputRef();
  ~ShadowTextInputRef() override;

  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  CQXPasswordTextEditView* GetCounterpart() const override;
  CQXPasswordTextEditView* GetCounterpart() override;
  CQXTypedObject GetRuntimeTypePair() override;
  // The reference's report plus "secureTextEntry" false and "defaultValue" the field's text.
  qx::dyn::Value GetDecoratedViewProps() override;
  CQXSceneNode* FindNode(CQXSceneView* parentView) override;
  void ApplyKindProps(qx::dyn::Value props) override;
  void OnKindCounterpartSet() override;
  void OnKindCounterpartCleared() override;

  TextInputController& GetTextInputController() { return m_textInputController; }

 private:
  TextInputController m_textInputController;
  EventBase<0u> m_changeEvent;
  EventBase<0u> m_changeTextEvent;
  EventBase<0u> m_endEditingEvent;
  EventBase<0u> m_submitEditingEvent;
  EventBase<0u> m_keyPressEvent;
};

}  // namespace qx::react

/*
 * Presents a text edit field to React, either one the node owns or one bound by name. Props go to
 * a TextInputController, which raises events through the pointers that the constructors give it.
 * For the owned field, MeasureField answers the flexbox engine, the base class applies the layout,
 * and OnLayoutApplied then fits the baseline, caret, background, clear button and text width to
 * the field's new size. Part of that fitting depends on the scale to the surface, so an extra
 * child of the field asks for a new layout when the scale changes. The bound field gets the
 * controller but none of this fitting.
 */
#include "shadow/ShadowTextInput.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include <glm/vec3.hpp>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "shadow/ShadowInputAccessoryView.h"
#include "text/QxTextEngine.h"
#include "utility/ViewBuilder.h"
#include "view/button/QxPushButtonView.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowTextInput);
QX_RTTI_REGISTER(qx::react::ShadowTextInputRef);

namespace {

// A child of the field that hears when the field is drawn at a new scale to the surface: the text
// is then rasterised at another size, so the node's flexbox node asks for a new layout pass.
class WorldSurfaceScaleObservingSceneNode : public CQXSceneNode {
 public:
  // The pointer is not owned. The flexbox node belongs to the shadow node and must outlive the
  // notifications this child can receive.
  explicit WorldSurfaceScaleObservingSceneNode(YogaNode* yogaNode) : m_yogaNode(yogaNode) {}

 protected:
  void OnWorldSurfaceScaleChanged() override {
    // No earlier scale is kept for comparison, so each notification asks for a layout pass.
    if (m_yogaNode != nullptr) m_yogaNode->MarkDirty();
  }

 private:
  YogaNode* m_yogaNode;
};

// One axis of the field's measure: what the flexbox engine offers, the natural size where it
// offers nothing.
float MeasureTextInputAxis(float offered, EQXFlexMeasureMode mode, float natural) {
  // An at-most offer is taken whole, unlike the slider's: with a natural size of 200 and an offer
  // of 300 the field measures 300. An offer that is undefined or infinite falls back to the
  // natural size whatever the mode says.
  if (mode == EQXFlexMeasureMode::Undefined || QxFlexIsUndefined(offered) || !std::isfinite(offered)) return natural;
  return offered;
}

}  // namespace

// ---- ShadowTextInput ----

ShadowTextInput::ShadowTextInput()
    : m_blurEvent(this, "onBlur"),
      m_changeEvent(this, "onChange"),
      m_changeTextEvent(this, "onChangeText"),
      m_focusEvent(this, "onFocus"),
      m_endEditingEvent(this, "onEndEditing"),
      m_submitEditingEvent(this, "onSubmitEditing"),
      m_keyPressEvent(this, "onKeyPress") {
  TextInputDirectEvents events;
  // This list fills the controller's event slots by position, so its order has to match the
  // controller's event indices. Swapping two entries would raise one event under the other's name.
  events.events = {&m_blurEvent,       &m_changeEvent,        &m_changeTextEvent, &m_focusEvent,
                   &m_endEditingEvent, &m_submitEditingEvent, &m_keyPressEvent};
  m_textInputController.SetDirectEvents(events);
  m_textInputController.SetYogaNode(GetYogaNode());
  m_textInputController.SetAccessoryViewFinder(MakeInputAccessoryViewFinder(*this));
  // Installed before any field exists, so a measure may come early; MeasureField allows for a
  // missing field.
  GetYogaNode()->SetMeasureFunction(
      [this](CQXFlexNode* /*node*/, float width, EQXFlexMeasureMode widthMode, float height,
             EQXFlexMeasureMode heightMode) { return MeasureField(width, widthMode, height, heightMode); });
}

ShadowTextInput::~ShadowTextInput() = default;

qx::dyn::Value ShadowTextInput::GetDefaultProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  // The named colour is packed in ARGB order and stored as a 64-bit integer, the type used for the
  // text colour below as well.
  props.insert("placeholderTextColor",
               static_cast<int64_t>(CQXColor::Named()[CQXColor::LightGrey].ToPacked(CQXColor::ARGB)));
  props.insert("color", int64_t{4278190080});
  props.insert("fontSize", int64_t{12});
  props.insert("mostRecentEventCount", int64_t{0});
  props.insert("keyboardType", "default");
  props.insert("returnKey", "default");
  props.insert("caretHidden", false);
  props.insert("editable", true);
  props.insert("secureTextEntry", false);
  props.insert("clearTextOnFocus", false);
  props.insert("placeholder", "");
  return props;
}

std::string ShadowTextInput::GetName() { return "RCTSinglelineTextInputView"; }

qx::dyn::Value ShadowTextInput::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("mostRecentEventCount", "number");
  props.insert("placeholder", "string");
  props.insert("placeholderTextColor", "string");
  props.insert("value", "string");
  props.insert("keyboardType", "string");
  props.insert("returnKey", "string");
  props.insert("defaultValue", "string");
  props.insert("caretHidden", "boolean");
  props.insert("editable", "boolean");
  props.insert("maxLength", "number");
  props.insert("secureTextEntry", "boolean");
  props.insert("clearTextOnFocus", "boolean");
  props.insert("text", "string");
  props.insert("testID", "string");
  props.insert("height", "number");
  props.insert("inputAccessoryViewID", "string");
  return props;
}

CQXPasswordTextEditView* ShadowTextInput::GetCounterpart() const {
  return QxRuntimeCast<CQXPasswordTextEditView>(ShadowView::GetCounterpart());
}

CQXPasswordTextEditView* ShadowTextInput::GetCounterpart() {
  return QxRuntimeCast<CQXPasswordTextEditView>(ShadowView::GetCounterpart());
}

void ShadowTextInput::ApplyProps(qx::dyn::Value props) {
  // The controller has to see the props before the next line moves them away.
  m_textInputController.ApplyProps(props);
  ShadowView::ApplyProps(std::move(props));
}

CQXTypedObject ShadowTextInput::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

std::unique_ptr<CQXSceneNode> ShadowTextInput::CreateCounterpart(CQXSceneManager* sceneManager) {
  std::unique_ptr<CQXPasswordTextEditView> field = ViewBuilder::CreateTextInput(sceneManager);
  // Has to come before the observer is built, which takes its scene manager from the field.
  if (field == nullptr) return nullptr;
  auto observer = std::make_unique<WorldSurfaceScaleObservingSceneNode>(GetYogaNode());
  observer->SetSceneManager(field->GetSceneManager());
  observer->SetName("WorldSurfaceScaleObserver");
  observer->Init();
  // The observer hears of the field's scale because it is the field's child. Ownership passes to
  // the field here, so the two are destroyed together.
  field->AddChild(std::move(observer));
  return field;
}

bool ShadowTextInput::OnInitialized() {
  // Only what needs the built view is left for this step; the events, the flexbox node and the
  // accessory finder were handed over in the constructor.
  m_textInputController.SetCounterpart(GetCounterpart());
  m_textInputController.SetOwner(this);
  return true;
}

CQXFlexSize ShadowTextInput::MeasureField(float width, EQXFlexMeasureMode widthMode, float height,
                                          EQXFlexMeasureMode heightMode) {
  const CQXPasswordTextEditView* field = GetCounterpart();
  // The initial size is used, not the current one, so that the result of one layout does not
  // become the natural size of the next. Without a field an open axis measures 0, and an offered
  // one still gets its offer.
  const glm::vec3 natural = field != nullptr ? field->GetInitialSize() : glm::vec3(0.0f);
  return CQXFlexSize{MeasureTextInputAxis(width, widthMode, natural.x),
                     MeasureTextInputAxis(height, heightMode, natural.y)};
}

void ShadowTextInput::OnLayoutApplied() {
  // The base class must run first: everything below is fitted to the size the field has
  // afterwards.
  ShadowView::OnLayoutApplied();
  CQXPasswordTextEditView* field = GetCounterpart();
  if (field == nullptr) return;
  const glm::vec3 size = field->GetSize();
  const float vw = size.x;
  const float vh = size.y;

  // c: how far the letters reach above the baseline (the top of "l"), in the field's units; the
  // caret is as tall. The engine's text node has its origin on its baseline, which goes c / 2
  // below the field's middle: the letters are centred whatever the text holds at the time.
  CQXTextSceneNode* text = field->FindNode<CQXTextSceneNode>("Text");
  // Both values stay 0 when the field has no text node; the caret then gets no height and the text
  // width is counted from the field's left edge.
  float c = 0.0f;
  float textX = 0.0f;
  if (text != nullptr) {
    const glm::vec3 scale = text->GetWorldSurfaceScale();
    // A text drawn at no height has nothing above its baseline to measure.
    if (std::fabs(scale.y) >= FLT_EPSILON) {
      float top = 0.0f;
      // The smaller scale decides the size asked of the font: size 20 drawn at 2 by 3 gives 40
      // pixels. A size that is not positive skips the metrics and leaves the top at 0.
      const float pixelSize = static_cast<float>(text->GetFontSize(0)) * std::min(scale.x, scale.y);
      if (CQXTextEngine* engine = QxGetFrameworkTextEngine(); engine != nullptr && pixelSize > 0.0f) {
        // With a font size of 20 and a scale of 2 on both axes the metrics are read at 40 pixels;
        // a height of 28 pixels there becomes 14 in the field's units.
        top = engine->GetFontMetrics(text->GetFont(0), pixelSize).lHeight;
      }
      // The glyph's top comes in pixels of the surface.
      c = top / scale.y;
    }
    const glm::vec3 pivot = text->GetPivot();
    // With the pivot's y at 0, the y set next is the height of the baseline itself.
    text->SetPivot(glm::vec3(pivot.x, 0.0f, pivot.z));
    const glm::vec3 position = text->GetPosition();
    // In a field 40 high with letters 14 tall the baseline goes to 20 + 7 = 27. The letters then
    // reach from 13 to 27, which leaves 13 above and 13 below.
    text->SetPosition(glm::vec3(position.x, 0.5f * vh + 0.5f * c, position.z));
    textX = position.x;
  }

  if (CQXSceneNode* caret = field->FindNode("Caret")) {
    const glm::vec3 caretSize = caret->GetSize();
    // Height and pivot change together: with the pivot's y equal to the height, the caret rises
    // from its position by c, just as the letters rise from the baseline. Its width and depth are
    // kept.
    caret->SetSize(glm::vec3(caretSize.x, c, caretSize.z));
    const glm::vec3 pivot = caret->GetPivot();
    caret->SetPivot(glm::vec3(pivot.x, c, pivot.z));
  }

  if (CQXSceneNode* background = field->FindNode("Text-BG")) background->SetSize(size);

  // The text has the room from its own left edge to the field's right edge: a field 300 wide with
  // its text at 10 leaves 290, before the clear button takes its share.
  float boxWidth = vw - textX;
  // The field hangs its clear button on the view only while it shows it (editing a text that is
  // not empty), so the button is fitted and its room kept whether it hangs there now or not.
  if (CQXPushButtonView* clear = field->GetClearButton()) {
    const glm::vec3 clearSize = clear->GetSize();
    const glm::vec3 clearScale = clear->GetScale();
    // Only the height is fitted to the field; the width scale is kept, as the position and the
    // remaining text width below are computed from it. A button without height gets scale 0
    // instead of a division by zero.
    clear->SetScale(glm::vec3(clearScale.x, clearSize.y > 0.0f ? vh / clearSize.y : 0.0f, clearScale.z));
    const glm::vec3 position = clear->GetPosition();
    // Placed half its drawn width in from the right edge: in a field 300 wide, a button of size 40
    // at scale 0.5 is drawn 20 wide and goes to 290. Its full 20 then come off the text width, so
    // 290 becomes 270.
    clear->SetPosition(glm::vec3(vw - 0.5f * clearScale.x * clearSize.x, 0.5f * vh, position.z));
    boxWidth -= clearScale.x * clearSize.x;
  }
  field->SetBoxWidth(boxWidth);
}

// ---- ShadowTextInputRef ----

ShadowTextInputRef::ShadowTextInputRef()
    : m_changeEvent(this, "onChange"),
      m_changeTextEvent(this, "onChangeText"),
      m_endEditingEvent(this, "onEndEditing"),
      m_submitEditingEvent(this, "onSubmitEditing"),
      m_keyPressEvent(this, "onKeyPress") {
  // The reference's focus events are its base's; the controller raises none of them.
  TextInputDirectEvents events;
  // Filled by index because not every slot is used here; a positional list like the one in
  // ShadowTextInput would put the events into the wrong slots.
  events.events[TextInputController::kOnChange] = &m_changeEvent;
  events.events[TextInputController::kOnChangeText] = &m_changeTextEvent;
  events.events[TextInputController::kOnEndEditing] = &m_endEditingEvent;
  events.events[TextInputController::kOnSubmitEditing] = &m_submitEditingEvent;
  events.events[TextInputController::kOnKeyPress] = &m_keyPressEvent;
  m_textInputController.SetDirectEvents(events);
  m_textInputController.SetAccessoryViewFinder(MakeInputAccessoryViewFinder(*this));
}

ShadowTextInputRef::~ShadowTextInputRef() = default;

std::string ShadowTextInputRef::GetName() { return "TextInputRef"; }

const std::string& ShadowTextInputRef::GetManagerName() {
  // Static because the method returns a reference, which has to stay valid after the call.
  static const std::string kTextInputModule = "TextInputModule";
  return kTextInputModule;
}

qx::dyn::Value ShadowTextInputRef::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("caretHidden", "boolean");
  props.insert("clearTextOnFocus", "boolean");
  props.insert("defaultValue", "string");
  props.insert("editable", "boolean");
  props.insert("maxLength", "number");
  props.insert("height", "number");
  props.insert("keyboardType", "string");
  props.insert("mostRecentEventCount", "number");
  props.insert("name", "string");
  props.insert("placeholder", "string");
  props.insert("placeholderTextColor", "string");
  props.insert("returnKey", "string");
  props.insert("secureTextEntry", "boolean");
  props.insert("text", "string");
  props.insert("value", "string");
  props.insert("visible", "boolean");
  props.insert("inputAccessoryViewID", "string");
  return props;
}

CQXPasswordTextEditView* ShadowTextInputRef::GetCounterpart() const {
  return QxRuntimeCast<CQXPasswordTextEditView>(GetBoundNode());
}

CQXPasswordTextEditView* ShadowTextInputRef::GetCounterpart() {
  return QxRuntimeCast<CQXPasswordTextEditView>(GetBoundNode());
}

CQXTypedObject ShadowTextInputRef::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

qx::dyn::Value ShadowTextInputRef::GetDecoratedViewProps() {
  qx::dyn::Value props = ShadowViewRef::GetDecoratedViewProps();
  // Inserted on top of what the base class reports, and false whatever state the bound field is
  // in.
  props.insert("secureTextEntry", false);
  const CQXPasswordTextEditView* field = GetCounterpart();
  // Takes the text the field holds at the moment of the call, or an empty string when no field is
  // bound.
  props.insert("defaultValue", field != nullptr ? field->GetText().GetStdString() : std::string());
  return props;
}

CQXSceneNode* ShadowTextInputRef::FindNode(CQXSceneView* parentView) {
  CQXPasswordTextEditView* field = FindNamedNode<CQXPasswordTextEditView>(parentView);
  // A failed lookup is logged with the name that was searched for, and the null still goes back to
  // the caller.
  if (field == nullptr) {
    QX_LOG("ShadowTextInputRef", CQXLogSeverity::Error, "FindNode couldn't find node with name '%s'",
           GetRefName().GetStdString().c_str());
  }
  return field;
}

void ShadowTextInputRef::ApplyKindProps(qx::dyn::Value props) { m_textInputController.ApplyProps(props); }

void ShadowTextInputRef::OnKindCounterpartSet() {
  // Gives the controller the newly bound field and its owner. Unlike the owned field's
  // constructor, no code here passes on a flexbox node or installs a measure function.
  m_textInputController.SetCounterpart(GetCounterpart());
  m_textInputController.SetOwner(this);
}

void ShadowTextInputRef::OnKindCounterpartCleared() {
  // Clears the field and the owner together, so the controller cannot reach a field that is no
  // longer bound. The events and the accessory finder from the constructor stay for the next
  // binding.
  m_textInputController.SetCounterpart(nullptr);
  m_textInputController.SetOwner(nullptr);
}

}  // namespace qx::react

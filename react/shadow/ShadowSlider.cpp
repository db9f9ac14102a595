/*
 * Joins two React slider nodes to a CQXScrollBarView and a SliderController. Each constructor
 * hands its controller the node's own events; the bar follows later, from OnInitialized in the
 * owning node and from the counterpart hooks in the bound one. The owning node measures from the
 * bar's initial size and, once laid out, stretches the bar by a scale taken from that same size,
 * so both steps share one reference. The bound node adds no measuring or placing of its own: it
 * finds a bar by name and forwards props.
 */
#include "shadow/ShadowSlider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "utility/ViewBuilder.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowSlider);
QX_RTTI_REGISTER(qx::react::ShadowSliderRef);

namespace {

// The props both slider kinds take, in the order JavaScript is told them; the reference kind adds
// its own in order.
qx::dyn::Value SliderNativeProps(bool reference) {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("disabled", "boolean");
  props.insert("maximumTrackImage", "object");
  props.insert("maximumTrackTintColor", "color");
  props.insert("maximumValue", "number");
  props.insert("minimumTrackImage", "object");
  props.insert("minimumTrackTintColor", "color");
  props.insert("minimumValue", "number");
  if (reference) props.insert("name", "string");
  props.insert("step", "number");
  props.insert("thumbImage", "object");
  props.insert("thumbTintColor", "color");
  props.insert("trackImage", "object");
  props.insert("value", "number");
  props.insert("testID", "string");
  if (reference) props.insert("visible", "boolean");
  return props;
}

// Half away from zero, as the layout box is rounded everywhere.
float RoundSliderCoordinate(float value) { return std::round(value); }

// The size the slider asks for on one axis: the offered size when exact, its natural size when
// open, and the smaller of the two at most.
float MeasureSliderAxis(float offered, EQXFlexMeasureMode mode, float natural) {
  // With a natural size of 200, an offer of 150 gives 150 in both bounded modes, while an offer of
  // 300 gives 300 when exact and 200 at most. The open mode does not read the offer, which need
  // not be a number then.
  switch (mode) {
    case EQXFlexMeasureMode::Exactly:
      return offered;
    case EQXFlexMeasureMode::AtMost:
      return std::min(natural, offered);
    case EQXFlexMeasureMode::Undefined:
      break;
  }
  return natural;
}

}  // namespace

ShadowSlider::ShadowSlider()
    : m_slidingCompleteEvent(this, "onSlidingComplete"), m_valueChangeEvent(this, "onValueChange") {
  // The controller receives the addresses of this node's event members, so the events must stay
  // where they are for as long as the controller may raise them.
  SliderDirectEvents events;
  events.onSlidingComplete = &m_slidingCompleteEvent;
  events.onValueChange = &m_valueChangeEvent;
  m_sliderController.SetDirectEvents(events);
}

ShadowSlider::~ShadowSlider() = default;

qx::dyn::Value ShadowSlider::GetDefaultProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("disabled", false);
  props.insert("maximumValue", 1.0);
  props.insert("minimumValue", 0.0);
  props.insert("step", 0.0);
  props.insert("value", 0.0);
  return props;
}

std::string ShadowSlider::GetName() { return "RCTSlider"; }

qx::dyn::Value ShadowSlider::GetNativeProps() { return SliderNativeProps(false); }

CQXScrollBarView* ShadowSlider::GetCounterpart() const {
  // The base knows the view only as a scene node. Code here that reads the bar tests the result of
  // this cast for null first.
  return QxRuntimeCast<CQXScrollBarView>(ShadowView::GetCounterpart());
}

CQXScrollBarView* ShadowSlider::GetCounterpart() {
  return QxRuntimeCast<CQXScrollBarView>(ShadowView::GetCounterpart());
}

void ShadowSlider::ApplyProps(qx::dyn::Value props) {
  // The controller comes first because the next call moves the props away; nothing may read them
  // after it.
  m_sliderController.ApplyProps(props);
  ShadowView::ApplyProps(std::move(props));
}

CQXTypedObject ShadowSlider::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

std::unique_ptr<CQXSceneNode> ShadowSlider::CreateCounterpart(CQXSceneManager* sceneManager) {
  return ViewBuilder::CreateSlider(sceneManager);
}

bool ShadowSlider::OnInitialized() {
  m_sliderController.SetCounterpart(GetCounterpart());
  m_sliderController.SetYogaNode(GetYogaNode());
  GetYogaNode()->SetMeasureFunction([this](CQXFlexNode* /*node*/, float width, EQXFlexMeasureMode widthMode,
                                           float height, EQXFlexMeasureMode heightMode) {
    // The bar is asked for at each measure instead of being captured. Without one the natural size
    // is zero, so an open axis measures 0 and an exact one still gets its offer.
    const CQXScrollBarView* bar = GetCounterpart();
    const glm::vec3 natural = bar != nullptr ? bar->GetInitialSize() : glm::vec3(0.0f);
    return CQXFlexSize{MeasureSliderAxis(width, widthMode, natural.x),
                       MeasureSliderAxis(height, heightMode, natural.y)};
  });
  return true;
}

void ShadowSlider::OnLayoutApplied() {
  const glm::vec2 position = GetYogaNode()->GetLayoutPosition();
  const glm::vec2 size = GetYogaNode()->GetLayoutSize();
  // Position and size are rounded separately, not edge by edge: x 10.4 with width 20.4 becomes 10
  // and 20, although the right edge at 30.8 would round to 31.
  const float x = RoundSliderCoordinate(position.x);
  const float y = RoundSliderCoordinate(position.y);
  const float width = RoundSliderCoordinate(size.x);
  const float height = RoundSliderCoordinate(size.y);
  if (CQXScrollBarView* bar = GetCounterpart()) {
    bar->SetPosition(glm::vec3(x, y, 0.0f));
    // A template without area cannot be stretched to the box: it stays invisible instead.
    const glm::vec3 initial = bar->GetInitialSize();
    if (initial.x > 0.0f && initial.y > 0.0f) {
      // Dividing by the initial size keeps repeated layouts from compounding: a 200 by 20 template
      // in a 300 by 30 box gets 1.5 on both axes each time.
      bar->SetScale(glm::vec3(width / initial.x, height / initial.y, 1.0f));
    } else {
      bar->SetScale(glm::vec3(0.0f, 0.0f, 1.0f));
    }
  }
  // Reached without a bar as well, so the layout is reported from the rounded box whether or not
  // there is a view to place.
  DispatchLayoutEvent(glm::vec3(x, y, 0.0f), glm::vec3(width, height, 0.1f));
}

ShadowSliderRef::ShadowSliderRef()
    : m_slidingCompleteEvent(this, "onSlidingComplete"), m_valueChangeEvent(this, "onValueChange") {
  SliderDirectEvents events;
  events.onSlidingComplete = &m_slidingCompleteEvent;
  events.onValueChange = &m_valueChangeEvent;
  m_sliderController.SetDirectEvents(events);
}

ShadowSliderRef::~ShadowSliderRef() = default;

std::string ShadowSliderRef::GetName() { return "QxScrollBarView"; }

qx::dyn::Value ShadowSliderRef::GetNativeProps() { return SliderNativeProps(true); }

CQXScrollBarView* ShadowSliderRef::GetCounterpart() const { return QxRuntimeCast<CQXScrollBarView>(GetBoundNode()); }

CQXScrollBarView* ShadowSliderRef::GetCounterpart() { return QxRuntimeCast<CQXScrollBarView>(GetBoundNode()); }

CQXTypedObject ShadowSliderRef::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

CQXSceneNode* ShadowSliderRef::FindNode(CQXSceneView* parentView) {
  return FindNamedNode<CQXScrollBarView>(parentView);
}

void ShadowSliderRef::ApplyKindProps(qx::dyn::Value props) { m_sliderController.ApplyProps(props); }

void ShadowSliderRef::OnKindCounterpartSet() { m_sliderController.SetCounterpart(GetCounterpart()); }

// Drops the controller's pointer to the bar that is no longer bound. The events set in the
// constructor are left alone, so OnKindCounterpartSet only has to supply the next bar.
void ShadowSliderRef::OnKindCounterpartCleared() { m_sliderController.SetCounterpart(nullptr); }

}  // namespace qx::react

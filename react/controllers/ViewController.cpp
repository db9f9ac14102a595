#include "controllers/ViewController.h"

#include <cmath>
#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <utility>
#include <vector>

#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "controllers/LayoutPropForwarding.h"
#include "foundation/math/QxMath.h"
#include "props/FlexEnumConversions.h"
#include "renderer/QxMaterial.h"
#include "scene/node/QxSceneNode.h"
#include "utility/ViewUtilities.h"
#include "view/QxSceneView.h"
#include "view/decorated/QxDecoratedView.h"
#include "view/scroll/QxScrollingView.h"

namespace qx::react {

namespace {

// Below this a radius counts as no rounding: the plain background mesh draws the view.
constexpr float kFloatEpsilon = 1.1920929e-7f;
const CQXString kTestIdProperty("react-native-test-id");

// The yoga node of a controller whose owner has not handed over its own yet. Never destroyed, so
// that no controller outlives it at exit.
YogaNode* PlaceholderYogaNode() {
  static YogaNode* const s_placeholder = new YogaNode();
  return s_placeholder;
}

const CQXColor kTransparent{0, 0, 0, 0};

}  // namespace

ViewController::ViewController() {
  m_viewProps.pointerEvents.SetFromString(CQXString("auto"));
  SetStandInYogaNode(PlaceholderYogaNode());
}

ViewController::~ViewController() = default;

void ViewController::SetupDecoratorMap(DecoratorMap<ViewController>& map) {
  map.SetFallback([](ViewController& target, const CQXString& name, const qx::dyn::Value& value) {
    target.IgnoreProp(name, value);
  });
  // The view's own props first: "overflow" also clips the decorated view, and a name registered
  // first keeps its decorator when the layout props are added below.
  map.SetDecorator("backfaceVisibility", &ViewController::SetBackfaceVisibility);
  map.SetDecorator("backgroundColor", &ViewController::SetBackgroundColor);
  map.SetDecorator("borderWidth", &ViewController::SetBorderWidth);
  map.SetDecorator("borderColor", &ViewController::SetBorderColor);
  map.SetDecorator("borderRadius", &ViewController::SetBorderRadius);
  map.SetDecorator("isTVSelectable", &ViewController::SetFocusable);
  map.SetDecorator("accessible", &ViewController::SetFocusable);
  map.SetDecorator("focusable", &ViewController::SetFocusable);
  map.SetDecorator("nativeID", &ViewController::SetNativeId);
  map.SetDecorator("overflow", &ViewController::SetOverflow);
  map.SetDecorator("pointerEvents", &ViewController::SetPointerEvents);
  map.SetDecorator("opacity", &ViewController::SetOpacity);
  map.SetDecorator("transform", &ViewController::SetTransform);
  map.SetDecorator("testID", &ViewController::SetTestId);
  map.SetDecorator("visible", &ViewController::SetVisible);
  map.SetDecorator("zIndex", &ViewController::SetZIndex);
  SetupLayoutDecorators(map);
}

void ViewController::ApplyProps(const qx::dyn::Value& props) {
  const bool wasRounded = IsRounded();
  const CQXColor previousColour = m_viewProps.backgroundColor;
  DecoratorMap<ViewController>::Get().Decorate(*this, props);
  if (wasRounded != IsRounded() || previousColour != m_viewProps.backgroundColor) {
    ApplyBackground(m_viewProps.backgroundColor);
  }
}

void ViewController::IgnoreProp(const CQXString& /*name*/, const qx::dyn::Value& /*value*/) {}

bool ViewController::IsRounded() const { return std::fabs(m_viewProps.borderRadius) >= kFloatEpsilon; }

void ViewController::ApplyBackground(const CQXColor& colour) {
  CQXSceneNode* node = GetCounterpart();
  if (node == nullptr) return;
  if (CQXDecoratedView* decorated = m_decorated) {
    // The plain background's material is kept aside while the decorated view draws the rounded one,
    // and comes back when the rounding goes. It is read in place: a copy of the pointer would touch
    // the material's count at every colour.
    const std::shared_ptr<CQXMaterial>& material = node->GetDrawMaterial();
    if (material != nullptr && material != m_viewProps.rememberedMaterial) m_viewProps.rememberedMaterial = material;
    if (IsRounded()) {
      node->SetMaterial(nullptr, 0);
      decorated->SetBackgroundColor(colour);
      return;
    }
    // A plain background that only changes colour keeps its material and the decorated view's
    // transparent fill: setting them again would mark the whole subtree for redrawing.
    if (material != m_viewProps.rememberedMaterial) node->SetMaterial(m_viewProps.rememberedMaterial, 0);
    if (decorated->GetBackgroundColor() != kTransparent) decorated->SetBackgroundColor(kTransparent);
  }
  ViewUtilities::SetBackgroundColor(*node, colour);
}

void ViewController::SetBackfaceVisibility(Nullable<ViewStylePropTypes::BackfaceVisibility> visibility) {
  static const std::vector<std::pair<CQXString, bool>> kVisible = {{CQXString("hidden"), false},
                                                                   {CQXString("visible"), true}};
  CQXSceneNode* node = GetCounterpart();
  if (!visibility.HasValue()) {
    if (node != nullptr) node->SetVisibility(m_pristine.visible);
    m_viewProps.backfaceVisibility = ViewStylePropTypes::BackfaceVisibility();
    return;
  }
  if (node != nullptr) node->SetVisibility(visibility.Value().Transform(kVisible));
  m_viewProps.backfaceVisibility = visibility.Value();
}

void ViewController::SetBackgroundColor(Nullable<CQXColor> colour) {
  m_viewProps.backgroundColor = colour.ValueOr(kTransparent);
}

void ViewController::SetBorderWidth(Nullable<float> width) {
  m_viewProps.borderWidth = width.ValueOr(0.0f);
  if (CQXDecoratedView* decorated = m_decorated) {
    decorated->SetBorderThickness(m_viewProps.borderWidth);
  }
}

void ViewController::SetBorderColor(Nullable<CQXColor> colour) {
  if (CQXDecoratedView* decorated = m_decorated) {
    decorated->SetBorderColor(colour.ValueOr(m_pristine.borderColor));
  }
}

void ViewController::SetBorderRadius(Nullable<float> radius) {
  // Null resets the rounding: kept as yoga's undefined (1e21), it would make the view a pill.
  m_viewProps.borderRadius = radius.ValueOr(0.0f);
  if (CQXDecoratedView* decorated = m_decorated) {
    decorated->SetCornerRadius(m_viewProps.borderRadius);
  }
}

void ViewController::SetFocusable(Nullable<bool> focusable) {
  m_viewProps.focusable = focusable.ValueOr(m_pristine.focusable);
  if (auto* view = dynamic_cast<CQXSceneView*>(GetCounterpart())) view->SetFocusable(m_viewProps.focusable);
}

void ViewController::SetNativeId(Nullable<CQXString> nativeId) { m_nativeId = nativeId.ValueOr(CQXString()); }

void ViewController::SetOverflow(Nullable<EQXFlexOverflow> overflow) {
  GetYogaNode()->GetYGNode()->SetOverflow(overflow.ValueOr(EQXFlexOverflow::Visible));
  if (CQXDecoratedView* decorated = m_decorated) {
    decorated->SetOverflowVisible(!overflow.HasValue()                           ? m_pristine.overflowVisible
                                  : overflow.Value() == EQXFlexOverflow::Visible ? 1
                                                                                 : 0);
    return;
  }
  // A scroll view's list draws no decoration to clip with: it cuts its items at its own box where
  // they may not overflow it, as a React scroll view's "scroll" asks.
  auto* node = dynamic_cast<CQXScrollingView*>(GetCounterpart());
  if (node == nullptr) return;
  const bool clip = overflow.HasValue() ? overflow.Value() != EQXFlexOverflow::Visible : m_pristine.clipping;
  if (!clip) {
    node->DisableClipping();
    return;
  }
  if (node->GetMesh() == nullptr) node->SetQuadMeshFromSize();
  node->EnableClipping();
}

void ViewController::SetPointerEvents(Nullable<ViewPropTypes::PointerEvents> pointerEvents) {
  m_viewProps.pointerEvents = pointerEvents.ValueOr(ViewPropTypes::PointerEvents::FromString(CQXString("auto")));
}

void ViewController::SetOpacity(Nullable<float> opacity) {
  m_viewProps.opacity = opacity.ValueOr(1.0f);
  if (CQXSceneNode* node = GetCounterpart()) node->SetOpacity(m_viewProps.opacity);
}

glm::vec3 ViewController::ApplyTransform(const Transform& transform, const glm::vec3& origin,
                                         const glm::vec2& layoutSize) {
  // The view turns and scales about the centre of its layout box, except on a device whose engine
  // turns views about their top-left corner.
  glm::vec3 pivot(0.0f);
  CQXDeviceInformationBridge* device = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  if (device == nullptr || device->GetOSName() != CQXString("RokuOS")) {
    pivot = glm::vec3(layoutSize.x * 0.5f, layoutSize.y * 0.5f, 0.0f);
  }
  if (CQXSceneNode* node = GetCounterpart()) {
    node->SetPivot(pivot);
    node->SetRotation(transform.rotation * kQxRadiansToDegrees);
    node->SetScale(transform.scale);
  }
  return origin + glm::vec3(transform.translation.x + pivot.x, transform.translation.y + pivot.y, pivot.z);
}

void ViewController::SetTransform(Nullable<Transform> transform) {
  CQXSceneNode* node = GetCounterpart();
  if (node == nullptr) return;
  const YogaNode& yoga = *GetYogaNode();
  // In a list's slot the slot's top-left is the origin; the list places the slot.
  const glm::vec3 origin = m_placedInSlot ? glm::vec3(0.0f) : glm::vec3(yoga.GetLayoutPosition(), 0.0f);
  if (!transform.HasValue()) {
    node->SetPivot(m_pristine.pivot);
    node->SetRotation(m_pristine.rotation);
    node->SetScale(m_pristine.scale);
    node->SetPosition(origin);
    return;
  }
  node->SetPosition(ApplyTransform(transform.Value(), origin, yoga.GetLayoutSize()));
}

void ViewController::SetTestId(Nullable<CQXString> testId) {
  CQXSceneNode* node = GetCounterpart();
  if (node == nullptr) return;
  if (testId.HasValue()) {
    node->SetProperty(kTestIdProperty, testId.Value());
  } else if (m_pristine.hasTestId) {
    node->SetProperty(kTestIdProperty, m_pristine.testId);
  } else {
    node->RemoveProperty(kTestIdProperty);
  }
}

void ViewController::SetVisible(Nullable<bool> visible) {
  if (CQXSceneNode* node = GetCounterpart()) node->SetVisibility(visible.ValueOr(m_pristine.visible));
}

void ViewController::SetZIndex(Nullable<int> zIndex) { m_viewProps.zIndex = zIndex.ValueOr(0); }

void ViewController::Raise(ReactComponent::EventBase<0u>* ViewDirectEvents::* event) const {
  if (ReactComponent::EventBase<0u>* raise = GetDirectEvents().*event) (*raise)(qx::dyn::Value::makeObject());
}

void ViewController::OnCounterpartSet(CQXSceneNode& counterpart) {
  // Nothing has been applied to the new counterpart yet: what it holds is what null gives back.
  m_pristine = Pristine();
  m_pristine.visible = counterpart.IsVisible();
  m_pristine.pivot = counterpart.GetPivot();
  m_pristine.rotation = counterpart.GetRotation();
  m_pristine.scale = counterpart.GetScale();
  m_pristine.hasTestId = counterpart.GetProperty(kTestIdProperty, &m_pristine.testId);
  m_pristine.clipping = counterpart.IsClippingEnabled();
  m_decorated = dynamic_cast<CQXDecoratedView*>(&counterpart);
  if (m_decorated != nullptr) {
    m_pristine.borderColor = m_decorated->GetBorderColor();
    m_pristine.overflowVisible = m_decorated->IsOverflowVisible();
  }
  counterpart.DescendantsGainedFocus.Connect(*this, [this] { Raise(&ViewDirectEvents::onFocusInDescendants); });
  counterpart.DescendantsLostFocus.Connect(*this, [this] { Raise(&ViewDirectEvents::onBlurInDescendants); });
  if (auto* view = dynamic_cast<CQXSceneView*>(&counterpart)) {
    view->FocusGained.Connect(*this, [this](CQXSceneView*) { Raise(&ViewDirectEvents::onFocus); });
    view->FocusLost.Connect(*this, [this](CQXSceneView*) { Raise(&ViewDirectEvents::onBlur); });
    m_viewProps.focusable = view->IsFocusable();
    m_pristine.focusable = m_viewProps.focusable;
  }
}

void ViewController::OnCounterpartCleared(CQXSceneNode& counterpart) {
  m_decorated = nullptr;
  counterpart.DescendantsGainedFocus.DisconnectReceiver(this);
  counterpart.DescendantsLostFocus.DisconnectReceiver(this);
  if (auto* view = dynamic_cast<CQXSceneView*>(&counterpart)) {
    view->FocusGained.DisconnectReceiver(this);
    view->FocusLost.DisconnectReceiver(this);
  }
}

}  // namespace qx::react

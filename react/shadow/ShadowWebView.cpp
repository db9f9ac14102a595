/*
 * Puts web pages into the shadow tree in two forms: one node makes its own web view and sizes it
 * by flexbox, the other binds to a web view layer of a composition. Both share the prop list and
 * event wiring, and both hand props to a web view controller, which they must give a counterpart
 * once there is one and take it away before they go. The first does so at the end of Init, the
 * second through the kind hooks of ShadowViewRef.
 */
#include "shadow/ShadowWebView.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "flexbox/QxFlexTypes.h"
#include "scene/node/QxSceneNode.h"
#include "utility/ViewBuilder.h"
#include "view/web/QxWebView.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowWebView);
QX_RTTI_REGISTER(qx::react::ShadowWebViewRef);

namespace {

const CQXString kWebContentName("PlatformView-WebContent");
const CQXString kWebSurfaceName("PlatformView-WebContent_PlatformSurfaceNode");

const std::string& WebViewManagerName() {
  static const std::string kEmptyManager = "EmptyManager";
  return kEmptyManager;
}

// The props of both kinds; references add their own.
qx::dyn::Value WebViewNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("source", "object");
  props.insert("scrollEnabled", "boolean");
  props.insert("bounces", "boolean");
  props.insert("decelerationRate", "float");
  props.insert("testID", "string");
  return props;
}

// A web page has no size of its own: it takes what it is offered, and nothing on an axis where
// nothing is offered (never yoga's undefined value).
float OfferedWebSize(float offered, EQXFlexMeasureMode mode) {
  // A width of 640 with a set mode stays 640, while a height in Undefined mode becomes 0, so such
  // a view gets height only from its style or its parent.
  if (mode == EQXFlexMeasureMode::Undefined || QxFlexIsUndefined(offered)) return 0.0f;
  return offered;
}

// All three parameters have the same type, so the compiler will not notice swapped arguments. The
// order here is error, finish, start, unlike the order in which the constructors initialise the
// members.
WebViewDirectEvents WebEvents(ReactComponent::EventBase<0u>* error, ReactComponent::EventBase<0u>* finish,
                              ReactComponent::EventBase<0u>* start) {
  WebViewDirectEvents events;
  events.onLoadingError = error;
  events.onLoadingFinish = finish;
  events.onLoadingStart = start;
  return events;
}

}  // namespace

ShadowWebView::ShadowWebView()
    : m_loadingFinishEvent(this, "onLoadingFinish"),
      m_loadingStartEvent(this, "onLoadingStart"),
      m_loadingErrorEvent(this, "onLoadingError") {
  m_webViewController.SetOwner(this);
  m_webViewController.SetDirectEvents(WebEvents(&m_loadingErrorEvent, &m_loadingFinishEvent, &m_loadingStartEvent));
  GetYogaNode()->SetMeasureFunction([](CQXFlexNode* /*node*/, float width, EQXFlexMeasureMode widthMode, float height,
                                       EQXFlexMeasureMode heightMode) {
    return CQXFlexSize{OfferedWebSize(width, widthMode), OfferedWebSize(height, heightMode)};
  });
}

// Runs before ShadowView's destructor, so the controller has let go of the view before the base
// part gives it up.
ShadowWebView::~ShadowWebView() { m_webViewController.SetCounterpart(nullptr); }

std::string ShadowWebView::GetName() { return "RCTWebView"; }

const std::string& ShadowWebView::GetManagerName() { return WebViewManagerName(); }

qx::dyn::Value ShadowWebView::GetNativeProps() { return WebViewNativeProps(); }

// The props go to the web controller alone; ShadowView::ApplyProps is not called.
void ShadowWebView::ApplyProps(qx::dyn::Value props) { m_webViewController.ApplyProps(props); }

CQXTypedObject ShadowWebView::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

std::unique_ptr<CQXSceneNode> ShadowWebView::CreateCounterpart(CQXSceneManager* sceneManager) {
  return ViewBuilder::CreateWebView(sceneManager);
}

bool ShadowWebView::OnInitialized() {
  CQXSceneNode* counterpart = GetCounterpart();
  // The surface is searched for beneath the content node, so without the content node both stay
  // null. Init still succeeds then, and OnLayoutApplied leaves the inner nodes alone.
  m_webContentNode = counterpart != nullptr ? counterpart->FindNode(kWebContentName) : nullptr;
  m_surfaceNode = m_webContentNode != nullptr ? m_webContentNode->FindNode(kWebSurfaceName) : nullptr;
  m_webViewController.SetCounterpart(dynamic_cast<CQXWebView*>(counterpart));
  return true;
}

void ShadowWebView::OnLayoutApplied() {
  // The base places and sizes the counterpart itself; the two inner nodes are sized separately
  // below. A layout of 1280 by 720 gives both of them (1280, 720, 1).
  ShadowView::OnLayoutApplied();
  if (m_webContentNode == nullptr || m_surfaceNode == nullptr) return;
  const glm::vec2 size = GetYogaNode()->GetLayoutSize();
  const glm::vec3 platformSize(size.x, size.y, 1.0f);
  m_webContentNode->SetSize(platformSize);
  m_surfaceNode->SetSize(platformSize);
}

// ---- Reference ----

ShadowWebViewRef::ShadowWebViewRef()
    : m_loadingFinishEvent(this, "onLoadingFinish"),
      m_loadingStartEvent(this, "onLoadingStart"),
      m_loadingErrorEvent(this, "onLoadingError") {
  m_webViewController.SetOwner(this);
  m_webViewController.SetDirectEvents(WebEvents(&m_loadingErrorEvent, &m_loadingFinishEvent, &m_loadingStartEvent));
}

// The base destructor cannot reach this class's cleared hook, so the web controller is released
// here.
ShadowWebViewRef::~ShadowWebViewRef() { m_webViewController.SetCounterpart(nullptr); }

std::string ShadowWebViewRef::GetName() { return "WebViewRef"; }

const std::string& ShadowWebViewRef::GetManagerName() { return WebViewManagerName(); }

qx::dyn::Value ShadowWebViewRef::GetNativeProps() {
  qx::dyn::Value props = WebViewNativeProps();
  props.insert("name", "string");
  props.insert("visible", "boolean");
  return props;
}

CQXTypedObject ShadowWebViewRef::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

CQXSceneNode* ShadowWebViewRef::FindNode(CQXSceneView* parentView) { return FindNamedNode<CQXWebView>(parentView); }

// Called by ShadowViewRef after its own view controller has had the same props, and only while
// bound.
void ShadowWebViewRef::ApplyKindProps(qx::dyn::Value props) { m_webViewController.ApplyProps(props); }

void ShadowWebViewRef::OnKindCounterpartSet() {
  // The cast matches what FindNode demanded: only a CQXWebView is accepted as the bound node.
  m_webViewController.SetCounterpart(QxRuntimeCast<CQXWebView>(GetBoundNode()));
}

void ShadowWebViewRef::OnKindCounterpartCleared() { m_webViewController.SetCounterpart(nullptr); }

}  // namespace qx::react

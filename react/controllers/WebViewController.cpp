/*
 * Applies React props to a native web view and forwards its loading signals to React events.
 * ApplyProps sends each prop through the decorator map to a setter, and a setter that needs the
 * browsing controller fetches it anew through GetWebViewController and does nothing when it is
 * null. OnCounterpartSet and OnCounterpartCleared form a pair: the first connects the node's event
 * objects to the controller's signals, the second disconnects those same objects.
 */
#include "controllers/WebViewController.h"

#include <utility>

#include "foundation/string/QxUrl.h"
#include "props/UriSourcePropType.h"
#include "scene/node/QxSceneNode.h"
#include "view/web/QxWebView.h"
#include "view/web/QxWebViewController.h"

namespace qx::react {

namespace {

const CQXString kWebViewTestIdProperty("react-native-test-id");

using WebEvent = ReactComponent::EventBase<0u>;

// The event raised with an empty object, whatever the signal carries; one connection per event.
template <class Signal>
void ConnectWebEvent(Signal& signal, WebEvent* event) {
  // The event object doubles as the receiver's identity, so a repeated OnCounterpartSet on the
  // same controller finds it connected and adds nothing. Without this check one page load could
  // raise the event twice.
  if (event == nullptr || signal.IsConnected(event)) return;
  // The lambda keeps the raw event pointer, so the event must stay alive until DisconnectWebEvent
  // has run for it.
  signal.Connect(*event, [event](const auto&...) { (*event)(); });
}

template <class Signal>
void DisconnectWebEvent(Signal& signal, WebEvent* event) {
  if (event != nullptr) signal.DisconnectReceiver(event);
}

}  // namespace

WebViewController::WebViewController() = default;

WebViewController::~WebViewController() = default;

void WebViewController::SetupDecoratorMap(DecoratorMap<WebViewController>& map) {
  map.SetDecorator("source", &WebViewController::SetSource);
  map.SetDecorator("scrollEnabled", &WebViewController::SetScrollEnabled);
  map.SetDecorator("bounces", &WebViewController::SetBounces);
  map.SetDecorator("decelerationRate", &WebViewController::SetDecelerationRate);
  map.SetDecoratorPriv<CQXString>(
      "testID", [](WebViewController& target, CQXString testId) { target.SetTestId(std::move(testId)); });
  // Names not listed above end here, so a prop the web view does not know leaves it unchanged.
  map.SetFallback([](WebViewController& target, const CQXString& name, const qx::dyn::Value& value) {
    target.IgnoreProp(name, value);
  });
}

void WebViewController::ApplyProps(const qx::dyn::Value& props) {
  DecoratorMap<WebViewController>::Get().Decorate(*this, props);
}

void WebViewController::IgnoreProp(const CQXString& /*name*/, const qx::dyn::Value& /*value*/) {}

CQXWebViewController* WebViewController::GetWebViewController() const {
  // A missing counterpart and a counterpart without a browsing controller both come back as null,
  // so callers need one test only.
  CQXWebView* view = GetCounterpart();
  return view != nullptr ? view->GetController() : nullptr;
}

void WebViewController::OnCounterpartSet(CQXWebView& counterpart) {
  CQXWebViewController* controller = counterpart.GetController();
  // Nothing is retried later: events stay unconnected until this method runs again with a
  // controller present.
  if (controller == nullptr) return;
  const WebViewDirectEvents& events = GetDirectEvents();
  ConnectWebEvent(controller->LoadingStarted, events.onLoadingStart);
  ConnectWebEvent(controller->LoadingFinished, events.onLoadingFinish);
  ConnectWebEvent(controller->LoadingFailed, events.onLoadingError);
}

void WebViewController::OnCounterpartCleared(CQXWebView& counterpart) {
  // The controller is read from the view again, as no copy is kept; the disconnect therefore
  // relies on the view still having the one that OnCounterpartSet connected to.
  CQXWebViewController* controller = counterpart.GetController();
  if (controller == nullptr) return;
  const WebViewDirectEvents& events = GetDirectEvents();
  DisconnectWebEvent(controller->LoadingStarted, events.onLoadingStart);
  DisconnectWebEvent(controller->LoadingFinished, events.onLoadingFinish);
  DisconnectWebEvent(controller->LoadingFailed, events.onLoadingError);
}

void WebViewController::SetSource(UriSourcePropType source) {
  // source is this method's own copy, so emptying it does not touch the caller's value.
  const std::string uri = std::move(source.uri);
  CQXWebViewController* controller = GetWebViewController();
  if (controller == nullptr) return;
  controller->LoadUrl(CQXUrl(CQXString(uri)));
}

// Scrolling and its deceleration are the platform engine's own: accepted and ignored.
void WebViewController::SetScrollEnabled(bool /*enabled*/) {}

void WebViewController::SetBounces(bool bounces) {
  if (CQXWebViewController* controller = GetWebViewController()) controller->SetBounces(bounces);
}

void WebViewController::SetDecelerationRate(float /*rate*/) {}

void WebViewController::SetTestId(CQXString testId) {
  // The id is set on the view itself, so it takes effect even when GetWebViewController would give
  // null.
  if (CQXWebView* view = GetCounterpart()) view->SetProperty(kWebViewTestIdProperty, testId);
}

}  // namespace qx::react

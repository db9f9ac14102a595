#pragma once
// The controller of the web-view components ("RCTWebView" and "WebViewRef"): applies "source",
// "scrollEnabled", "bounces", "decelerationRate" and "testID" to the counterpart CQXWebView through
// the web view's browsing controller, and turns that controller's loading signals into the direct
// events "onLoadingStart", "onLoadingFinish" and "onLoadingError" (each with an empty object: the
// resource and the error text stay native).
//
// It keeps no prop values: each setter acts on the web view at once, so props applied while the
// web view has no browsing controller (always, on this port) are lost, and no loading event is
// ever raised then. "testID" needs no browsing controller. Unknown props and values that do not
// convert are ignored without a log.
//
// Threads: main thread only.

#include "component/ReactComponent.h"
#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "props/DecoratorMap.h"

class CQXWebView;
class CQXWebViewController;

namespace qx::react {

struct UriSourcePropType;

// The node's event objects; null where the node registers none.
struct WebViewDirectEvents {
  ReactComponent::EventBase<0u>* onLoadingError = nullptr;
  ReactComponent::EventBase<0u>* onLoadingFinish = nullptr;
  ReactComponent::EventBase<0u>* onLoadingStart = nullptr;
};

class WebViewController : public ShadowController<CQXWebView, WebViewDirectEvents> {
 public:
  WebViewController();
  ~WebViewController() override;

  static void SetupDecoratorMap(DecoratorMap<WebViewController>& map);

  // Applies the props through the controller's decorator map.
  void ApplyProps(const qx::dyn::Value& props);

  void OnCounterpartSet(CQXWebView& counterpart) override;
  void OnCounterpartCleared(CQXWebView& counterpart) override;

  // The decorator map's fallback: does nothing.
  void IgnoreProp(const CQXString& name, const qx::dyn::Value& value);

 private:
  // The counterpart's browsing controller, or null.
  CQXWebViewController* GetWebViewController() const;
  void SetSource(UriSourcePropType source);
  void SetScrollEnabled(bool enabled);
  void SetBounces(bool bounces);
  void SetDecelerationRate(float rate);
  void SetTestId(CQXString testId);
};

}  // namespace qx::react

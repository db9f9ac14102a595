#pragma once
// The shadow nodes of the web-view components, both driven by a WebViewController:
// - ShadowWebView ("RCTWebView") makes its own CQXWebView (through the view builder, whose template
//   holds the platform view "PlatformView-WebContent") and takes the size it is given: after each
//   layout both platform nodes (the content view and its surface node) get the laid-out size.
//   Its props reach the web-view controller only; the common view props are not applied.
// - ShadowWebViewRef ("WebViewRef") binds by name to a CQXWebView inside a loaded composition; its
//   props reach the reference's view controller first, then the web-view controller.
//
// On this port web views have no browsing controller, so both are inert: props are taken and no
// loading event is raised.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "component/ReactComponent.h"
#include "controllers/WebViewController.h"
#include "shadow/ShadowView.h"
#include "shadow/ShadowViewRef.h"

class CQXSceneManager;
class CQXSceneNode;

namespace qx::react {

class ShadowWebView : public ShadowView {
  QX_RTTI_CLASS(ShadowWebView, QX_RTTI_INSTANTIABLE, ShadowView)

 public:
  ShadowWebView();
  ~ShadowWebView() override;

  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  void ApplyProps(qx::dyn::Value props) override;
  CQXTypedObject GetRuntimeTypePair() override;
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* sceneManager) override;
  bool OnInitialized() override;
  void OnLayoutApplied() override;

  WebViewController& GetWebViewController() { return m_webViewController; }
  // Null until found under the counterpart.
  CQXSceneNode* GetWebContentNode() const { return m_webContentNode; }
  CQXSceneNode* GetSurfaceNode() const { return m_surfaceNode; }

 private:
  WebViewController m_webViewController;
  CQXSceneNode* m_webContentNode = nullptr;
  CQXSceneNode* m_surfaceNode = nullptr;
  EventBase<0u> m_loadingFinishEvent;
  EventBase<0u> m_loadingStartEvent;
  EventBase<0u> m_loadingErrorEvent;
};

class ShadowWebViewRef : public ShadowViewRef {
  QX_RTTI_CLASS(ShadowWebViewRef, QX_RTTI_INSTANTIABLE, ShadowViewRef)

 public:
  ShadowWebViewRef();
  ~ShadowWebViewRef() override;

  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  CQXTypedObject GetRuntimeTypePair() override;

  // The named layer, when it is a CQXWebView (another class is logged and counts as not found).
  CQXSceneNode* FindNode(CQXSceneView* parentView) override;
  void ApplyKindProps(qx::dyn::Value props) override;
  void OnKindCounterpartSet() override;
  void OnKindCounterpartCleared() override;

  WebViewController& GetWebViewController() { return m_webViewController; }

 private:
  WebViewController m_webViewController;
  EventBase<0u> m_loadingFinishEvent;
  EventBase<0u> m_loadingStartEvent;
  EventBase<0u> m_loadingErrorEvent;
};

}  // namespace qx::react

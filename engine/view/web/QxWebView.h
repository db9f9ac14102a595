#pragma once
// A web page inside the scene: a view built from a template that holds the platform view for the
// page ("PlatformView-WebContent", a CQXPlatformView) and optionally a back and a forward push
// button ("Btn-Back", "Btn-Forward"). The platform's CQXWebViewController does the browsing; the
// view owns it, gives its proxy to the platform view and keeps the buttons enabled as far as the
// controller can go back or forward. This port has no controller: Init finds none, the buttons
// stay disabled and the platform view gets no proxy.
//
// Threads: the main thread only.

#include <memory>

#include "view/QxSceneView.h"

class CQXPlatformView;
class CQXPushButtonView;
class CQXWebViewController;

class CQXWebView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXWebView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CQXWebView();
  ~CQXWebView() override;

  // The scene view's Init, the buttons and the content view, then the platform's controller (none
  // on this port). False, logged under "CQXWebView", without a CQXPlatformView named
  // "PlatformView-WebContent".
  bool Init() override;

  CQXWebViewController* GetController() const { return m_controller.get(); }
  // Deletes the previous controller and connects the new one (null: none).
  void SetController(std::unique_ptr<CQXWebViewController> controller);
  // Null before Init, or when Init failed.
  CQXPlatformView* GetContentView() const { return m_contentView; }
  CQXPushButtonView* GetBackButton() const { return m_backButton; }
  CQXPushButtonView* GetForwardButton() const { return m_forwardButton; }

  // Enables each button as far as the controller can go that way; disables both without one.
  virtual void UpdateNavigationButtons();

 protected:
  virtual void OnBackPressed();
  virtual void OnForwardPressed();

 private:
  void ConnectController();

  CQXPushButtonView* m_backButton = nullptr;
  CQXPushButtonView* m_forwardButton = nullptr;
  CQXPlatformView* m_contentView = nullptr;
  std::unique_ptr<CQXWebViewController> m_controller;
};

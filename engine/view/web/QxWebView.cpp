/*
 * Ties a scene node that hosts a platform surface to a browsing controller and mirrors the
 * controller's history in two optional buttons. Init finds the nodes, and both Init and
 * SetController end in ConnectController, which hands the controller's proxy to the content view.
 * A button press then goes to the controller, and its LoadingFinished signal comes back to refresh
 * the buttons.
 */
#include "view/web/QxWebView.h"

#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "view/button/QxPushButtonView.h"
#include "view/web/QxPlatformView.h"
#include "view/web/QxWebViewController.h"

QX_RTTI_REGISTER(CQXWebView);

namespace {

constexpr const char* kWebViewTag = "CQXWebView";
const CQXString kBackButtonName("Btn-Back");
const CQXString kForwardButtonName("Btn-Forward");
const CQXString kContentViewName("PlatformView-WebContent");

}  // namespace

CQXWebView::CQXWebView() = default;

CQXWebView::~CQXWebView() {
  // The controller's proxy leaves the content view while both still stand.
  m_controller.reset();
}

bool CQXWebView::Init() {
  if (!CQXSceneView::Init()) return false;
  m_backButton = FindNode<CQXPushButtonView>(kBackButtonName);
  m_forwardButton = FindNode<CQXPushButtonView>(kForwardButtonName);
  m_contentView = FindNode<CQXPlatformView>(kContentViewName);
  if (m_contentView == nullptr) {
    QX_LOG(kWebViewTag, CQXLogSeverity::Error, "FindNode couldn't find node with name '%s'",
           kContentViewName.GetCString());
    return false;
  }
  m_controller = CQXWebViewController::CreateForPlatform();
  if (m_backButton != nullptr) {
    // Off until UpdateNavigationButtons runs, which Init does not call itself.
    m_backButton->Disable();
    m_backButton->ButtonPressed.Connect(*this, &CQXWebView::OnBackPressed);
  }
  if (m_forwardButton != nullptr) {
    m_forwardButton->Disable();
    m_forwardButton->ButtonPressed.Connect(*this, &CQXWebView::OnForwardPressed);
  }
  ConnectController();
  return true;
}

void CQXWebView::SetController(std::unique_ptr<CQXWebViewController> controller) {
  // Two unique_ptrs do not own the same object, so in practice this catches null set over null.
  if (controller == m_controller) return;
  m_controller = std::move(controller);
  // Run here so that the buttons follow the new controller at once and not only after its next
  // finished load.
  UpdateNavigationButtons();
  ConnectController();
}

void CQXWebView::ConnectController() {
  if (m_contentView == nullptr) return;
  // Cleared before the null check, so that the early return leaves the content view without a
  // proxy.
  m_contentView->SetProxy(nullptr);
  if (m_controller == nullptr) return;
  m_controller->LoadingFinished.Connect(*this, &CQXWebView::UpdateNavigationButtons);
  m_contentView->SetProxy(m_controller->GetProxy());
}

void CQXWebView::UpdateNavigationButtons() {
  const bool back = m_controller != nullptr && m_controller->CanGoBack();
  const bool forward = m_controller != nullptr && m_controller->CanGoForward();
  if (m_backButton != nullptr) m_backButton->SetEnabled(back);
  if (m_forwardButton != nullptr) m_forwardButton->SetEnabled(forward);
}

void CQXWebView::OnBackPressed() {
  if (m_controller != nullptr) m_controller->GoBack();
}

void CQXWebView::OnForwardPressed() {
  if (m_controller != nullptr) m_controller->GoForward();
}

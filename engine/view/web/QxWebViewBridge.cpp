/*
 * Stores the URL a caller sets and turns a platform's numeric loading states into signals. The
 * signals carry m_currentUrl, which SetUrl does not touch, so a derived class calls SetCurrentUrl
 * before it reports a state.
 */
#include "view/web/QxWebViewBridge.h"

#include "foundation/diagnostics/QxLog.h"

CQXWebViewBridgeBase::CQXWebViewBridgeBase() : m_backText("Back") {}

CQXWebViewBridgeBase::~CQXWebViewBridgeBase() = default;

void CQXWebViewBridgeBase::SetUrl(const CQXString& text, bool raw) {
  m_raw = raw;
  if (!raw && !text.StartsWith("http://") && !text.StartsWith("https://")) {
    m_url = CQXString("http://") + text;
  } else {
    m_url = text;
  }
}

void CQXWebViewBridgeBase::NotifyLoadingState(int32_t state) {
  switch (state) {
    case StateStarted:
      LoadingStarted.Emit(m_currentUrl);
      break;
    case StateFinished:
      LoadingFinished.Emit(m_currentUrl);
      break;
    case StateFailed:
      QX_LOG("CQXWebViewBridgeBase", CQXLogSeverity::Error, "WebView loading error: %s", m_currentUrl.GetCString());
      LoadingFailed.Emit(m_currentUrl);
      break;
    case StateClosed:
      Closed.Emit();
      break;
    default:
      break;
  }
}

#pragma once
// The older interface through which some platform layers show web pages, and the base that keeps
// its bookkeeping: the URL as set and as loaded, the loading signals and a few stored settings. No
// platform of this system creates one (CQXPlatformBridgeLocator::GetWebViewBridge answers null);
// the browsing operations themselves belong to the platform layer that derives from the base.
//
// Threads: the main thread only.

#include <cstdint>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "signal/time/QxTimer.h"

namespace qx::deprecated {

class CQXWebViewBridge {
 public:
  virtual ~CQXWebViewBridge() = default;

  // raw false: a text without "http://" or "https://" in front gets "http://".
  virtual void SetUrl(const CQXString& text, bool raw) = 0;
  virtual const CQXString& GetUrl() const = 0;
  virtual bool IsRawUrl() const = 0;
  virtual void SetText(const CQXString& text) = 0;
  virtual const CQXString& GetText() const = 0;
  // The URL of the page being shown.
  virtual const CQXString& GetCurrentUrl() const = 0;
  virtual void SetFirstFlag(bool flag) = 0;
  virtual bool GetFirstFlag() const = 0;
  virtual void SetSecondFlag(bool flag) = 0;
  virtual bool GetSecondFlag() const = 0;
  virtual void SetBackText(const CQXString& text) = 0;
  virtual const CQXString& GetBackText() const = 0;
};

}  // namespace qx::deprecated

class CQXWebViewBridgeBase : public qx::deprecated::CQXWebViewBridge {
 public:
  // What a platform reports through NotifyLoadingState.
  enum LoadingState : int32_t {
    StateStarted = 0,
    StateFinished = 1,
    StateFailed = 2,
    StateClosed = 3,
  };

  CQXWebViewBridgeBase();
  ~CQXWebViewBridgeBase() override;

  void SetUrl(const CQXString& text, bool raw) override;
  const CQXString& GetUrl() const override { return m_url; }
  bool IsRawUrl() const override { return m_raw; }
  void SetText(const CQXString& text) override { m_text = text; }
  const CQXString& GetText() const override { return m_text; }
  const CQXString& GetCurrentUrl() const override { return m_currentUrl; }
  void SetFirstFlag(bool flag) override { m_firstFlag = flag; }
  bool GetFirstFlag() const override { return m_firstFlag; }
  void SetSecondFlag(bool flag) override { m_secondFlag = flag; }
  bool GetSecondFlag() const override { return m_secondFlag; }
  void SetBackText(const CQXString& text) override { m_backText = text; }
  const CQXString& GetBackText() const override { return m_backText; }

  // Emits the signal of the state with the current URL (StateFailed logs it first); StateClosed emits
  // without arguments; other values do nothing.
  void NotifyLoadingState(int32_t state);

  CQXSignal<const CQXString&, const CQXString&> TextPairSignal;
  CQXSignal<const CQXString&> LoadingStarted;
  CQXSignal<const CQXString&> LoadingFinished;
  CQXSignal<const CQXString&> LoadingFailed;
  CQXSignal<> Closed;

 protected:
  void SetCurrentUrl(const CQXString& url) { m_currentUrl = url; }
  CQXTimer& GetTimer() { return m_timer; }

 private:
  CQXString m_currentUrl;
  CQXTimer m_timer;
  CQXString m_url;
  bool m_raw = false;
  CQXString m_text;
  bool m_firstFlag = true;
  bool m_secondFlag = false;
  CQXString m_backText;
};

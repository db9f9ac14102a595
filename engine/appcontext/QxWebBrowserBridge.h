#pragma once
// Opens http and https URLs in the platform's own browser, through the deep-link bridge. The
// locator makes one only when the platform can open web addresses at all (IsAvailable); on the
// set-top box, which has no deep-link bridge, there is none.
//
// Threads: the main thread only.

class CQXUrl;

class CQXWebBrowserBridge {
 public:
  CQXWebBrowserBridge() = default;
  virtual ~CQXWebBrowserBridge() = default;
  CQXWebBrowserBridge(const CQXWebBrowserBridge&) = delete;
  CQXWebBrowserBridge& operator=(const CQXWebBrowserBridge&) = delete;

  // True when a deep-link bridge exists and accepts a plain http address.
  static bool IsAvailable();

  // Hands an http or https URL to the deep-link bridge when it accepts it; false, logged, for any
  // other scheme, and false when the platform refuses the URL.
  bool OpenUrl(const CQXUrl& url);
};

#pragma once
// The "LinkingManager" module: the URL the application was opened with, opening a URL through the
// platform, asking whether one can be opened, and "url" events for the URLs that reach the running
// application. Everything goes through the platform's deep-link bridge
// (CQXPlatformBridgeLocator::GetDeepLinkBridge); without one, as on the set-top box, there is no
// initial URL, nothing can be opened and no "url" event is ever sent.
//
// JavaScript may install a URL transform, a rule of UrlTransformer: the initial URL and the "url"
// events then carry the rule's result, percent-decoded, instead of the full URL as written. Opening
// and asking never use it. A bridge reload starts without a transform.
//
// Threads: main thread. An open's answer comes on whichever thread the platform reports it, and a
// "url" event on the thread the deep-link bridge's signal is delivered on.

#include <optional>
#include <string>

#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"

class CQXUrl;

namespace qx::react {

class LinkingManagerModule : public NativeModule<LinkingManagerModule, EventEmitterModule> {
 public:
  // Follows the deep-link bridge that exists now; one made later is not followed.
  LinkingManagerModule();
  ~LinkingManagerModule() override;

  static const std::string& GetStaticName();  // "LinkingManager"

  // Resolves with the initial URL's text, or null when there is none; never rejects.
  virtual void getInitialURL(Callback resolve, Callback reject);
  // Resolves with true once the platform opened args[0], or rejects with {"message"}.
  virtual void openURL(const qx::dyn::Value& args, Callback resolve, Callback reject);
  // Resolves with whether the platform can open args[0]; never rejects.
  virtual void canOpenURL(const qx::dyn::Value& args, Callback resolve, Callback reject);
  // A text installs the transform; anything else (null, a number, no argument) removes it.
  virtual void setUrlTransform(const qx::dyn::Value& args);

  // Starts opening the URL of args[0]; false, with error set, when that cannot begin. The open's
  // outcome calls exactly one of resolve and reject.
  bool OpenUrlPriv(const qx::dyn::Value& args, Callback resolve, Callback reject, CQXString& error);
  // Sends "url" with the URL's text.
  void OnUrlReceived(const CQXUrl& url);

 private:
  // The URL as JavaScript is told it: through the transform, when one is installed.
  std::string UrlText(const CQXUrl& url) const;

  std::optional<CQXString> m_urlTransform;
};

}  // namespace qx::react

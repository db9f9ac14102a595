/*
 * Carries URLs between JavaScript and the platform's deep-link bridge. Outgoing ones are read from
 * the call's first argument by LinkingUrlArgument and passed on untransformed; the initial URL and
 * those OnUrlReceived gets leave through UrlText, which applies m_urlTransform as it stands at
 * that moment. The bridge is looked up again for each call, while the signal is connected once, in
 * the constructor.
 */
#include "modules/system/LinkingManagerModule.h"

#include <utility>
#include <vector>

#include "appcontext/QxDeepLinkBridge.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "foundation/string/QxUrl.h"
#include "modules/network/UrlTransformer.h"
#include "props/FollyDynamicUtilities.h"

namespace qx::react {

namespace {

const std::string kLinkingUrlEvent = "url";

// The URL of the call's first argument; false when there is no argument or it is not a text.
bool LinkingUrlArgument(const qx::dyn::Value& args, CQXUrl& url) {
  return args.isArray() && !args.empty() && InitFromValue(url, args[0]);
}

}  // namespace

LinkingManagerModule::LinkingManagerModule() {
  SetSupportedEvents({kLinkingUrlEvent});
  if (CQXDeepLinkBridge* bridge = CQXPlatformBridgeLocator::GetDeepLinkBridge()) {
    bridge->UrlReceived.Connect(*this, &LinkingManagerModule::OnUrlReceived);
  }
}

LinkingManagerModule::~LinkingManagerModule() {
  // The deep-link bridge outlives the module: no delivery may reach it while it goes.
  DisconnectAll();
  // Goes after the disconnect, because a delivery reads it through OnUrlReceived and UrlText.
  m_urlTransform.reset();
}

const std::string& LinkingManagerModule::GetStaticName() {
  static const std::string NAME = "LinkingManager";
  return NAME;
}

void LinkingManagerModule::getInitialURL(Callback resolve, Callback) {
  const CQXDeepLinkBridge* bridge = CQXPlatformBridgeLocator::GetDeepLinkBridge();
  // A missing bridge becomes an empty URL, so one test covers both cases and answers null instead
  // of an empty text.
  const CQXUrl initial = bridge != nullptr ? bridge->GetInitialUrl() : CQXUrl::GetEmpty();
  if (initial.IsEmpty()) {
    resolve({qx::dyn::Value()});
    return;
  }
  resolve({UrlText(initial)});
}

void LinkingManagerModule::openURL(const qx::dyn::Value& args, Callback resolve, Callback reject) {
  CQXString error;
  // False means that neither callback was used or kept for later, so rejecting here cannot answer
  // the call twice. The callbacks are passed by value, which leaves this reject usable after the
  // call.
  if (!OpenUrlPriv(args, resolve, reject, error)) {
    reject({qx::dyn::Value::makeObject({{"message", error.GetStdString()}})});
  }
}

bool LinkingManagerModule::OpenUrlPriv(const qx::dyn::Value& args, Callback resolve, Callback reject,
                                       CQXString& error) {
  CQXDeepLinkBridge* bridge = CQXPlatformBridgeLocator::GetDeepLinkBridge();
  if (bridge == nullptr) {
    error = CQXString("This platform does not support openning deep links.");
    return false;
  }
  CQXUrl url;
  if (!LinkingUrlArgument(args, url)) {
    error = CQXString("Invalid URL string input in LinkingManager.openUrl");
    return false;
  }
  // The outcome may arrive after this method has returned, so the lambda owns both callbacks.
  bridge->OpenUrl(url, [resolve = std::move(resolve), reject = std::move(reject)](bool opened, const CQXUrl& target) {
    if (opened) {
      resolve({true});
      return;
    }
    CQXString message("Cannot open URL ");
    // The message names the URL that the bridge reports back with the outcome.
    message.Append(target.ToString(CQXUrl::All, false));
    reject({qx::dyn::Value::makeObject({{"message", message.GetStdString()}})});
  });
  return true;
}

void LinkingManagerModule::canOpenURL(const qx::dyn::Value& args, Callback resolve, Callback) {
  CQXDeepLinkBridge* bridge = CQXPlatformBridgeLocator::GetDeepLinkBridge();
  CQXUrl url;
  // The order matters: the bridge is checked first and url is filled before CanOpenUrl reads it. A
  // missing or unreadable argument therefore answers false.
  const bool canOpen = bridge != nullptr && LinkingUrlArgument(args, url) && bridge->CanOpenUrl(url);
  resolve({canOpen});
}

void LinkingManagerModule::setUrlTransform(const qx::dyn::Value& args) {
  if (args.isArray() && !args.empty() && args[0].isString()) {
    m_urlTransform = CQXString(std::string(args[0].getString()));
  } else {
    m_urlTransform.reset();
  }
}

void LinkingManagerModule::OnUrlReceived(const CQXUrl& url) {
  EmitEvent(kLinkingUrlEvent, qx::dyn::Value::makeObject({{"url", UrlText(url)}}));
}

std::string LinkingManagerModule::UrlText(const CQXUrl& url) const {
  // The optional is handed over as it is, so Transform itself deals with the case of no rule.
  return UrlTransformer::Transform(m_urlTransform, url).GetStdString();
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(LinkingManagerModule, getInitialURL);
QX_REACT_METHOD(LinkingManagerModule, openURL);
QX_REACT_METHOD(LinkingManagerModule, canOpenURL);
QX_REACT_METHOD(LinkingManagerModule, setUrlTransform);

}  // namespace qx::react

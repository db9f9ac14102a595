/*
 * Carries the FairPlay key exchange between the player's signals and JavaScript. The player's
 * request URL and later its SPC message reach the configuration's slots, which find the module and
 * emit an event carrying the component's tag. JavaScript answers by calling the module with that
 * tag; the module looks up the configuration, which emits the signal the player listens to. The
 * configuration stores nothing of the exchange itself, so the order of steps is left to the player
 * and JavaScript.
 */
#include "drm/FairPlayDrmHandlerModule.h"

#include <vector>

#include "foundation/string/QxBase64.h"

namespace qx::react {

ReactFairPlayDrmConfiguration::ReactFairPlayDrmConfiguration(ReactComponent* component)
    : RegisteredDrmConfiguration(component) {
  // By now the base constructor has entered this object in the module's registry, so an answer to
  // the first event can already be matched by tag.
  DRMRequestUrlReady.Connect(*this, &ReactFairPlayDrmConfiguration::OnDRMRequestUrlReady);
  SPCMessageReady.Connect(*this, &ReactFairPlayDrmConfiguration::OnSPCMessageReady);
}

ReactFairPlayDrmConfiguration::~ReactFairPlayDrmConfiguration() = default;

void ReactFairPlayDrmConfiguration::RequestSPCMessage(const CQXString& certificate,
                                                      const CQXString& contentIdentifier) {
  SPCMessageRequested.Emit(certificate, contentIdentifier);
}

void ReactFairPlayDrmConfiguration::ProvideCKCMessage(const CQXString& ckcMessage) {
  CKCMessageProvided.Emit(ckcMessage);
}

void ReactFairPlayDrmConfiguration::NotifyFailure() { RequestFailed.Emit(); }

void ReactFairPlayDrmConfiguration::OnDRMRequestUrlReady(const CQXUrl& url) {
  // GetComponent() needs no null check here, since FindModule gives a module only when the
  // component is still alive. Without a module the URL is dropped silently.
  if (FairPlayDrmHandlerModule* module = FindModule()) module->SendDrmRequestUrl(GetComponent()->GetTag(), url);
}

void ReactFairPlayDrmConfiguration::OnSPCMessageReady(const CQXString& spcMessage) {
  if (FairPlayDrmHandlerModule* module = FindModule()) module->SendSpcMessage(GetComponent()->GetTag(), spcMessage);
}

FairPlayDrmHandlerModule::FairPlayDrmHandlerModule() {
  // These names must stay the same as those passed to EmitEvent in SendDrmRequestUrl and
  // SendSpcMessage.
  SetSupportedEvents({"DRM_REQUEST_URL_AVAILABLE", "SPC_MESSAGE_AVAILABLE"});
}

FairPlayDrmHandlerModule::~FairPlayDrmHandlerModule() = default;

const std::string& FairPlayDrmHandlerModule::GetStaticName() {
  // FindModule compares this text with each module's moduleName(), so a configuration finds its
  // module by it.
  static const std::string NAME = "FairPlayDrmHandlerModule";
  return NAME;
}

void FairPlayDrmHandlerModule::requestSPCMessage(unsigned long long tag, CQXString certificate,
                                                 CQXString contentIdentifier) {
  // Find gives null once the tag's configuration has been destroyed, so a late answer does
  // nothing.
  if (ReactFairPlayDrmConfiguration* configuration = Find(tag)) {
    configuration->RequestSPCMessage(certificate, contentIdentifier);
  }
}

void FairPlayDrmHandlerModule::provideCKCMessage(unsigned long long tag, CQXString ckcMessage) {
  if (ReactFairPlayDrmConfiguration* configuration = Find(tag)) configuration->ProvideCKCMessage(ckcMessage);
}

void FairPlayDrmHandlerModule::notifyFailure(unsigned long long tag) {
  if (ReactFairPlayDrmConfiguration* configuration = Find(tag)) configuration->NotifyFailure();
}

void FairPlayDrmHandlerModule::SendDrmRequestUrl(uint64_t tag, const CQXUrl& url) {
  EmitEvent("DRM_REQUEST_URL_AVAILABLE",
            qx::dyn::Value::makeObject({{"tag", static_cast<int64_t>(tag)},
                                        {"drmRequestUrl", url.ToString(CQXUrl::All, false).GetStdString()}}));
}

void FairPlayDrmHandlerModule::SendSpcMessage(uint64_t tag, const CQXString& spcMessage) {
  // The SPC message is binary, so its length comes from GetByteLength and not from a terminator: a
  // zero byte inside it is encoded like the rest. Bytes 01 02 03 become "AQID".
  const std::vector<char> base64 =
      QxBase64Encode(reinterpret_cast<const uint8_t*>(spcMessage.GetCString()), spcMessage.GetByteLength());
  EmitEvent("SPC_MESSAGE_AVAILABLE",
            qx::dyn::Value::makeObject(
                {{"tag", static_cast<int64_t>(tag)}, {"spcMessage", std::string(base64.begin(), base64.end())}}));
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(FairPlayDrmHandlerModule, requestSPCMessage);
QX_REACT_METHOD(FairPlayDrmHandlerModule, provideCKCMessage);
QX_REACT_METHOD(FairPlayDrmHandlerModule, notifyFailure);

}  // namespace qx::react

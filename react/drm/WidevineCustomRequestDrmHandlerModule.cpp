/*
 * Carries a licence request from the player to JavaScript and the answer back. The configuration's
 * slot finds the module and passes it the component's tag, and the module packs URL, body and
 * headers into one event. The answer comes in through notifySuccess or notifyFailure, which look
 * the configuration up by that same tag and raise its signal.
 */
#include "drm/WidevineCustomRequestDrmHandlerModule.h"

#include <cstdint>
#include <optional>

namespace qx::react {

// The bytes gather in a local vector and move to out only at the end, so a refused value leaves
// out as it was: [1, 300] fails at its second element and nothing of it is kept.
bool InitFromValue(DrmResponseBody& out, const qx::dyn::Value& value) {
  if (value.isObject() && value.size() == 0) {
    out.bytes.clear();
    return true;
  }
  if (!value.isArray()) return false;
  std::vector<char> bytes;
  bytes.reserve(value.size());
  for (size_t index = 0; index < value.size(); ++index) {
    const std::optional<int64_t> byte = value[index].tryAsInt();
    if (!byte || *byte < 0 || *byte > 255) return false;
    // Going through uint8_t keeps the bit pattern where char is signed: 255 becomes the byte 0xFF.
    bytes.push_back(static_cast<char>(static_cast<uint8_t>(*byte)));
  }
  out.bytes = std::move(bytes);
  return true;
}

ReactWidevineCustomRequestDrmConfiguration::ReactWidevineCustomRequestDrmConfiguration(ReactComponent* component)
    : RegisteredDrmConfiguration(component) {
  LicenseRequestReady.Connect(*this, &ReactWidevineCustomRequestDrmConfiguration::OnLicenseRequestReady);
}

ReactWidevineCustomRequestDrmConfiguration::~ReactWidevineCustomRequestDrmConfiguration() = default;

void ReactWidevineCustomRequestDrmConfiguration::OnLicenseRequestReady(
    const CQXString& url, const std::vector<char>& body, const std::vector<std::pair<CQXString, CQXString>>& headers) {
  if (WidevineCustomRequestDrmHandlerModule* module = FindModule()) {
    module->SendDrmPostRequest(GetComponent()->GetTag(), url, body, headers);
  }
}

WidevineCustomRequestDrmHandlerModule::WidevineCustomRequestDrmHandlerModule() {
  // EmitEvent refuses names that are not in this list, so the text must stay equal to the one
  // SendDrmPostRequest emits.
  SetSupportedEvents({"DRM_POST_REQUEST_AVAILABLE"});
}

WidevineCustomRequestDrmHandlerModule::~WidevineCustomRequestDrmHandlerModule() = default;

const std::string& WidevineCustomRequestDrmHandlerModule::GetStaticName() {
  static const std::string NAME = "WidevineCustomRequestDrmHandlerModule";
  return NAME;
}

void WidevineCustomRequestDrmHandlerModule::notifySuccess(unsigned long long tag, DrmResponseBody body) {
  if (ReactWidevineCustomRequestDrmConfiguration* configuration = Find(tag)) {
    configuration->LicenseResponseReceived.Emit(body.bytes);
  }
}

void WidevineCustomRequestDrmHandlerModule::notifyFailure(unsigned long long tag) {
  // The signal carries no reason, so the player learns only that the request failed.
  if (ReactWidevineCustomRequestDrmConfiguration* configuration = Find(tag)) configuration->RequestFailed.Emit();
}

void WidevineCustomRequestDrmHandlerModule::SendDrmPostRequest(
    uint64_t tag, const CQXString& url, const std::vector<char>& body,
    const std::vector<std::pair<CQXString, CQXString>>& headers) {
  qx::dyn::Value headerObject = qx::dyn::Value::makeObject();
  for (const auto& [name, value] : headers) headerObject[name.GetStdString()] = value.GetStdString();
  qx::dyn::Value postData = qx::dyn::Value::makeArray();
  postData.reserve(body.size());
  // The cast to uint8_t comes first because a signed char holding 0xFF would otherwise reach
  // JavaScript as -1 instead of 255.
  for (const char byte : body) postData.append(static_cast<int64_t>(static_cast<uint8_t>(byte)));
  // Members are moved in: the list form of makeObject would copy the array of one number per byte.
  qx::dyn::Value payload = qx::dyn::Value::makeObject();
  payload.reserve(4);
  payload.insert("tag", static_cast<int64_t>(tag));
  payload.insert("drmRequestUrl", url.GetStdString());
  payload.insert("postData", std::move(postData));
  payload.insert("headers", std::move(headerObject));
  EmitEvent("DRM_POST_REQUEST_AVAILABLE", std::move(payload));
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(WidevineCustomRequestDrmHandlerModule, notifySuccess);
QX_REACT_METHOD(WidevineCustomRequestDrmHandlerModule, notifyFailure);

}  // namespace qx::react

#include "drm/WidevineCustomRequestDrmHandlerModule.h"

#include <cstdint>
#include <optional>

namespace qx::react {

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
  if (ReactWidevineCustomRequestDrmConfiguration* configuration = Find(tag)) configuration->RequestFailed.Emit();
}

void WidevineCustomRequestDrmHandlerModule::SendDrmPostRequest(
    uint64_t tag, const CQXString& url, const std::vector<char>& body,
    const std::vector<std::pair<CQXString, CQXString>>& headers) {
  qx::dyn::Value headerObject = qx::dyn::Value::makeObject();
  for (const auto& [name, value] : headers) headerObject[name.GetStdString()] = value.GetStdString();
  qx::dyn::Value postData = qx::dyn::Value::makeArray();
  for (const char byte : body) postData.append(static_cast<int64_t>(static_cast<uint8_t>(byte)));
  EmitEvent("DRM_POST_REQUEST_AVAILABLE", qx::dyn::Value::makeObject({{"tag", static_cast<int64_t>(tag)},
                                                                      {"drmRequestUrl", url.GetStdString()},
                                                                      {"postData", std::move(postData)},
                                                                      {"headers", std::move(headerObject)}}));
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(WidevineCustomRequestDrmHandlerModule, notifySuccess);
QX_REACT_METHOD(WidevineCustomRequestDrmHandlerModule, notifyFailure);

}  // namespace qx::react

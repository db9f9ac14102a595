#pragma once
// The Widevine licence request sent by the JavaScript application, for sources whose "drmScheme"
// is "widevine_modular_custom_request". When the player needs a licence it raises the request on
// the component's configuration, which the module "WidevineCustomRequestDrmHandlerModule" sends
// to JavaScript as "DRM_POST_REQUEST_AVAILABLE" {"tag", "drmRequestUrl", "postData" (one integer
// 0..255 per byte), "headers" (name → value, the last of a repeated name)}. JavaScript answers with
// "notifySuccess"(tag, body bytes) or "notifyFailure"(tag); the configuration of that tag raises the
// matching signal to the player. Answers are matched by tag alone; an unknown tag is ignored.
//
// The module is no default module: an application that plays such sources adds it to its bridge.
// Without it the configuration is still made, and its requests are dropped.
//
// Threads: main thread. A player raising its request on another thread reaches the configuration's
// slot through the signal system's queue.

#include <string>
#include <utility>
#include <vector>

#include "drm/DrmModuleRegistry.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"
#include "player/QxDRMConfiguration.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class WidevineCustomRequestDrmHandlerModule;

// A licence response from JavaScript: an array of byte values, each an integer (or a whole
// number, a boolean or decimal text) from 0 to 255; an empty array or an empty object is an empty
// body. Anything else does not convert.
struct DrmResponseBody {
  std::vector<char> bytes;
};
bool InitFromValue(DrmResponseBody& out, const qx::dyn::Value& value);

class ReactWidevineCustomRequestDrmConfiguration
    : public RegisteredDrmConfiguration<ReactWidevineCustomRequestDrmConfiguration,
                                        WidevineCustomRequestDrmHandlerModule>,
      public CQXWidevineModularCustomRequestDRMConfiguration,
      public CQXSignalHandler {
 public:
  explicit ReactWidevineCustomRequestDrmConfiguration(ReactComponent* component);
  ~ReactWidevineCustomRequestDrmConfiguration() override;

 private:
  void OnLicenseRequestReady(const CQXString& url, const std::vector<char>& body,
                             const std::vector<std::pair<CQXString, CQXString>>& headers);
};

class WidevineCustomRequestDrmHandlerModule
    : public NativeModule<WidevineCustomRequestDrmHandlerModule, EventEmitterModule>,
      public DrmConfigurationModuleRegistry<ReactWidevineCustomRequestDrmConfiguration> {
 public:
  WidevineCustomRequestDrmHandlerModule();
  ~WidevineCustomRequestDrmHandlerModule() override;

  static const std::string& GetStaticName();  // "WidevineCustomRequestDrmHandlerModule"

  virtual void notifySuccess(unsigned long long tag, DrmResponseBody body);
  virtual void notifyFailure(unsigned long long tag);

  void SendDrmPostRequest(uint64_t tag, const CQXString& url, const std::vector<char>& body,
                          const std::vector<std::pair<CQXString, CQXString>>& headers);
};

}  // namespace qx::react

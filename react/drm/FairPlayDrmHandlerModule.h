#pragma once
// The FairPlay licence exchange carried out by the JavaScript application, for sources whose
// "drmScheme" is "fairplay". The configuration (one per video component, made by the DRM
// configuration factory and owned by the player) turns the player's key-request URL and SPC
// message into the events "DRM_REQUEST_URL_AVAILABLE" and "SPC_MESSAGE_AVAILABLE" of the module
// "FairPlayDrmHandlerModule"; JavaScript answers through the module's methods, naming the
// component by its React tag, and the configuration of that tag raises the matching signal to the
// player. Answers are matched by tag alone; an unknown tag is ignored.
//
// The module is no default module: an application that plays such sources adds it to its bridge.
// Without it the configuration is still made, and nothing is announced.
//
// Threads: main thread. A player raising its signals on another thread reaches the configuration's
// slots through the signal system's queue.

#include <string>

#include "drm/DrmModuleRegistry.h"
#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"
#include "player/QxDRMConfiguration.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class FairPlayDrmHandlerModule;

class ReactFairPlayDrmConfiguration
    : public RegisteredDrmConfiguration<ReactFairPlayDrmConfiguration, FairPlayDrmHandlerModule>,
      public CQXFairPlayDRMConfiguration,
      public CQXSignalHandler {
 public:
  explicit ReactFairPlayDrmConfiguration(ReactComponent* component);
  ~ReactFairPlayDrmConfiguration() override;

  // JavaScript's answers, each raised to the player as they come.
  void RequestSPCMessage(const CQXString& certificate, const CQXString& contentIdentifier);
  void ProvideCKCMessage(const CQXString& ckcMessage);
  void NotifyFailure();

 private:
  void OnDRMRequestUrlReady(const CQXUrl& url);
  void OnSPCMessageReady(const CQXString& spcMessage);
};

class FairPlayDrmHandlerModule : public NativeModule<FairPlayDrmHandlerModule, EventEmitterModule>,
                                 public DrmConfigurationModuleRegistry<ReactFairPlayDrmConfiguration> {
 public:
  FairPlayDrmHandlerModule();
  ~FairPlayDrmHandlerModule() override;

  static const std::string& GetStaticName();  // "FairPlayDrmHandlerModule"

  virtual void requestSPCMessage(unsigned long long tag, CQXString certificate, CQXString contentIdentifier);
  virtual void provideCKCMessage(unsigned long long tag, CQXString ckcMessage);
  virtual void notifyFailure(unsigned long long tag);

  // {"tag", "drmRequestUrl": the URL with all its parts, not decoded}.
  void SendDrmRequestUrl(uint64_t tag, const CQXUrl& url);
  // {"tag", "spcMessage": the bytes in base64}.
  void SendSpcMessage(uint64_t tag, const CQXString& spcMessage);
};

}  // namespace qx::react

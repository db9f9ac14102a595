#pragma once
// The "NetInfo" module: tells JavaScript the kind of network connection the box has, as
// {"connectionType": "none" | "wifi" | "cellular" | "wired" | "other" | "unknown",
//  "effectiveConnectionType": "2g" | "3g" | "4g" | "unknown"}, on request through the promise
// "getCurrentConnectivity" (always resolved) and, while JavaScript listens, through the event
// "networkStatusDidChange" at each change the network-information bridge announces.
//
// While JavaScript listens the module follows the bridge's change signals and keeps the bridge's
// listener running; it stops only a listener it started itself, so a listener another part of the
// program runs keeps running. Without a bridge the answers stay "unknown".
//
// Threads: main thread.

#include <string>

#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"
#include "network/connectivity/QxNetworkInformationBridge.h"

namespace qx::react {

class NetInfoModule : public NativeModule<NetInfoModule, EventEmitterModule> {
 public:
  // Null takes the process-wide bridge. The bridge is not owned and must outlive the module.
  explicit NetInfoModule(CQXNetworkInformationBridge* bridge = nullptr);
  // Stops observing.
  ~NetInfoModule() override;

  static const std::string& GetStaticName();  // "NetInfo"

  virtual void getCurrentConnectivity(Callback resolve, Callback reject);

  // The slots of the bridge's change signals (the new value comes first).
  void OnNetworkStateChanged(CQXNetworkInformationBridge::NetworkType type);
  void OnMobileNetworkTypeChanged(CQXNetworkInformationBridge::MobileNetworkType type);

  static const std::string& ConnectionTypeText(CQXNetworkInformationBridge::NetworkType type);
  static const std::string& EffectiveConnectionTypeText(CQXNetworkInformationBridge::MobileNetworkType type);

 protected:
  void StartObserving() override;
  void StopObserving() override;

 private:
  qx::dyn::Value MakeConnectivity() const;

  CQXNetworkInformationBridge* m_bridge;
  const std::string* m_connectionType;
  const std::string* m_effectiveConnectionType;
  bool m_observing = false;
  // Whether StartObserving started the bridge's listener (and StopObserving may stop it).
  bool m_startedListener = false;
};

}  // namespace qx::react

#pragma once
// The set-top port's network-information bridge: the network type comes from the kernel's
// interface list (the first running interface that is not the loopback and has a link-layer
// address: wireless when it answers the wireless-name request, else wired), the mobile type is
// always unknown, and changes are found by polling once a second while the listener runs.
//
// Threads: main thread (its timer runs on the engine clock).

#include "network/connectivity/QxNetworkInformationBridge.h"
#include "signal/time/QxTimer.h"

class CQXNetworkInformationBridgeLinux : public CQXNetworkInformationBridgeBase {
 public:
  static constexpr uint64_t kPollIntervalMs = 1000;

  CQXNetworkInformationBridgeLinux() = default;
  ~CQXNetworkInformationBridgeLinux() override;

  void StartNetworkStateListener() override;
  void StopNetworkStateListener() override;
  // None without a running non-loopback interface, WiFi or Wired by the first one, Unknown when
  // the interfaces cannot be listed (logged).
  NetworkType DetectNetworkType() override;
  MobileNetworkType DetectMobileNetworkType() override { return MobileNetworkType::Unknown; }

 private:
  void OnPoll();

  CQXTimer m_timer;
};

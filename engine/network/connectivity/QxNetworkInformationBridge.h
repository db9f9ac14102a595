#pragma once
// What network the box has: the kind of interface in use (wired, wireless, none) and the mobile
// generation, kept as the last answers of the platform and announced when they change; and the
// connectivity monitor (QxConnectivity.h), which finds out whether the internet can be reached.
// The platform's bridge (platform/netinfo on the set-top port) answers the questions and watches
// for changes while its listener is started.
//
// Threads: the bridge, its signals' emissions and its timer belong to the main thread; receivers on
// other threads get the change signals queued.

#include <cstdint>
#include <memory>

#include "signal/signal/QxSignal.h"

class CQXConnectivity;

class CQXNetworkInformationBridgeBase : public CQXSignalHandler {
 public:
  enum class NetworkType : int32_t { None = 0, WiFi = 1, Cellular = 2, Wired = 3, Other = 4, Unknown = 5 };
  enum class MobileNetworkType : int32_t { Unknown = 0, G2 = 1, G3 = 2, G4 = 3 };

  // The process-wide bridge, made by the port on first use and deleted by the application's
  // life-cycle delete queue. Main thread only.
  static CQXNetworkInformationBridgeBase* GetInstance();
  // The bridge held now, without making one.
  static CQXNetworkInformationBridgeBase* PeekInstance();

  CQXNetworkInformationBridgeBase();
  ~CQXNetworkInformationBridgeBase() override;
  CQXNetworkInformationBridgeBase(const CQXNetworkInformationBridgeBase&) = delete;
  CQXNetworkInformationBridgeBase& operator=(const CQXNetworkInformationBridgeBase&) = delete;

  // (new type, old type) and (new mobile type, old mobile type).
  CQXSignal<const NetworkType, const NetworkType> NetworkTypeChanged;
  CQXSignal<const MobileNetworkType, const MobileNetworkType> MobileNetworkTypeChanged;

  // Watching the network state; a second start or a stop while stopped does nothing.
  virtual void StartNetworkStateListener() = 0;
  virtual void StopNetworkStateListener() = 0;
  // The last known answers (Unknown before the first refresh).
  virtual NetworkType GetNetworkType() const;
  // Stores a different type and emits NetworkTypeChanged.
  virtual void SetNetworkType(NetworkType type);
  virtual MobileNetworkType GetMobileNetworkType() const;
  // Asks the platform for both types, stores them and emits the change signal of each that changed.
  virtual void RefreshNetworkState();
  virtual CQXConnectivity& GetConnectivity();
  virtual bool IsListening() const;
  // The platform's answers.
  virtual NetworkType DetectNetworkType() = 0;
  virtual MobileNetworkType DetectMobileNetworkType() = 0;

 protected:
  void SetListening(bool listening) { m_listening = listening; }

 private:
  bool m_listening = false;
  NetworkType m_networkType = NetworkType::Unknown;
  MobileNetworkType m_mobileNetworkType = MobileNetworkType::Unknown;
  std::unique_ptr<CQXConnectivity> m_connectivity;
};

using CQXNetworkInformationBridge = CQXNetworkInformationBridgeBase;

// The platform's bridge; defined by the port (platform/netinfo).
std::unique_ptr<CQXNetworkInformationBridgeBase> QxCreateNetworkInformationBridge();

#pragma once
// Finds out whether the internet, and optionally one configured host, can really be reached: each
// check reads the network-information bridge's interface type and sends probe requests through the
// HTTP service, and the outcome is a connectivity level. While monitoring, a check runs at once and
// then every interval; at most one pair of probes runs at a time (a new check cancels the last).
//
// The internet probe passes only when the probe URL answers 204, so a captive portal that answers
// every request with its own page does not count as the internet.
//
// Threads: main thread only; probe results arrive there as the requests' queued signals and the
// timer fires there. No setter takes a lock.

#include <cstdint>
#include <memory>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxUrl.h"
#include "network/http/QxHTTPService.h"
#include "signal/signal/QxSignal.h"
#include "signal/time/QxTimer.h"

class CQXHTTPRequest;
class CQXHTTPResponse;
class CQXNetworkInformationBridgeBase;

class CQXConnectivity : public CQXSignalHandler, public CQXScriptableObject {
 public:
  enum Type : int32_t {
    // No network interface.
    NoInterface = 0,
    // An interface, but the internet probe failed.
    InterfaceOnly = 1,
    // The internet probe passed (and the configured host did not answer, or none is configured).
    Internet = 2,
    // The internet probe and the configured host's probe both passed.
    InternetAndHost = 4,
  };

  static constexpr uint64_t kDefaultCheckIntervalMs = 5000;
  static constexpr uint64_t kDefaultProbeTimeoutMs = 3000;

  // bridge owns this object and outlives it.
  explicit CQXConnectivity(CQXNetworkInformationBridgeBase& bridge);
  // Cancels running probes.
  ~CQXConnectivity() override;
  CQXConnectivity(const CQXConnectivity&) = delete;
  CQXConnectivity& operator=(const CQXConnectivity&) = delete;

  // Emitted when the level changes.
  CQXSignal<Type> ConnectivityChanged;
  // Emitted with the level after a check asked for with RequestCheck.
  CQXSignal<Type> ConnectivityChecked;

  // Checks at once and then every interval; nothing when already monitoring.
  void StartMonitoring();
  // Stops the timer, checking once more when a requested check is unanswered and nothing runs.
  void StopMonitoring();
  // Nothing while probes run; otherwise checks now (restarting the timer when it runs) and
  // answers on ConnectivityChecked.
  void RequestCheck();
  // One check: the bridge's interface type, then the probes.
  void Check();
  void CancelProbes();

  // Probed from the next check on; empty switches the host probe off.
  void SetHostURL(const CQXUrl& url);
  // Passed to the timer without restarting it.
  void SetCheckInterval(uint64_t milliseconds);
  // Both time-outs of the probes made from then on.
  void SetProbeTimeout(uint64_t milliseconds);
  // The internet probe's URL: an endpoint that answers 204 with an empty body.
  void SetProbeURL(const CQXUrl& url);
  const CQXUrl& GetProbeURL() const { return m_probeURL; }

  Type GetType() const { return m_type; }
  bool IsMonitoring() const;
  // Whether a probe runs.
  bool IsChecking() const;

 private:
  // Bits of the done and passed masks.
  enum Bit : uint8_t { InterfaceBit = 1, InternetBit = 2, HostBit = 4 };

  std::shared_ptr<CQXHTTPRequest> Probe(const CQXUrl& url);
  void OnProbeResponse(const std::shared_ptr<CQXHTTPRequest>& request, const std::shared_ptr<CQXHTTPResponse>& response,
                       bool fromCache);
  void OnProbeError(const std::shared_ptr<CQXHTTPRequest>& request, CQXHTTPService::HTTPStatusCode code,
                    const CQXString& message);
  void OnProbeResult(const std::shared_ptr<CQXHTTPRequest>& request, bool passed);
  void Evaluate();

  CQXNetworkInformationBridgeBase& m_bridge;
  CQXTimer m_timer;
  Type m_type = NoInterface;
  CQXUrl m_hostURL;
  CQXUrl m_probeURL;
  uint64_t m_interval = kDefaultCheckIntervalMs;
  uint64_t m_probeTimeout = kDefaultProbeTimeoutMs;
  bool m_checkRequested = false;
  uint8_t m_done = 0;
  uint8_t m_passed = 0;
  std::shared_ptr<CQXHTTPRequest> m_internetProbe;
  std::shared_ptr<CQXHTTPRequest> m_hostProbe;
};

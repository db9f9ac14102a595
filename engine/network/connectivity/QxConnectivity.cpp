/*
 * Judges reachability by combining three results into two bit masks, one for what is finished and
 * one for what passed. Check resets both masks, settles the interface bit itself and sends one or
 * two probe requests. Their signals come back through OnProbeResponse or OnProbeError into
 * OnProbeResult, which sets the probe's bit and calls Evaluate. Evaluate stays silent until all
 * three bits are done, then derives the level and emits the signals.
 */
#include "network/connectivity/QxConnectivity.h"

#include <limits>

#include "network/connectivity/QxNetworkInformationBridge.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxHTTPServicePriv.h"

namespace {

constexpr const char* kDefaultProbeURL = "http://connectivitycheck.gstatic.com/generate_204";

// Caps instead of narrowing: 3000 stays 3000, while 3000000000 becomes 2147483647 and not a
// negative time-out.
int32_t Milliseconds(uint64_t value) {
  return value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                            : static_cast<int32_t>(value);
}

}  // namespace

CQXConnectivity::CQXConnectivity(CQXNetworkInformationBridgeBase& bridge)
    : m_bridge(bridge), m_probeURL(CQXString(kDefaultProbeURL)) {}

CQXConnectivity::~CQXConnectivity() {
  DisconnectAll();
  CancelProbes();
}

void CQXConnectivity::StartMonitoring() {
  if (IsMonitoring()) {
    return;
  }
  m_timer.TimedOut.Connect(*this, &CQXConnectivity::Check);
  m_timer.SetSingleShot(false);
  m_timer.SetInterval(m_interval);
  m_timer.Start(m_interval);
  Check();
}

void CQXConnectivity::StopMonitoring() {
  if (!IsMonitoring()) {
    return;
  }
  // CancelProbes can leave a requested check in this state: the flag is still set, but no probe is
  // left to answer it.
  if (m_checkRequested && !IsChecking()) {
    Check();
  }
  m_timer.Stop();
}

void CQXConnectivity::RequestCheck() {
  if (IsChecking()) {
    return;
  }
  // Set before Check, because a refused probe can bring the flow to Evaluate inside that call, and
  // Evaluate reads the flag.
  m_checkRequested = true;
  if (IsMonitoring()) {
    m_timer.Start(m_interval);
  }
  Check();
}

void CQXConnectivity::Check() {
  CancelProbes();
  m_done = 0;
  m_passed = 0;

  m_bridge.RefreshNetworkState();
  if (m_bridge.GetNetworkType() != CQXNetworkInformationBridgeBase::NetworkType::None) {
    m_passed |= InterfaceBit;
  }
  m_done |= InterfaceBit;

  m_internetProbe = Probe(m_probeURL);
  if (!m_hostURL.IsEmpty()) {
    m_hostProbe = Probe(m_hostURL);
  } else {
    // With no host to ask, the bit counts as done but not passed, so Evaluate can finish and the
    // level cannot exceed Internet.
    m_done |= HostBit;
  }
  // OnProbeResult resets the members while this loop runs; the copies keep the requests alive and
  // the references to them valid.
  const std::shared_ptr<CQXHTTPRequest> internet = m_internetProbe;
  const std::shared_ptr<CQXHTTPRequest> host = m_hostProbe;
  for (const std::shared_ptr<CQXHTTPRequest>& probe : {internet, host}) {
    // A probe the service refuses has failed; one answered at once (the test layer) is already
    // dropped.
    if (probe && !CQXHTTPService::GetPrivate()->Enqueue(probe)) {
      OnProbeResult(probe, false);
    }
  }
  Evaluate();
}

void CQXConnectivity::CancelProbes() {
  for (std::shared_ptr<CQXHTTPRequest>* probe : {&m_internetProbe, &m_hostProbe}) {
    if (!*probe) {
      continue;
    }
    const std::shared_ptr<CQXHTTPRequest> running = std::move(*probe);
    probe->reset();
    // Disconnected before the cancel, so that a cancelled probe is not counted as a failed one.
    running->ResponseReceived.Disconnect(*this, &CQXConnectivity::OnProbeResponse);
    running->ErrorOccurred.Disconnect(*this, &CQXConnectivity::OnProbeError);
    CQXHTTPService::GetInstance()->CancelRequest(running);
  }
}

void CQXConnectivity::SetHostURL(const CQXUrl& url) { m_hostURL = url; }

void CQXConnectivity::SetCheckInterval(uint64_t milliseconds) {
  m_interval = milliseconds;
  m_timer.SetInterval(milliseconds);
}

void CQXConnectivity::SetProbeTimeout(uint64_t milliseconds) { m_probeTimeout = milliseconds; }

void CQXConnectivity::SetProbeURL(const CQXUrl& url) { m_probeURL = url; }

bool CQXConnectivity::IsMonitoring() const { return m_timer.IsRunning() != 0; }

bool CQXConnectivity::IsChecking() const { return m_internetProbe != nullptr || m_hostProbe != nullptr; }

// Only prepares the request. Check stores it in its member before queueing it, since OnProbeResult
// recognises a probe by its pointer.
std::shared_ptr<CQXHTTPRequest> CQXConnectivity::Probe(const CQXUrl& url) {
  auto probe = std::make_shared<CQXHTTPRequest>(url, CQXHTTPRequest::GET);
  probe->SetTimeout(Milliseconds(m_probeTimeout));
  probe->SetConnectionTimeout(Milliseconds(m_probeTimeout));
  probe->SetHighPriority(true);
  probe->ResponseReceived.Connect(*this, &CQXConnectivity::OnProbeResponse);
  probe->ErrorOccurred.Connect(*this, &CQXConnectivity::OnProbeError);
  return probe;
}

void CQXConnectivity::OnProbeResponse(const std::shared_ptr<CQXHTTPRequest>& request,
                                      const std::shared_ptr<CQXHTTPResponse>& response, bool) {
  // A portal answers the probe with a page of its own: only the endpoint's 204 is the internet.
  const bool passed = request != m_internetProbe || (response && response->GetStatusCode() == 204);
  OnProbeResult(request, passed);
}

void CQXConnectivity::OnProbeError(const std::shared_ptr<CQXHTTPRequest>& request, CQXHTTPService::HTTPStatusCode code,
                                   const CQXString&) {
  OnProbeResult(request, code == 204);
}

void CQXConnectivity::OnProbeResult(const std::shared_ptr<CQXHTTPRequest>& request, bool passed) {
  uint8_t bit = 0;
  if (request && request == m_internetProbe) {
    bit = InternetBit;
    m_internetProbe.reset();
  } else if (request && request == m_hostProbe) {
    bit = HostBit;
    m_hostProbe.reset();
  } else {
    // A result of a replaced or already answered probe matches neither member and must not touch
    // the current masks.
    return;
  }
  request->ResponseReceived.Disconnect(*this, &CQXConnectivity::OnProbeResponse);
  request->ErrorOccurred.Disconnect(*this, &CQXConnectivity::OnProbeError);
  m_done |= bit;
  if (passed) {
    m_passed |= bit;
  }
  Evaluate();
}

void CQXConnectivity::Evaluate() {
  // With the interface up and no host set, Check leaves done at 1|4 = 5; the internet probe makes
  // it 7. If that probe passed, passed is 1|2 = 3, which gives Internet.
  if (m_done != (InterfaceBit | InternetBit | HostBit)) {
    return;
  }
  Type level = Internet;
  if ((m_passed & InterfaceBit) == 0) {
    level = NoInterface;
  } else if ((m_passed & InternetBit) == 0) {
    // Tested before the host bit: a host that answers while the internet probe fails (passed 5)
    // still gives InterfaceOnly.
    level = InterfaceOnly;
  } else if ((m_passed & HostBit) != 0) {
    level = InternetAndHost;
  }
  if (level != m_type) {
    m_type = level;
    ConnectivityChanged.Emit(level);
  }
  if (m_checkRequested) {
    // Cleared before emitting, so that a receiver calling RequestCheck from its handler does not
    // lose the new request.
    m_checkRequested = false;
    ConnectivityChecked.Emit(level);
  }
}

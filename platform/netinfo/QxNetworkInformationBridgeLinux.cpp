/*
 * Classifies the current connection by asking the kernel afresh on each call; no result is cached
 * here. Starting the listener connects a repeating timer whose ticks have the base class refresh
 * its state, and stopping undoes both steps. The base class's listening flag pairs the two calls,
 * so a repeated start or stop does nothing.
 */
#include "netinfo/QxNetworkInformationBridgeLinux.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "foundation/diagnostics/QxLog.h"

namespace {

// The wireless extensions' request for the protocol name (linux/wireless.h, which cannot be
// included beside net/if.h): the interface name, then room for the answer, 32 bytes in all.
constexpr unsigned long kWirelessNameRequest = 0x8B01;
// The kernel writes its answer into the request buffer itself, so a smaller buffer would be
// overrun.
constexpr size_t kWirelessRequestSize = 32;

}  // namespace

std::unique_ptr<CQXNetworkInformationBridgeBase> QxCreateNetworkInformationBridge() {
  return std::make_unique<CQXNetworkInformationBridgeLinux>();
}

CQXNetworkInformationBridgeLinux::~CQXNetworkInformationBridgeLinux() { DisconnectAll(); }

void CQXNetworkInformationBridgeLinux::StartNetworkStateListener() {
  if (IsListening()) {
    return;
  }
  SetListening(true);
  m_timer.TimedOut.Connect(*this, &CQXNetworkInformationBridgeLinux::OnPoll);
  m_timer.SetSingleShot(false);
  m_timer.Start(kPollIntervalMs);
}

void CQXNetworkInformationBridgeLinux::StopNetworkStateListener() {
  if (!IsListening()) {
    return;
  }
  SetListening(false);
  m_timer.Stop();
  m_timer.TimedOut.DisconnectAll();
}

void CQXNetworkInformationBridgeLinux::OnPoll() { RefreshNetworkState(); }

CQXNetworkInformationBridgeBase::NetworkType CQXNetworkInformationBridgeLinux::DetectNetworkType() {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) {
    QX_LOG("CQXNetworkInformationBridge", CQXLogSeverity::Error, "Error getting current Linux network state.");
    return NetworkType::Unknown;
  }
  const ifaddrs* found = nullptr;
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // An AF_PACKET entry does not depend on an IP address, so a running interface still waiting
    // for one counts too. ifa_addr can be null and is tested before its family is read.
    if ((entry->ifa_flags & IFF_RUNNING) != 0 && (entry->ifa_flags & IFF_LOOPBACK) == 0 && entry->ifa_addr != nullptr &&
        entry->ifa_addr->sa_family == AF_PACKET) {
      found = entry;
      break;
    }
  }
  NetworkType type = NetworkType::None;
  if (found != nullptr) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) {
      // An interface is known to be running even when no socket can be had to question it, so the
      // answer is not None.
      type = NetworkType::Wired;
    } else {
      char request[kWirelessRequestSize] = {};
      // At most 15 characters go into the zeroed buffer, which keeps the name terminated.
      std::strncpy(request, found->ifa_name, IFNAMSIZ - 1);
      type = ::ioctl(probe, kWirelessNameRequest, request) == 0 ? NetworkType::WiFi : NetworkType::Wired;
      ::close(probe);
    }
  }
  ::freeifaddrs(interfaces);
  return type;
}

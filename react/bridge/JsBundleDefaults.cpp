/*
 * Keeps one host and port together with the two URLs built from them, and checks a new address
 * whole before storing any of it. Setting an address rebuilds both URLs at once, so the URL
 * getters only hand out references to what is stored. A remote loader copies its URL when it is
 * made, so an address set later does not reach it.
 */
#include "bridge/JsBundleDefaults.h"

#include <string_view>

namespace qx::react {

namespace {

struct JsBundleDefaultUrls {
  std::string host = kDefaultDevServerHost;
  int32_t port = kDefaultDevServerPort;
  CQXUrl base;
  CQXUrl remoteBundle;

  JsBundleDefaultUrls() { Rebuild(); }

  void Rebuild() {
    const std::string baseText = "http://" + host + ":" + std::to_string(port);
    base = CQXUrl(CQXString(baseText));
    remoteBundle = CQXUrl(CQXString(baseText + "/index.qorvex.bundle" + kDevelopmentQuery));
  }
};

JsBundleDefaultUrls& DefaultBundleUrls() {
  static JsBundleDefaultUrls urls;
  return urls;
}

bool IsDevServerHostName(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool ParseDevServerPort(std::string_view text, int32_t& port) {
  // Five digits at most keep value within 99999, so it cannot overflow; "70000" then fails the
  // range test. port is written only on success.
  if (text.empty() || text.size() > 5) return false;
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

bool SetDefaultDevServerAddress(const std::string& address) {
  const size_t colon = address.find(':');
  const std::string_view host = std::string_view(address).substr(0, colon);
  int32_t port = kDefaultDevServerPort;
  // Without a colon the whole text is the host and the port goes back to 8081, whatever was set
  // before; "host:" is refused for its empty port.
  if (!IsDevServerHostName(host) ||
      (colon != std::string::npos && !ParseDevServerPort(std::string_view(address).substr(colon + 1), port))) {
    return false;
  }
  JsBundleDefaultUrls& urls = DefaultBundleUrls();
  urls.host = host;
  urls.port = port;
  urls.Rebuild();
  return true;
}

std::string GetDefaultDevServerAddress() {
  const JsBundleDefaultUrls& urls = DefaultBundleUrls();
  return urls.host + ":" + std::to_string(urls.port);
}

const CQXUrl& GetDefaultDevServerBase() { return DefaultBundleUrls().base; }

const CQXUrl& GetDefaultRemoteBundleUrl() { return DefaultBundleUrls().remoteBundle; }

}  // namespace qx::react

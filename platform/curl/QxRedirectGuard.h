#pragma once
// Keeps a transfer that follows redirects from being led onto this machine: once a hop of the
// transfer has been at an address that is not loopback, a redirected hop to a loopback, link-local
// or unspecified address is refused. The address judged is the one libcurl connects to (a name
// that resolves to 127.0.0.1 is judged as 127.0.0.1), at two points: the open-socket callback,
// before a connection exists, so that nothing reaches a refused address; and the pre-request
// callback, before a byte of each request is sent, which is the only one a hop on a connection
// libcurl reuses passes through (the first hop among them: a transfer whose first hop reused a
// connection to a server elsewhere is known to have been elsewhere only there). The URL the
// application gave, and redirects among loopback hosts, are never refused.
//
// Threads: the HTTP worker's; the callbacks run inside its calls into libcurl.

#include <curl/curl.h>

#include <string>

#include "foundation/string/QxString.h"

struct CQXCurlLibrary;

class CQXRedirectGuard {
 public:
  CQXRedirectGuard(const CQXCurlLibrary& curl, CURL* easy) : m_curl(curl), m_easy(easy) {}
  CQXRedirectGuard(const CQXRedirectGuard&) = delete;
  CQXRedirectGuard& operator=(const CQXRedirectGuard&) = delete;

  // Installs both callbacks on the easy handle, with this guard as their data: the guard must live
  // as long as the handle. libcurl's code of an option it refused.
  CURLcode Install();
  // Why the transfer was stopped: "a redirect from <host> to a local address is refused"; empty
  // while nothing was refused.
  const CQXString& GetRefusal() const { return m_refusal; }

 private:
  // False, with the refusal, when the hop now under way may not go to an address of that reach.
  template <typename Address>
  bool Admit(const Address& address);

  static curl_socket_t OpenSocket(void* guard, curlsocktype purpose, curl_sockaddr* address);
  static int BeforeRequest(void* guard, char* peerAddress, char* localAddress, int peerPort, int localPort);

  const CQXCurlLibrary& m_curl;
  CURL* const m_easy;
  // The host of the latest hop that was not at a loopback address; empty while every hop was.
  std::string m_remoteHost;
  CQXString m_refusal;
};

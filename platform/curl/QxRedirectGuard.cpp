/*
 * Hands libcurl two static callbacks, both of which come back to this object through their data
 * pointer and ask Admit about the peer address. A new connection is judged twice, at socket
 * creation and again before its request; a reused one only the second time. m_remoteHost carries
 * what was learned of earlier hops from call to call.
 */
#include "curl/QxRedirectGuard.h"

#include <sys/socket.h>

#include "curl/QxCurlLibrary.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxUrl.h"
#include "network/QxAddressReach.h"

CURLcode CQXRedirectGuard::Install() {
  CURLcode result = m_curl.easySetopt(m_easy, CURLOPT_OPENSOCKETFUNCTION, &CQXRedirectGuard::OpenSocket);
  if (result == CURLE_OK) result = m_curl.easySetopt(m_easy, CURLOPT_OPENSOCKETDATA, this);
  if (result == CURLE_OK) result = m_curl.easySetopt(m_easy, CURLOPT_PREREQFUNCTION, &CQXRedirectGuard::BeforeRequest);
  if (result == CURLE_OK) result = m_curl.easySetopt(m_easy, CURLOPT_PREREQDATA, this);
  return result;
}

// A template because OpenSocket has a sockaddr and BeforeRequest has the address as text.
template <typename Address>
bool CQXRedirectGuard::Admit(const Address& address) {
  const EQXAddressReach reach = QxGetAddressReach(address);
  long redirects = 0;
  if (m_curl.easyGetinfo(m_easy, CURLINFO_REDIRECT_COUNT, &redirects) != CURLE_OK) {
    redirects = 0;
  }
  if (reach != EQXAddressReach::Elsewhere && redirects > 0 && !m_remoteHost.empty()) {
    m_refusal = CQXString("a redirect from " + m_remoteHost + " to a local address is refused");
    // Said here too, for requesters that hear only that their download failed (images).
    QX_LOG("CQXHTTPService", CQXLogSeverity::Warning, "%s", m_refusal.GetCString());
    return false;
  }
  if (reach != EQXAddressReach::Loopback) {
    // libcurl has already made the hop's URL the effective one.
    char* url = nullptr;
    if (m_curl.easyGetinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
      m_remoteHost = CQXUrl(CQXString(url)).GetHost().GetStdString();
    }
    // An empty host would read above as never having left loopback.
    if (m_remoteHost.empty()) m_remoteHost = "a host elsewhere";
  }
  return true;
}

curl_socket_t CQXRedirectGuard::OpenSocket(void* guard, curlsocktype, curl_sockaddr* address) {
  if (!static_cast<CQXRedirectGuard*>(guard)->Admit(reinterpret_cast<const sockaddr*>(&address->addr))) {
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

int CQXRedirectGuard::BeforeRequest(void* guard, char* peerAddress, char*, int, int) {
  return static_cast<CQXRedirectGuard*>(guard)->Admit(static_cast<const char*>(peerAddress)) ? CURL_PREREQFUNC_OK
                                                                                             : CURL_PREREQFUNC_ABORT;
}

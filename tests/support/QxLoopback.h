#pragma once
// Loopback sockets made without the code under test, for the tests of the code that connects: a
// listener that never speaks and a free port.

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace qxtest {

// A listening descriptor on an ephemeral loopback port that never speaks: the kernel completes the
// connections made to it.
class SilentListener {
 public:
  SilentListener() {
    m_descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(m_descriptor, reinterpret_cast<sockaddr*>(&address), length) != 0)
      throw std::system_error(errno, std::generic_category(), "bind");
    ::listen(m_descriptor, 4);
    ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(m_descriptor); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  uint16_t Port() const { return m_port; }
  int Descriptor() const { return m_descriptor; }
  // Everything the next client sent before it closed.
  std::string ReadFromNextClient() {
    const int peer = ::accept(m_descriptor, nullptr, nullptr);
    std::string bytes;
    char buffer[1024];
    ssize_t count = 0;
    while ((count = ::recv(peer, buffer, sizeof(buffer), 0)) > 0) bytes.append(buffer, static_cast<size_t>(count));
    ::close(peer);
    return bytes;
  }

 private:
  int m_descriptor = -1;
  uint16_t m_port = 0;
};

// A loopback port nothing listens on: bound and released at once.
inline uint16_t FreePort() { return SilentListener().Port(); }

}  // namespace qxtest

#include "socket/QxTCPSocketPriv_Default.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kTCPSocketPrivDefaultTag = "CQXTCPSocketPriv_Base";
constexpr const char* kDefaultTag = "CQXTCPSocketPriv_Default";

int ResolveWithGetAddrInfo(const char* host, in_addr* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* results = nullptr;
  const int error = ::getaddrinfo(host, nullptr, &hints, &results);
  if (error == 0) {
    *address = reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr;
  }
  if (results != nullptr) {
    ::freeaddrinfo(results);
  }
  return error;
}

std::atomic<QxTCPHostResolver> g_resolver{nullptr};

bool IsWouldBlockError(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

void QxSetTCPHostResolver(QxTCPHostResolver resolver) { g_resolver.store(resolver); }

CQXTCPSocketPriv_Default::CQXTCPSocketPriv_Default(const CQXString& host, uint16_t port)
    : m_descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_host(host), m_port(port) {
  if (m_descriptor.load() < 0) {
    m_descriptor.store(-1);
    ReportError("::socket()");
  }
}

CQXTCPSocketPriv_Default::CQXTCPSocketPriv_Default(int32_t descriptor, const CQXString& host, uint16_t port)
    : m_descriptor(descriptor), m_host(host), m_port(port), m_connected(descriptor >= 0) {}

CQXTCPSocketPriv_Default::~CQXTCPSocketPriv_Default() {
  // A socket that never connected still owns its descriptor.
  if (m_descriptor.load() >= 0) {
    Disconnect();
  }
}

void CQXTCPSocketPriv_Default::ReportError(const char* operation) const {
  const int error = errno;
  if (!m_blocking && IsWouldBlockError(error)) {
    return;
  }
  QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "%s operation did not complete due to the following: %s",
         operation, std::strerror(error));
}

bool CQXTCPSocketPriv_Default::Connect() {
  const int32_t descriptor = m_descriptor.load();
  if (m_connected || m_bound) {
    QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Socket %d already connected", descriptor);
    return false;
  }
  if (descriptor < 0 || m_interrupted.load() || !ApplyReceiveTimeout()) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_port);
  if (::inet_pton(AF_INET, m_host.GetCString(), &address.sin_addr) != 1) {
    const QxTCPHostResolver resolver = g_resolver.load();
    const int error = resolver != nullptr ? resolver(m_host.GetCString(), &address.sin_addr)
                                          : ResolveWithGetAddrInfo(m_host.GetCString(), &address.sin_addr);
    if (error != 0) {
      QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Error, "Failed to convert host name <%s> to address. Error: %s.",
             m_host.GetCString(), ::gai_strerror(error));
      return false;
    }
  }
  // The name resolution cannot be interrupted, so an interrupt that came meanwhile is honoured here.
  if (m_interrupted.load()) {
    return false;
  }
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ReportError("::connect()");
    return false;
  }
  m_connected = true;
  // An interrupt that came after the check above found nothing to shut down yet, and the connect
  // went ahead.
  if (m_interrupted.load()) {
    Disconnect();
    return false;
  }
  QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Connected on host: %s & port: %d, socket: %d",
         m_host.GetCString(), static_cast<int>(m_port), descriptor);
  return true;
}

bool CQXTCPSocketPriv_Default::Disconnect() {
  std::lock_guard<std::mutex> lock(m_descriptorMutex);
  // Taken out at once, so that of two threads disconnecting only one closes the descriptor.
  const int32_t descriptor = m_descriptor.exchange(-1);
  QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Disconnecting socket: %d", descriptor);
  bool result = true;
  if (descriptor >= 0 && (m_connected || m_bound)) {
    result = Close(descriptor);
  } else if (descriptor >= 0) {
    // A descriptor that never connected or bound is closed too, so that it is not leaked.
    ::close(descriptor);
  }
  m_connected = false;
  m_bound = false;
  return result;
}

IQXSocket::Status CQXTCPSocketPriv_Default::Send(const void* data, uint32_t size, uint32_t* sent) {
  if (sent != nullptr) {
    *sent = 0;
  }
  // MSG_NOSIGNAL: a peer that has gone answers EPIPE instead of killing the process.
  const ssize_t count = ::send(m_descriptor.load(), data, size, MSG_NOSIGNAL);
  if (count < 0) {
    if (IsWouldBlockError(errno)) {
      return IQXSocket::WouldBlock;
    }
    ReportError("::send()");
    return IQXSocket::Error;
  }
  m_bytesSent += static_cast<uint64_t>(count);
  if (sent != nullptr) {
    *sent = static_cast<uint32_t>(count);
  }
  return IQXSocket::Success;
}

IQXSocket::Status CQXTCPSocketPriv_Default::Receive(void* buffer, uint32_t capacity, uint32_t* received,
                                                    bool reportErrors, int16_t timeoutMs) {
  if (received != nullptr) {
    *received = 0;
  }
  const int32_t descriptor = m_descriptor.load();
  if (timeoutMs >= 0) {
    pollfd input{descriptor, POLLIN, 0};
    const int ready = ::poll(&input, 1, timeoutMs);
    if (ready < 0) {
      ReportError("::recv()");
      Disconnect();
      return IQXSocket::Error;
    }
    if (ready == 0) {
      Disconnect();
      return IQXSocket::Error;
    }
  }
  const ssize_t count = ::recv(descriptor, buffer, capacity, 0);
  if (count > 0) {
    m_bytesReceived += static_cast<uint64_t>(count);
    if (received != nullptr) {
      *received = static_cast<uint32_t>(count);
    }
    return IQXSocket::Success;
  }
  if (count == 0) {
    QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug,
           "Received %d byte(s) on socket: %d, Terminating Connection.", 0, descriptor);
    Disconnect();
    return IQXSocket::Closed;
  }
  if (!reportErrors || IsWouldBlockError(errno)) {
    return IQXSocket::WouldBlock;
  }
  ReportError("::recv()");
  Disconnect();
  return IQXSocket::Error;
}

bool CQXTCPSocketPriv_Default::SetOption(int32_t level, int32_t name, const void* value, uint32_t length) {
  const int32_t descriptor = m_descriptor.load();
  QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Setting options on socket: %d with level: %d, name: %d",
         descriptor, level, name);
  if (::setsockopt(descriptor, level, name, value, length) < 0) {
    ReportError("::setsockopt()");
    return false;
  }
  return true;
}

bool CQXTCPSocketPriv_Default::ApplyReceiveTimeout() {
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(m_timeoutMs / 1000);
  return SetOption(SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

bool CQXTCPSocketPriv_Default::SetBlocking(bool enabled) {
  const bool result = ApplyBlockingMode(enabled);
  if (result) {
    m_blocking = enabled;
  }
  return result;
}

bool CQXTCPSocketPriv_Default::ApplyBlockingMode(bool enabled) {
  const int32_t descriptor = m_descriptor.load();
  QX_LOG(kDefaultTag, CQXLogSeverity::Debug,
         enabled ? "Setting blocking enabled on socket: %d" : "Setting blocking disabled on socket: %d", descriptor);
  if (descriptor < 0) {
    return false;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0) {
    return false;
  }
  return ::fcntl(descriptor, F_SETFL, enabled ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

bool CQXTCPSocketPriv_Default::WaitForInput(int32_t timeoutMs) {
  if (!m_connected) {
    return false;
  }
  pollfd input{m_descriptor.load(), POLLIN, 0};
  // The end of the connection (hang-up, error) counts as input: the next receive reports it.
  return ::poll(&input, 1, timeoutMs) > 0;
}

void CQXTCPSocketPriv_Default::Interrupt() {
  m_interrupted.store(true);
  std::lock_guard<std::mutex> lock(m_descriptorMutex);
  const int32_t descriptor = m_descriptor.load();
  // Aborts a connect in progress and wakes a poll or a receive; the owner's thread closes.
  if (descriptor >= 0) {
    ::shutdown(descriptor, SHUT_RDWR);
  }
}

bool CQXTCPSocketPriv_Default::Bind() {
  const int32_t descriptor = m_descriptor.load();
  if (m_connected || m_bound) {
    QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Socket: %d is already bound.", descriptor);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_port);
  if (::inet_pton(AF_INET, m_host.GetCString(), &address.sin_addr) < 1) {
    errno = EINVAL;
    ReportError("::inet_pton()");
    return false;
  }
  if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ReportError("::bind()");
    return false;
  }
  m_bound = true;
  QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Socket: %d bound", descriptor);
  return true;
}

bool CQXTCPSocketPriv_Default::Listen(int32_t backlog) {
  const int32_t descriptor = m_descriptor.load();
  if (::listen(descriptor, backlog) != 0) {
    ReportError("::listen()");
    return false;
  }
  QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Listening on socket: %d", descriptor);
  return true;
}

std::unique_ptr<CQXTCPSocket> CQXTCPSocketPriv_Default::Accept(bool reportErrors) {
  sockaddr_in peer{};
  socklen_t length = sizeof(peer);
  const int32_t listening = m_descriptor.load();
  const int descriptor = ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (descriptor < 0) {
    if (reportErrors) {
      ReportError("::accept()");
    }
    return nullptr;
  }
  QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Accepted on socket: %d", listening);
  char text[49] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
  return CQXTCPSocket::CreateForAccepted(descriptor, CQXString(text), ntohs(peer.sin_port));
}

bool CQXTCPSocketPriv_Default::Close(int32_t descriptor) {
  // The shutdown also wakes a thread blocked in accept or poll on the descriptor; closing alone
  // would not.
  if (::shutdown(descriptor, SHUT_RDWR) != 0) {
    ReportError("::shutdownsocket()");
  }
  if (::close(descriptor) != 0) {
    ReportError("::closesocket()");
    return false;
  }
  QX_LOG(kDefaultTag, CQXLogSeverity::Debug, "Socket: %d closed", descriptor);
  m_connected = false;
  m_bound = false;
  return true;
}

std::unique_ptr<CQXTCPSocketPriv> QxCreateTCPSocketPriv(const CQXString& host, uint16_t port) {
  return std::make_unique<CQXTCPSocketPriv_Default>(host, port);
}

std::unique_ptr<CQXTCPSocketPriv> QxCreateTCPSocketPrivForDescriptor(int32_t descriptor, const CQXString& host,
                                                                     uint16_t port) {
  return std::make_unique<CQXTCPSocketPriv_Default>(descriptor, host, port);
}

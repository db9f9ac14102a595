/*
 * Runs IPv4 stream sockets over BSD calls, for clients and for listeners. A client goes through
 * Connect to Send and Receive; a listener goes through Bind and Listen to Accept, which wraps the
 * new connection as a socket of its own. Calls that work on the descriptor borrow it through a
 * Use, and Disconnect leaves the close to the last Use when one is alive. The m_connected and
 * m_bound flags keep a socket to one of the two roles.
 */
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
#include <utility>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kTCPSocketPrivDefaultTag = "CQXTCPSocketPriv_Base";
constexpr const char* kDefaultTag = "CQXTCPSocketPriv_Default";

// Asks for IPv4 only, so the first result can be read as a sockaddr_in; further results are
// ignored. On failure the address is left untouched and the getaddrinfo code is returned for
// gai_strerror.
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

// Null selects ResolveWithGetAddrInfo. Connect loads the pointer once, so its null test and its
// call see the same function even if another thread replaces it.
std::atomic<QxTCPHostResolver> g_resolver{nullptr};

bool IsWouldBlockError(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

void QxSetTCPHostResolver(QxTCPHostResolver resolver) { g_resolver.store(resolver); }

CQXTCPSocketPriv_Default::CQXTCPSocketPriv_Default(const CQXString& host, uint16_t port)
    : m_descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_host(host), m_port(port) {
  if (m_descriptor < 0) {
    m_descriptor = -1;
    ReportError("::socket()");
  }
}

CQXTCPSocketPriv_Default::CQXTCPSocketPriv_Default(int32_t descriptor, const CQXString& host, uint16_t port)
    : m_descriptor(descriptor), m_host(host), m_port(port), m_connected(descriptor >= 0) {}

CQXTCPSocketPriv_Default::~CQXTCPSocketPriv_Default() {
  // A socket that never connected still owns its descriptor.
  if (GetDescriptor() >= 0) {
    Disconnect();
  }
}

// Reads the descriptor and counts the user under one lock, so Disconnect either sees this user and
// postpones the close, or has already left -1 here. Uses may nest: when Connect calls SetOption
// the count goes to 2 and back. The mutex is not recursive, so it must not be held here.
CQXTCPSocketPriv_Default::Use::Use(CQXTCPSocketPriv_Default& socket) : m_socket(socket) {
  std::lock_guard<std::mutex> lock(m_socket.m_descriptorMutex);
  m_descriptor = m_socket.m_descriptor;
  if (m_descriptor >= 0) {
    ++m_socket.m_users;
  }
}

CQXTCPSocketPriv_Default::Use::~Use() {
  if (m_descriptor < 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_socket.m_descriptorMutex);
  // With descriptor 7 and one receive under way, Disconnect leaves m_closeWhenUnused at 7; this
  // decrement takes m_users from 1 to 0 and closes 7. The exchange puts -1 back, so it is closed
  // once.
  if (--m_socket.m_users == 0 && m_socket.m_closeWhenUnused >= 0) {
    m_socket.Close(std::exchange(m_socket.m_closeWhenUnused, -1));
  }
}

int32_t CQXTCPSocketPriv_Default::GetDescriptor() const {
  std::lock_guard<std::mutex> lock(m_descriptorMutex);
  return m_descriptor;
}

void CQXTCPSocketPriv_Default::ReportError(const char* operation) const {
  // Saved first, since later calls may change errno. No lock is taken here, because Disconnect and
  // Close report errors with m_descriptorMutex held.
  const int error = errno;
  if (!m_blocking && IsWouldBlockError(error)) {
    return;
  }
  QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "%s operation did not complete due to the following: %s",
         operation, std::strerror(error));
}

// Fails at once on a connected, bound, closed or interrupted socket. m_interrupted is never
// cleared, so an interrupted socket cannot connect later. When ConnectWithin fails, the descriptor
// stays with the object until Disconnect or destruction.
bool CQXTCPSocketPriv_Default::Connect() {
  const Use use(*this);
  const int32_t descriptor = use.Descriptor();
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
  // A dotted IPv4 address is used directly; only text that inet_pton rejects goes to the resolver.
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
  if (!ConnectWithin(descriptor, address)) {
    ReportError("::connect()");
    return false;
  }
  m_connected = true;
  // An interrupt that came after the check above found nothing to shut down yet, and the connect
  // went ahead.
  if (m_interrupted.load()) {
    // The Use above is still alive, so this only shuts the connection down; the close waits until
    // Connect returns.
    Disconnect();
    return false;
  }
  QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Connected on host: %s & port: %d, socket: %d",
         m_host.GetCString(), static_cast<int>(m_port), descriptor);
  return true;
}

bool CQXTCPSocketPriv_Default::ConnectWithin(int32_t descriptor, const sockaddr_in& address) {
  const uint32_t timeoutMs = m_connectTimeoutMs;
  const int flags = ::fcntl(descriptor, F_GETFL);
  // A time-out of 0 sets no limit of its own, and a socket already switched to non-blocking keeps
  // its mode; both get a single plain connect.
  if (timeoutMs == 0 || flags < 0 || (flags & O_NONBLOCK) != 0) {
    return ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  // Non-blocking for the length of the connect, so that the wait for the peer has an end.
  if (::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
    return false;
  }
  bool connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  int error = connected ? 0 : errno;
  if (error == EINPROGRESS) {
    // Interrupt's shutdown ends the wait too: the connect then fails.
    pollfd output{descriptor, POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&output, 1, static_cast<int>(timeoutMs));
    } while (ready < 0 && errno == EINTR);
    // POLLOUT only says that the attempt has ended. SO_ERROR tells how: it overwrites EINPROGRESS
    // with 0 on success, or with a code such as ECONNREFUSED.
    socklen_t length = sizeof(error);
    if (ready == 0) {
      error = ETIMEDOUT;
    } else if (ready < 0) {
      error = errno;
    } else if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      error = errno;
    }
    connected = error == 0;
  }
  ::fcntl(descriptor, F_SETFL, flags);
  // Restoring the flags may have changed errno, so the result of the connect is put back for
  // ReportError.
  errno = error;
  return connected;
}

bool CQXTCPSocketPriv_Default::Disconnect() {
  std::lock_guard<std::mutex> lock(m_descriptorMutex);
  // Taken out at once, so that of two threads disconnecting only one closes the descriptor, and a
  // call that comes later finds none.
  const int32_t descriptor = std::exchange(m_descriptor, -1);
  QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Disconnecting socket: %d", descriptor);
  // Read before the flags are cleared: it decides whether a failed shutdown is logged and whether
  // Close or a bare close ends the descriptor.
  const bool open = m_connected || m_bound;
  m_connected = false;
  m_bound = false;
  if (descriptor < 0) {
    return true;
  }
  if (m_users > 0) {
    // A call under way holds the descriptor: the shutdown ends it (a blocked accept, poll, receive
    // or send wakes; a connect fails), and the last call to let go closes it.
    if (::shutdown(descriptor, SHUT_RDWR) != 0 && open) {
      ReportError("::shutdownsocket()");
    }
    m_closeWhenUnused = descriptor;
    return true;
  }
  if (open) {
    return Close(descriptor);
  }
  // A descriptor that never connected or bound is closed too, so that it is not leaked.
  ::close(descriptor);
  return true;
}

// Makes one send call, which may take only part of the data: if 600 of 1000 bytes are accepted,
// *sent is 600 and the other 400 are not retried here. Unlike in Receive, an error does not
// disconnect.
IQXSocket::Status CQXTCPSocketPriv_Default::Send(const void* data, uint32_t size, uint32_t* sent) {
  if (sent != nullptr) {
    *sent = 0;
  }
  const Use use(*this);
  // MSG_NOSIGNAL: a peer that has gone answers EPIPE instead of killing the process.
  const ssize_t count = ::send(use.Descriptor(), data, size, MSG_NOSIGNAL);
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

// A negative timeoutMs skips the poll and leaves the waiting to recv; 0 polls without waiting. The
// paths that return Closed or Error call Disconnect while the Use is alive, so the descriptor is
// shut down at once and closed when no call holds it.
IQXSocket::Status CQXTCPSocketPriv_Default::Receive(void* buffer, uint32_t capacity, uint32_t* received,
                                                    bool reportErrors, int16_t timeoutMs) {
  if (received != nullptr) {
    *received = 0;
  }
  const Use use(*this);
  const int32_t descriptor = use.Descriptor();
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
  // SO_RCVTIMEO running out also gives EAGAIN, so a blocking socket can return WouldBlock too.
  // Without reportErrors every recv failure is returned that way and the connection is kept.
  if (!reportErrors || IsWouldBlockError(errno)) {
    return IQXSocket::WouldBlock;
  }
  ReportError("::recv()");
  Disconnect();
  return IQXSocket::Error;
}

bool CQXTCPSocketPriv_Default::SetOption(int32_t level, int32_t name, const void* value, uint32_t length) {
  const Use use(*this);
  const int32_t descriptor = use.Descriptor();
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
    // Changed only after the switch succeeded, because ReportError uses it to decide which errors
    // stay silent.
    m_blocking = enabled;
  }
  return result;
}

bool CQXTCPSocketPriv_Default::ApplyBlockingMode(bool enabled) {
  const Use use(*this);
  const int32_t descriptor = use.Descriptor();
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
  const Use use(*this);
  // Checked first because poll ignores a descriptor of -1 and would just sleep out the time-out,
  // without end when that is negative.
  if (!m_connected) {
    return false;
  }
  pollfd input{use.Descriptor(), POLLIN, 0};
  // The end of the connection (hang-up, error) counts as input: the next receive reports it.
  return ::poll(&input, 1, timeoutMs) > 0;
}

void CQXTCPSocketPriv_Default::Interrupt() {
  // The flag goes first: a Connect that has not reached its last check then sees it, even if the
  // shutdown below finds no connection yet.
  m_interrupted.store(true);
  std::lock_guard<std::mutex> lock(m_descriptorMutex);
  // Aborts a connect in progress and wakes a poll or a receive; the owner's thread closes.
  if (m_descriptor >= 0) {
    ::shutdown(m_descriptor, SHUT_RDWR);
  }
}

// m_host must be a numeric IPv4 address, as no name is resolved here. With port 0 the system picks
// a port, and m_port stays 0.
bool CQXTCPSocketPriv_Default::Bind() {
  const Use use(*this);
  const int32_t descriptor = use.Descriptor();
  if (m_connected || m_bound) {
    QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Socket: %d is already bound.", descriptor);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_port);
  if (::inet_pton(AF_INET, m_host.GetCString(), &address.sin_addr) < 1) {
    // inet_pton returns 0 for malformed text without setting errno, so a code is supplied for the
    // log.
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
  const Use use(*this);
  const int32_t descriptor = use.Descriptor();
  if (::listen(descriptor, backlog) != 0) {
    ReportError("::listen()");
    return false;
  }
  QX_LOG(kTCPSocketPrivDefaultTag, CQXLogSeverity::Debug, "Listening on socket: %d", descriptor);
  return true;
}

// The Use keeps the listening descriptor from being closed while accept4 blocks; the shutdown in
// Disconnect wakes it and null is returned. The new socket is given the peer's address and port,
// not the listener's.
std::unique_ptr<CQXTCPSocket> CQXTCPSocketPriv_Default::Accept(bool reportErrors) {
  sockaddr_in peer{};
  socklen_t length = sizeof(peer);
  const Use use(*this);
  const int32_t listening = use.Descriptor();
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

// Called with m_descriptorMutex held, by Disconnect or the last Use, so it must not create a Use
// or call GetDescriptor. A failed shutdown is logged and the close still follows, or the
// descriptor would leak.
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

// Does not return null when no descriptor could be opened: the object then exists without one and
// its Connect returns false.
std::unique_ptr<CQXTCPSocketPriv> QxCreateTCPSocketPriv(const CQXString& host, uint16_t port) {
  return std::make_unique<CQXTCPSocketPriv_Default>(host, port);
}

std::unique_ptr<CQXTCPSocketPriv> QxCreateTCPSocketPrivForDescriptor(int32_t descriptor, const CQXString& host,
                                                                     uint16_t port) {
  return std::make_unique<CQXTCPSocketPriv_Default>(descriptor, host, port);
}

#pragma once
// The engine's IPv4 TCP socket: a client that connects to a host (a dotted address or a name), or
// a server socket that binds to a dotted address, listens and accepts connections. The system
// calls are made by the set-top port's private part (CQXTCPSocketPriv).
//
// Threads: one thread at a time (the owner's), except that another thread may Disconnect the socket
// to end a blocking Connect, Accept, Receive or Send (a WebSocket sending on its owner's thread
// while its receive thread reads): the call under way ends, failing, and the descriptor is closed
// once no call uses it any more, so that none reaches a descriptor number given out again.

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"
#include "network/socket/QxSocket.h"

class CQXTCPSocketPriv;

class CQXTCPSocket : public IQXSocket {
 public:
  // How long Connect waits for the peer to answer unless SetConnectTimeout says otherwise: a host
  // that drops the connect's packets would otherwise hold the caller for the system's minutes of
  // retries.
  static constexpr uint32_t kDefaultConnectTimeoutMs = 5000;

  // Opens an IPv4 stream descriptor at once; not connected yet.
  CQXTCPSocket(const CQXString& host, uint16_t port);
  // Wraps a connection that a listening socket accepted: connected from the start.
  CQXTCPSocket(int32_t descriptor, const CQXString& peerAddress, uint16_t peerPort);
  ~CQXTCPSocket() override;
  CQXTCPSocket(const CQXTCPSocket&) = delete;
  CQXTCPSocket& operator=(const CQXTCPSocket&) = delete;

  static std::unique_ptr<CQXTCPSocket> Create(const CQXString& host, uint16_t port);
  static std::unique_ptr<CQXTCPSocket> CreateForAccepted(int32_t descriptor, const CQXString& peerAddress,
                                                         uint16_t peerPort);

  bool Connect() override;
  bool Disconnect() override;
  bool IsConnected() const override;
  Status Send(const void* data, uint32_t size) override;
  Status Send(const void* data, uint32_t size, uint32_t* sent) override;
  Status Receive(void* buffer, uint32_t capacity, uint32_t* received) override;
  uint64_t GetBytesSent() const override;
  uint64_t GetBytesReceived() const override;
  // Applied by Connect as the receive time-out, in whole seconds.
  void SetTimeout(uint32_t milliseconds) override;
  uint32_t GetTimeout() const override;
  bool SetBlocking(bool enabled) override;
  bool WaitForInput(int32_t timeoutMs) override;
  void Interrupt() override;

  // Like Receive, but a failing read answers WouldBlock without logging and without disconnecting.
  virtual Status TryReceive(void* buffer, uint32_t capacity, uint32_t* received);
  // Waits up to timeoutMs for data (negative: without limit), then reads as TryReceive does. When
  // the wait expires the socket is disconnected and the answer is Error.
  virtual Status ReceiveWithTimeout(void* buffer, uint32_t capacity, uint32_t* received, int16_t timeoutMs);

  // The most Connect waits for the connection (0: the system's own limit).
  void SetConnectTimeout(uint32_t milliseconds);
  uint32_t GetConnectTimeout() const;
  bool SetOption(int32_t level, int32_t name, const void* value, uint32_t length);
  // Binds to the host, which must be a dotted IPv4 address, and the port.
  bool Bind();
  bool IsBound() const;
  bool Listen(int32_t backlog);
  // The next pending connection, or null when there is none; with reportFailure false a failing
  // accept (such as none pending on a non-blocking socket) is not logged.
  std::unique_ptr<CQXTCPSocket> Accept(bool reportFailure);
  // The system's descriptor, or -1 without one: for a caller that waits on it together with
  // descriptors of its own (the automation transport polls its sockets together). Only while no
  // other thread may disconnect the socket.
  int32_t GetDescriptor() const;

 private:
  std::unique_ptr<CQXTCPSocketPriv> m_priv;
};

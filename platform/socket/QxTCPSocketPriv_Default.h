#pragma once
// The set-top port's TCP socket: one BSD IPv4 stream descriptor. System-call failures are logged
// with the call's name and the system's text (tag "CQXTCPSocketPriv_Base"), except that a
// would-block error on a non-blocking socket stays silent; closing and switching the blocking
// mode log under "CQXTCPSocketPriv_Default".
//
// Threads: one thread at a time, as CQXTCPSocket; Disconnect may come from a second thread while a
// call is under way, and Interrupt from any thread. Every call holds the descriptor while it uses
// it (a count kept under the descriptor's lock): Disconnect takes the descriptor out and shuts it
// down, which wakes a blocked accept, poll, receive or send, and the close waits until the last
// call holding it has ended. So no call ever reaches a descriptor number that has been closed and
// given out again; a call that comes after Disconnect finds no descriptor.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "network/socket/QxTCPSocketPriv.h"

// Resolves a host name to an IPv4 address: 0 on success, else a getaddrinfo error code.
using QxTCPHostResolver = int (*)(const char* host, in_addr* address);

// Replaces the name resolution of every socket (null restores getaddrinfo). Tests point all names
// at the loopback address with it, so that certificates for any name can be served locally.
void QxSetTCPHostResolver(QxTCPHostResolver resolver);

class CQXTCPSocketPriv_Default : public CQXTCPSocketPriv {
 public:
  // Opens the descriptor ("::socket()" is logged when that fails, and the socket keeps none).
  CQXTCPSocketPriv_Default(const CQXString& host, uint16_t port);
  // Wraps an accepted descriptor: connected from the start.
  CQXTCPSocketPriv_Default(int32_t descriptor, const CQXString& host, uint16_t port);
  ~CQXTCPSocketPriv_Default() override;
  CQXTCPSocketPriv_Default(const CQXTCPSocketPriv_Default&) = delete;
  CQXTCPSocketPriv_Default& operator=(const CQXTCPSocketPriv_Default&) = delete;

  // Waits at most the connect time-out for the connection to be made.
  bool Connect() override;
  // Closes the descriptor (shutting a connection down first); the object cannot connect again.
  bool Disconnect() override;
  bool IsConnected() const override { return m_connected.load(); }
  IQXSocket::Status Send(const void* data, uint32_t size, uint32_t* sent) override;
  IQXSocket::Status Receive(void* buffer, uint32_t capacity, uint32_t* received, bool reportErrors,
                            int16_t timeoutMs) override;
  bool SetOption(int32_t level, int32_t name, const void* value, uint32_t length) override;
  bool SetBlocking(bool enabled) override;
  bool WaitForInput(int32_t timeoutMs) override;
  void Interrupt() override;
  bool Bind() override;
  bool Listen(int32_t backlog) override;
  std::unique_ptr<CQXTCPSocket> Accept(bool reportErrors) override;

  uint64_t GetBytesSent() const override { return m_bytesSent; }
  uint64_t GetBytesReceived() const override { return m_bytesReceived; }
  void SetTimeout(uint32_t milliseconds) override { m_timeoutMs = milliseconds; }
  uint32_t GetTimeout() const override { return m_timeoutMs; }
  void SetConnectTimeout(uint32_t milliseconds) override { m_connectTimeoutMs = milliseconds; }
  uint32_t GetConnectTimeout() const override { return m_connectTimeoutMs; }
  bool IsBound() const override { return m_bound.load(); }
  int32_t GetDescriptor() const override;

 private:
  // The descriptor held for the length of one call (-1 when the socket has none); see the class
  // comment.
  class Use {
   public:
    explicit Use(CQXTCPSocketPriv_Default& socket);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    int32_t Descriptor() const { return m_descriptor; }

   private:
    CQXTCPSocketPriv_Default& m_socket;
    int32_t m_descriptor;
  };

  // A connect of the descriptor that waits at most the connect time-out; errno tells a failure.
  bool ConnectWithin(int32_t descriptor, const sockaddr_in& address);
  bool Close(int32_t descriptor);
  void ReportError(const char* operation) const;
  bool ApplyBlockingMode(bool enabled);
  bool ApplyReceiveTimeout();

  // Guards the descriptor, the count of calls holding it and the descriptor that waits for them to
  // end before it is closed.
  mutable std::mutex m_descriptorMutex;
  int32_t m_descriptor = -1;
  uint32_t m_users = 0;
  int32_t m_closeWhenUnused = -1;
  std::atomic<bool> m_interrupted{false};
  CQXString m_host;
  uint16_t m_port = 0;
  uint64_t m_bytesSent = 0;
  uint64_t m_bytesReceived = 0;
  uint32_t m_timeoutMs = 10000;
  uint32_t m_connectTimeoutMs = CQXTCPSocket::kDefaultConnectTimeoutMs;
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_bound{false};
  bool m_blocking = true;
};

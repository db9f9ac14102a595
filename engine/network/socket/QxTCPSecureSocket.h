#pragma once
// The engine's TLS client socket: TLS over a plain CQXTCPSocket to the same host and port. The
// peer must present a certificate chain that verifies against the root certificates of
// CQXSSLRootCertificateProvider and that names the host (or, for a dotted IPv4 host, carries
// that address); without root certificates no connection is made. The TLS work is done by the
// set-top port's private part (CQXTCPSecureSocketPriv).
//
// Threads: Connect, Disconnect and the destructor on the owner's thread, Interrupt on any thread.
// Once connected, Send and Receive may run on two threads at once (a WebSocket sends on its
// owner's thread while its receive thread reads): the private part serialises them under one lock.
// Receive never blocks (the connection is non-blocking after the handshake).

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"
#include "network/socket/QxSocket.h"

class CQXTCPSecureSocketPriv;

class CQXTCPSecureSocket : public IQXSocket {
 public:
  CQXTCPSecureSocket(const CQXString& host, uint16_t port);
  ~CQXTCPSecureSocket() override;
  CQXTCPSecureSocket(const CQXTCPSecureSocket&) = delete;
  CQXTCPSecureSocket& operator=(const CQXTCPSecureSocket&) = delete;

  static std::unique_ptr<CQXTCPSecureSocket> Create(const CQXString& host, uint16_t port);

  // Connects the plain socket and runs the handshake within the time-out.
  bool Connect() override;
  bool Disconnect() override;
  bool IsConnected() const override;
  // NotConnected before a successful Connect.
  Status Send(const void* data, uint32_t size) override;
  Status Send(const void* data, uint32_t size, uint32_t* sent) override;
  // NotConnected before a successful Connect; Success with 0 bytes or WouldBlock when nothing has
  // been decrypted yet.
  Status Receive(void* buffer, uint32_t capacity, uint32_t* received) override;
  uint64_t GetBytesSent() const override;
  uint64_t GetBytesReceived() const override;
  // Bounds the handshake (default 10000 ms).
  void SetTimeout(uint32_t milliseconds) override;
  uint32_t GetTimeout() const override;
  // Applied to the plain socket.
  bool SetBlocking(bool enabled) override;
  // True at once while decrypted or undecrypted bytes wait inside the session; else waits on the
  // plain socket.
  bool WaitForInput(int32_t timeoutMs) override;
  // Ends a handshake under way on the owner's thread through the plain socket's interrupt.
  void Interrupt() override;

 private:
  std::unique_ptr<CQXTCPSecureSocketPriv> m_priv;
};

#pragma once
// The set-top port's TLS client: OpenSSL never touches the network here. The session reads and
// writes two memory BIOs, and this class moves the encrypted bytes between them and a plain
// CQXTCPSocket through one 4096-byte buffer; the plain socket is non-blocking after it connects,
// and the handshake is driven by a loop bounded by the time-out, which sleeps on the socket while
// it waits for the peer. The handshake offers TLS 1.2 and newer only and names the host to the
// server (SNI), unless the host is an address. Only a peer whose chain verifies against the root
// certificates and that names the host (or carries the IPv4 address given as the host) is
// connected. Messages are logged at DEBUG with tag "CQXTCPSecureSocketPriv_OpenSSL".
//
// Threads: Connect, Disconnect and destruction on the owner's thread; Send and Receive from up to
// two threads; Interrupt from any thread. One lock covers the session, its BIOs, the buffer and
// the plain socket, so a send and a receive never interleave inside OpenSSL or on the descriptor,
// and a disconnect sends its close notification before the descriptor is closed.

#include <openssl/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "network/socket/QxTCPSecureSocketPriv.h"
#include "network/socket/QxTCPSocket.h"

class CQXTCPSecureSocketPriv_OpenSSL : public CQXTCPSecureSocketPriv {
 public:
  CQXTCPSecureSocketPriv_OpenSSL(const CQXString& host, uint16_t port);
  ~CQXTCPSecureSocketPriv_OpenSSL() override;
  CQXTCPSecureSocketPriv_OpenSSL(const CQXTCPSecureSocketPriv_OpenSSL&) = delete;
  CQXTCPSecureSocketPriv_OpenSSL& operator=(const CQXTCPSecureSocketPriv_OpenSSL&) = delete;

  bool Connect() override;
  bool Disconnect() override;
  bool IsConnected() const override { return m_connected.load(); }
  IQXSocket::Status Send(const void* data, uint32_t size, uint32_t* sent) override;
  IQXSocket::Status Receive(void* buffer, uint32_t capacity, uint32_t* received) override;
  uint64_t GetBytesSent() const override { return m_bytesSent.load(); }
  uint64_t GetBytesReceived() const override { return m_bytesReceived.load(); }
  void SetTimeout(uint32_t milliseconds) override { m_timeoutMs.store(milliseconds); }
  uint32_t GetTimeout() const override { return m_timeoutMs.load(); }
  bool SetBlocking(bool enabled) override;
  bool WaitForInput(int32_t timeoutMs) override;
  void Interrupt() override;

 private:
  // The members below m_mutex are used only while it is held.
  bool SetUpTLS();
  bool ConfigureVerification();
  bool Handshake();
  IQXSocket::Status FlushWriteBio();
  IQXSocket::Status FillReadBio();
  IQXSocket::Status Pump();
  bool DisconnectLocked();
  void ReportError(const char* operation);

  CQXString m_host;
  uint16_t m_port = 0;
  std::atomic<uint32_t> m_timeoutMs{10000};
  std::atomic<uint64_t> m_bytesSent{0};
  std::atomic<uint64_t> m_bytesReceived{0};
  std::atomic<bool> m_connected{false};

  std::mutex m_mutex;
  SSL_CTX* m_context = nullptr;
  SSL* m_session = nullptr;
  BIO* m_readBio = nullptr;
  BIO* m_writeBio = nullptr;
  std::unique_ptr<CQXTCPSocket> m_base;
  std::vector<uint8_t> m_buffer;
  // Success while the plain connection lasts; else how it ended (Closed or Error), reported once
  // the records that arrived before the end have been read.
  IQXSocket::Status m_endStatus = IQXSocket::Success;
};

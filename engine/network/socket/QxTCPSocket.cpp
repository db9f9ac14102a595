/*
 * Passes each call on to a private part, which one of two factories supplies: one for a host and
 * port, one for a descriptor that is already connected. After construction both kinds of socket
 * take the same paths. The three ways to receive share one function of the part and differ only in
 * whether errors are reported and whether a poll comes first. A server calls Bind, Listen and
 * Accept in that order.
 */
#include "network/socket/QxTCPSocket.h"

#include "network/socket/QxTCPSocketPriv.h"

CQXTCPSocket::CQXTCPSocket(const CQXString& host, uint16_t port) : m_priv(QxCreateTCPSocketPriv(host, port)) {}

// The peer's address takes the place of the host given to the other constructor.
CQXTCPSocket::CQXTCPSocket(int32_t descriptor, const CQXString& peerAddress, uint16_t peerPort)
    : m_priv(QxCreateTCPSocketPrivForDescriptor(descriptor, peerAddress, peerPort)) {}

CQXTCPSocket::~CQXTCPSocket() = default;

std::unique_ptr<CQXTCPSocket> CQXTCPSocket::Create(const CQXString& host, uint16_t port) {
  return std::make_unique<CQXTCPSocket>(host, port);
}

std::unique_ptr<CQXTCPSocket> CQXTCPSocket::CreateForAccepted(int32_t descriptor, const CQXString& peerAddress,
                                                              uint16_t peerPort) {
  return std::make_unique<CQXTCPSocket>(descriptor, peerAddress, peerPort);
}

bool CQXTCPSocket::Connect() { return m_priv->Connect(); }
bool CQXTCPSocket::Disconnect() { return m_priv->Disconnect(); }
bool CQXTCPSocket::IsConnected() const { return m_priv->IsConnected(); }

IQXSocket::Status CQXTCPSocket::Send(const void* data, uint32_t size) {
  uint32_t sent = 0;
  return m_priv->Send(data, size, &sent);
}

IQXSocket::Status CQXTCPSocket::Send(const void* data, uint32_t size, uint32_t* sent) {
  return m_priv->Send(data, size, sent);
}

IQXSocket::Status CQXTCPSocket::Receive(void* buffer, uint32_t capacity, uint32_t* received) {
  // With -1 there is no poll beforehand, so on a blocking socket the read itself does the waiting.
  return m_priv->Receive(buffer, capacity, received, true, -1);
}

IQXSocket::Status CQXTCPSocket::TryReceive(void* buffer, uint32_t capacity, uint32_t* received) {
  return m_priv->Receive(buffer, capacity, received, false, -1);
}

IQXSocket::Status CQXTCPSocket::ReceiveWithTimeout(void* buffer, uint32_t capacity, uint32_t* received,
                                                   int16_t timeoutMs) {
  // The 16-bit time-out ends at 32767 ms, about 32 seconds; WaitForInput takes a 32-bit one.
  return m_priv->Receive(buffer, capacity, received, false, timeoutMs);
}

uint64_t CQXTCPSocket::GetBytesSent() const { return m_priv->GetBytesSent(); }
uint64_t CQXTCPSocket::GetBytesReceived() const { return m_priv->GetBytesReceived(); }
// Connect applies this value, so set it before connecting; the wait for the connection itself has
// its own limit in SetConnectTimeout.
void CQXTCPSocket::SetTimeout(uint32_t milliseconds) { m_priv->SetTimeout(milliseconds); }
uint32_t CQXTCPSocket::GetTimeout() const { return m_priv->GetTimeout(); }
bool CQXTCPSocket::SetBlocking(bool enabled) { return m_priv->SetBlocking(enabled); }
bool CQXTCPSocket::WaitForInput(int32_t timeoutMs) { return m_priv->WaitForInput(timeoutMs); }
void CQXTCPSocket::Interrupt() { m_priv->Interrupt(); }
void CQXTCPSocket::SetConnectTimeout(uint32_t milliseconds) { m_priv->SetConnectTimeout(milliseconds); }
uint32_t CQXTCPSocket::GetConnectTimeout() const { return m_priv->GetConnectTimeout(); }
// The descriptor is only lent: the socket still closes it, so the caller must not.
int32_t CQXTCPSocket::GetDescriptor() const { return m_priv->GetDescriptor(); }

bool CQXTCPSocket::SetOption(int32_t level, int32_t name, const void* value, uint32_t length) {
  return m_priv->SetOption(level, name, value, length);
}

bool CQXTCPSocket::Bind() { return m_priv->Bind(); }
bool CQXTCPSocket::IsBound() const { return m_priv->IsBound(); }
bool CQXTCPSocket::Listen(int32_t backlog) { return m_priv->Listen(backlog); }
// The caller owns the accepted socket, and must test for null before using it.
std::unique_ptr<CQXTCPSocket> CQXTCPSocket::Accept(bool reportFailure) { return m_priv->Accept(reportFailure); }

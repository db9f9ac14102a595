/*
 * Passes each call on to the private part that the factory builds for the host and port. The
 * wrapper has no lock, check or state besides that pointer, so results and thread rules are the
 * part's own. The pointer is set at construction and not replaced, which lets Interrupt reach the
 * part from another thread during a Connect.
 */
#include "network/socket/QxTCPSecureSocket.h"

#include "network/socket/QxTCPSecureSocketPriv.h"

CQXTCPSecureSocket::CQXTCPSecureSocket(const CQXString& host, uint16_t port)
    : m_priv(QxCreateTCPSecureSocketPriv(host, port)) {}

// Must stay in a file that includes the private header: deleting the part needs its complete type.
CQXTCPSecureSocket::~CQXTCPSecureSocket() = default;

std::unique_ptr<CQXTCPSecureSocket> CQXTCPSecureSocket::Create(const CQXString& host, uint16_t port) {
  return std::make_unique<CQXTCPSecureSocket>(host, port);
}

bool CQXTCPSecureSocket::Connect() { return m_priv->Connect(); }
bool CQXTCPSecureSocket::Disconnect() { return m_priv->Disconnect(); }
bool CQXTCPSecureSocket::IsConnected() const { return m_priv->IsConnected(); }

IQXSocket::Status CQXTCPSecureSocket::Send(const void* data, uint32_t size) {
  // The part takes a place for the count; a caller that needs it uses the other overload.
  uint32_t sent = 0;
  return m_priv->Send(data, size, &sent);
}

IQXSocket::Status CQXTCPSecureSocket::Send(const void* data, uint32_t size, uint32_t* sent) {
  return m_priv->Send(data, size, sent);
}

IQXSocket::Status CQXTCPSecureSocket::Receive(void* buffer, uint32_t capacity, uint32_t* received) {
  return m_priv->Receive(buffer, capacity, received);
}

uint64_t CQXTCPSecureSocket::GetBytesSent() const { return m_priv->GetBytesSent(); }
uint64_t CQXTCPSecureSocket::GetBytesReceived() const { return m_priv->GetBytesReceived(); }
void CQXTCPSecureSocket::SetTimeout(uint32_t milliseconds) { m_priv->SetTimeout(milliseconds); }
uint32_t CQXTCPSecureSocket::GetTimeout() const { return m_priv->GetTimeout(); }
bool CQXTCPSecureSocket::SetBlocking(bool enabled) { return m_priv->SetBlocking(enabled); }
bool CQXTCPSecureSocket::WaitForInput(int32_t timeoutMs) { return m_priv->WaitForInput(timeoutMs); }
void CQXTCPSecureSocket::Interrupt() { m_priv->Interrupt(); }

#include "network/socket/QxWebSocket.h"

#include "network/socket/QxWebSocketPriv.h"

CQXWebSocket::CQXWebSocket(const CQXString& url) : m_priv(QxCreateWebSocketPriv(url, this)) {}

CQXWebSocket::~CQXWebSocket() {
  // The part's thread emits the signals, so it goes before them.
  m_priv.reset();
}

std::unique_ptr<CQXWebSocket> CQXWebSocket::Create(const CQXString& url) { return std::make_unique<CQXWebSocket>(url); }

void CQXWebSocket::AddSubprotocol(const CQXString& name) { m_priv->AddSubprotocol(name); }
void CQXWebSocket::SetConnectTimeout(uint32_t milliseconds) { m_priv->SetConnectTimeout(milliseconds); }
uint32_t CQXWebSocket::GetConnectTimeout() const { return m_priv->GetConnectTimeout(); }
int32_t CQXWebSocket::Connect() { return m_priv->Connect(); }
bool CQXWebSocket::IsConnected() const { return m_priv->IsConnected(); }

int32_t CQXWebSocket::Send(MessageType type, const void* data, uint32_t size) { return m_priv->Send(type, data, size); }

int32_t CQXWebSocket::PeekMessage(MessageType* type, uint32_t* size) { return m_priv->PeekMessage(type, size); }

int32_t CQXWebSocket::ReadMessage(MessageType* type, void* buffer, uint32_t capacity, uint32_t* size) {
  return m_priv->ReadMessage(type, buffer, capacity, size);
}

int32_t CQXWebSocket::Disconnect() { return m_priv->Disconnect(); }
CQXString CQXWebSocket::GetSubprotocol() const { return m_priv->GetSubprotocol(); }

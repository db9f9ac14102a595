#pragma once
// The platform part of CQXWebSocket: the engine declares it, the set-top port defines it
// (platform/websocket) together with the factory below. Results are CQXWebSocket::Result values.

#include <cstdint>
#include <memory>

#include "network/socket/QxWebSocket.h"

class CQXWebSocketPriv {
 public:
  virtual ~CQXWebSocketPriv() = default;

  virtual int32_t Connect() = 0;
  virtual int32_t Disconnect() = 0;
  virtual bool IsConnected() const = 0;
  virtual int32_t Send(CQXWebSocket::MessageType type, const void* data, uint32_t size) = 0;
  virtual int32_t PeekMessage(CQXWebSocket::MessageType* type, uint32_t* size) = 0;
  virtual int32_t ReadMessage(CQXWebSocket::MessageType* type, void* buffer, uint32_t capacity, uint32_t* size) = 0;
  virtual void AddSubprotocol(const CQXString& name) = 0;
  virtual CQXString GetSubprotocol() const = 0;
  virtual void SetConnectTimeout(uint32_t milliseconds) = 0;
  virtual uint32_t GetConnectTimeout() const = 0;
};

// The owner receives the signals; it outlives the part.
std::unique_ptr<CQXWebSocketPriv> QxCreateWebSocketPriv(const CQXString& url, CQXWebSocket* owner);

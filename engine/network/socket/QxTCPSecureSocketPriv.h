#pragma once
// The platform part of CQXTCPSecureSocket: the engine declares it, the set-top port defines it
// (platform/openssl) together with the factory below.

#include <cstdint>
#include <memory>

#include "network/socket/QxTCPSecureSocket.h"

class CQXTCPSecureSocketPriv {
 public:
  virtual ~CQXTCPSecureSocketPriv() = default;

  virtual bool Connect() = 0;
  virtual bool Disconnect() = 0;
  virtual bool IsConnected() const = 0;
  virtual IQXSocket::Status Send(const void* data, uint32_t size, uint32_t* sent) = 0;
  virtual IQXSocket::Status Receive(void* buffer, uint32_t capacity, uint32_t* received) = 0;
  virtual uint64_t GetBytesSent() const = 0;
  virtual uint64_t GetBytesReceived() const = 0;
  virtual void SetTimeout(uint32_t milliseconds) = 0;
  virtual uint32_t GetTimeout() const = 0;
  virtual bool SetBlocking(bool enabled) = 0;
  virtual bool WaitForInput(int32_t timeoutMs) = 0;
  virtual void Interrupt() = 0;
};

std::unique_ptr<CQXTCPSecureSocketPriv> QxCreateTCPSecureSocketPriv(const CQXString& host, uint16_t port);

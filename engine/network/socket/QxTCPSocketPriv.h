#pragma once
// The platform part of CQXTCPSocket: the engine declares it, the set-top port defines it
// (platform/socket) together with the two factories below.

#include <cstdint>
#include <memory>

#include "network/socket/QxTCPSocket.h"

class CQXTCPSocketPriv {
 public:
  virtual ~CQXTCPSocketPriv() = default;

  virtual bool Connect() = 0;
  virtual bool Disconnect() = 0;
  virtual bool IsConnected() const = 0;
  virtual IQXSocket::Status Send(const void* data, uint32_t size, uint32_t* sent) = 0;
  // timeoutMs: 0 or more polls for input first; negative reads at once. With reportErrors false a
  // failing read answers WouldBlock and keeps the connection.
  virtual IQXSocket::Status Receive(void* buffer, uint32_t capacity, uint32_t* received, bool reportErrors,
                                    int16_t timeoutMs) = 0;
  virtual bool SetOption(int32_t level, int32_t name, const void* value, uint32_t length) = 0;
  virtual bool SetBlocking(bool enabled) = 0;
  virtual bool WaitForInput(int32_t timeoutMs) = 0;
  virtual void Interrupt() = 0;
  virtual bool Bind() = 0;
  virtual bool Listen(int32_t backlog) = 0;
  virtual std::unique_ptr<CQXTCPSocket> Accept(bool reportErrors) = 0;

  virtual uint64_t GetBytesSent() const = 0;
  virtual uint64_t GetBytesReceived() const = 0;
  virtual void SetTimeout(uint32_t milliseconds) = 0;
  virtual uint32_t GetTimeout() const = 0;
  virtual void SetConnectTimeout(uint32_t milliseconds) = 0;
  virtual uint32_t GetConnectTimeout() const = 0;
  virtual bool IsBound() const = 0;
  virtual int32_t GetDescriptor() const = 0;
};

std::unique_ptr<CQXTCPSocketPriv> QxCreateTCPSocketPriv(const CQXString& host, uint16_t port);
std::unique_ptr<CQXTCPSocketPriv> QxCreateTCPSocketPrivForDescriptor(int32_t descriptor, const CQXString& host,
                                                                     uint16_t port);

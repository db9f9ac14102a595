#pragma once
// The platform part of CQXWebSocket: the engine declares it, the set-top port defines it
// (platform/websocket) together with the factory below. Results are CQXWebSocket::Result values.
//
// A connect runs either on the caller's thread (Connect) or in two halves: BeginConnect on the
// owner's thread marks the part connecting, and RunBegunConnect then connects on a worker and
// announces the outcome through the owner's ConnectFinished. While a part connects, the owner's
// thread may only read queued messages, add subprotocols, ask about the state, or abandon it.

#include <cstdint>
#include <memory>
#include <vector>

#include "network/socket/QxWebSocket.h"

class CQXWebSocketPriv {
 public:
  virtual ~CQXWebSocketPriv() = default;

  virtual int32_t Connect() = 0;
  // Success once the part is marked connecting; AlreadyConnected when it is connected or connecting.
  virtual int32_t BeginConnect() = 0;
  // On a worker, after BeginConnect: connects, ends the mark, then emits ConnectFinished with the
  // outcome, and after it the messages and the close that came while connecting.
  virtual void RunBegunConnect() = 0;
  // Ends the mark of a begun connect that will never run; announced as a Failure when asked.
  virtual void CancelBegunConnect(bool announce) = 0;
  virtual bool IsConnecting() const = 0;
  // From the owner's thread: no signal reaches the owner from this part once this returns (an
  // emission under way finishes first), and a connect under way is interrupted; its worker then
  // closes what it opened.
  virtual void Abandon() = 0;
  virtual int32_t Disconnect() = 0;
  virtual bool IsConnected() const = 0;
  virtual int32_t Send(CQXWebSocket::MessageType type, const void* data, uint32_t size) = 0;
  virtual int32_t PeekMessage(CQXWebSocket::MessageType* type, uint32_t* size) = 0;
  virtual int32_t ReadMessage(CQXWebSocket::MessageType* type, void* buffer, uint32_t capacity, uint32_t* size) = 0;
  virtual void AddSubprotocol(const CQXString& name) = 0;
  virtual std::vector<CQXString> GetOfferedSubprotocols() const = 0;
  virtual CQXString GetSubprotocol() const = 0;
  virtual void SetConnectTimeout(uint32_t milliseconds) = 0;
  virtual uint32_t GetConnectTimeout() const = 0;
  virtual void SetQueueLimit(const CQXWebSocket::QueueLimit& limit) = 0;
  virtual CQXWebSocket::QueueLimit GetQueueLimit() const = 0;
  virtual bool IsOverrun() const = 0;
};

// The owner receives the signals until it abandons the part, which may then outlive it on a worker.
std::unique_ptr<CQXWebSocketPriv> QxCreateWebSocketPriv(const CQXString& url, CQXWebSocket* owner);

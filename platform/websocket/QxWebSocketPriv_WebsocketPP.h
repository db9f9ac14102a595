#pragma once
// The set-top port's WebSocket client: websocketpp does the protocol (handshake, framing, masking,
// close handshake) over its stream transport, and this class moves the bytes between it and an
// engine socket: a CQXTCPSocket for "ws" URLs, a CQXTCPSecureSocket for "wss" URLs (the TLS lies
// below websocketpp, which is shown the URL with the scheme "ws"). While connecting, Connect pumps
// the socket itself; once connected, the receive thread "CQXWebSocketPriv_WebsocketPPThread" waits
// on the socket (up to 100 ms a pass) and feeds what arrives. Received messages are queued for the
// owner, which is told of each one through its MessageReceived signal. One message, and the queue,
// hold at most the process's maximum body size (network/QxMaximumBodySize.h). Log tag
// "CQXWebSocketPriv_WebsocketPP".
//
// Threads: as CQXWebSocket. Feeding bytes into the protocol happens under the receive mutex, the
// queue is touched only under the message mutex, the connected flag is atomic; sends run on the
// caller's thread through the write handler.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "network/socket/QxSocket.h"
#include "network/socket/QxWebSocketPriv.h"
#include "websocket/QxWebSocketProtocol.h"

class CQXWebSocketPriv_WebsocketPP : public CQXWebSocketPriv {
 public:
  CQXWebSocketPriv_WebsocketPP(const CQXString& url, CQXWebSocket* owner);
  ~CQXWebSocketPriv_WebsocketPP() override;
  CQXWebSocketPriv_WebsocketPP(const CQXWebSocketPriv_WebsocketPP&) = delete;
  CQXWebSocketPriv_WebsocketPP& operator=(const CQXWebSocketPriv_WebsocketPP&) = delete;

  // Chooses the socket for the URL's scheme and makes a new one; false (without socket) for a
  // scheme other than "ws" and "wss".
  bool Initialize(const CQXString& url);

  int32_t Connect() override;
  int32_t Disconnect() override;
  bool IsConnected() const override { return m_connected.load(); }
  int32_t Send(CQXWebSocket::MessageType type, const void* data, uint32_t size) override;
  int32_t PeekMessage(CQXWebSocket::MessageType* type, uint32_t* size) override;
  int32_t ReadMessage(CQXWebSocket::MessageType* type, void* buffer, uint32_t capacity, uint32_t* size) override;
  void AddSubprotocol(const CQXString& name) override;
  CQXString GetSubprotocol() const override { return m_subprotocol; }
  void SetConnectTimeout(uint32_t milliseconds) override { m_connectTimeoutMs.store(milliseconds); }
  uint32_t GetConnectTimeout() const override { return m_connectTimeoutMs.load(); }

  // One pass of pumping: waits up to waitMs for input, then receives what there is (at most 4096
  // bytes) and feeds it to the protocol. False when there is no connected socket or protocol
  // connection, when the receive failed or the connection ended (the protocol is told), or when
  // the protocol took not every byte.
  bool ReceiveFromSocket(int32_t waitMs);

 private:
  class ReceiveThread;
  struct Message {
    CQXWebSocket::MessageType type;
    std::vector<uint8_t> bytes;
  };

  CQXWebSocketProtocol::Handlers MakeHandlers();
  bool WriteToSocket(const char* data, size_t size);
  void OnMessage(CQXWebSocketProtocol::MessageKind kind, std::vector<uint8_t>&& payload);
  // Ends a connect that did not succeed: the protocol connection goes and the socket closes.
  void AbandonConnect();

  // The URL as the owner gave it, and as websocketpp is shown it.
  CQXString m_sourceUrl;
  CQXString m_url;
  std::atomic<uint32_t> m_connectTimeoutMs{10000};
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_failed{false};
  CQXWebSocket* m_owner;
  std::unique_ptr<IQXSocket> m_socket;
  CQXWebSocketProtocol m_protocol;
  std::vector<CQXString> m_subprotocols;
  CQXString m_subprotocol;
  std::vector<char> m_receiveBuffer;
  std::mutex m_messageMutex;
  std::deque<Message> m_messages;
  // What the queue holds, payloads and a share for each message; past the maximum body size the
  // receive thread reads no more (the peer is held back by TCP) until the owner has read some.
  uint64_t m_queuedBytes = 0;
  std::condition_variable m_messageRead;
  std::mutex m_receiveMutex;
  std::unique_ptr<ReceiveThread> m_thread;
};

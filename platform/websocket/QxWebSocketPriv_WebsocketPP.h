#pragma once
// The set-top port's WebSocket client: websocketpp does the protocol (handshake, framing, masking,
// close handshake) over its stream transport, and this class moves the bytes between it and an
// engine socket: a CQXTCPSocket for "ws" URLs, a CQXTCPSecureSocket for "wss" URLs (the TLS lies
// below websocketpp, which is shown the URL with the scheme "ws"). While connecting, the connecting
// thread (the caller's, or a worker's) pumps the socket itself; once connected, the receive thread
// "CQXWebSocketPriv_WebsocketPPThread" waits on the socket (up to 100 ms a pass) and feeds what
// arrives. Received messages are queued for the owner, which is told of each one through its
// MessageReceived signal. One message holds at most the process's maximum body size
// (network/QxMaximumBodySize.h); the queue holds what the owner's queue limit allows, and a peer
// that keeps sending while it stays full past the limit's time is closed with 1009, after which
// what still arrives is dropped by websocketpp until the peer has closed too (at most 5 s). Log
// tag "CQXWebSocketPriv_WebsocketPP".
//
// Threads: as CQXWebSocket and CQXWebSocketPriv. Feeding bytes into the protocol happens under the
// receive mutex, the queue is touched only under the message mutex, the flags are atomic; sends run
// on the caller's thread through the write handler. Every signal is emitted under the owner mutex,
// which Abandon takes to cut the owner off, so no receiver of these signals may be connected
// BlockingQueued, and no slot run on the emitting thread may abandon or destroy the socket.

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

  int32_t Connect() override;
  int32_t BeginConnect() override;
  void RunBegunConnect() override;
  void CancelBegunConnect(bool announce) override;
  bool IsConnecting() const override { return m_connecting.load(); }
  void Abandon() override;
  int32_t Disconnect() override;
  bool IsConnected() const override { return m_connected.load(); }
  int32_t Send(CQXWebSocket::MessageType type, const void* data, uint32_t size) override;
  int32_t PeekMessage(CQXWebSocket::MessageType* type, uint32_t* size) override;
  int32_t ReadMessage(CQXWebSocket::MessageType* type, void* buffer, uint32_t capacity, uint32_t* size) override;
  void AddSubprotocol(const CQXString& name) override;
  std::vector<CQXString> GetOfferedSubprotocols() const override;
  CQXString GetSubprotocol() const override;
  void SetConnectTimeout(uint32_t milliseconds) override { m_connectTimeoutMs.store(milliseconds); }
  uint32_t GetConnectTimeout() const override { return m_connectTimeoutMs.load(); }
  void SetQueueLimit(const CQXWebSocket::QueueLimit& limit) override;
  CQXWebSocket::QueueLimit GetQueueLimit() const override;
  bool IsOverrun() const override { return m_overrun.load(); }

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

  enum class Transport { Plain, Secure, Unsupported };
  // What happened while connecting, told after the connect's outcome.
  struct Announcement {
    bool closed;
    CQXWebSocket::MessageType type;
    unsigned int size;
  };

  // Makes a new socket for the URL's scheme (the previous one goes); false (without socket) for a
  // scheme other than "ws" and "wss".
  bool CreateSocket();
  // The connect after BeginConnect, on the connecting thread.
  int32_t RunConnect();
  // Ends the connecting mark; then, unless the part was abandoned, emits ConnectFinished (when
  // asked) and what was held back meanwhile.
  void FinishConnect(int32_t result, bool announce);
  // Tells the owner now, or holds the announcement back while connecting.
  void Announce(const Announcement& announcement);
  // Under the owner mutex, with an owner.
  void EmitToOwner(const Announcement& announcement);
  CQXWebSocketProtocol::Handlers MakeHandlers();
  bool WriteToSocket(const char* data, size_t size);
  void OnMessage(CQXWebSocketProtocol::MessageKind kind, std::vector<uint8_t>&& payload);
  // Ends a connect that did not succeed: the protocol connection goes and the socket closes.
  void AbandonConnect();
  enum class Room { Free, Full, Stalled };
  // Waits up to waitMs for room in the queue; Stalled once it has stayed full, unread, for the
  // limit's time.
  Room WaitForRoom(int32_t waitMs);
  // Under the message mutex.
  bool QueueFull() const;
  // Closes the connection with 1009 for a peer that keeps sending past the queue's limit; false
  // when the connection has ended instead.
  bool CloseOverrun();

  // The URL as the owner gave it, and as websocketpp is shown it; where it leads. Set once, by the
  // constructor.
  CQXString m_sourceUrl;
  CQXString m_url;
  CQXString m_scheme;
  CQXString m_host;
  uint16_t m_port = 0;
  Transport m_transport = Transport::Unsupported;

  std::atomic<uint32_t> m_connectTimeoutMs{10000};
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_connecting{false};
  std::atomic<bool> m_failed{false};
  // The opening handshake of the current attempt succeeded (the connection may have ended since).
  std::atomic<bool> m_opened{false};
  std::atomic<bool> m_abandoned{false};

  std::mutex m_ownerMutex;
  // Null once abandoned.
  CQXWebSocket* m_owner;
  // While connecting, messages and the close are held back until the connect's outcome is told.
  bool m_holdingAnnouncements = false;
  std::vector<Announcement> m_heldAnnouncements;

  // Held while the socket is replaced and while Abandon interrupts it.
  std::mutex m_socketMutex;
  std::unique_ptr<IQXSocket> m_socket;
  CQXWebSocketProtocol m_protocol;
  mutable std::mutex m_settingsMutex;
  std::vector<CQXString> m_subprotocols;
  CQXString m_subprotocol;
  std::vector<char> m_receiveBuffer;
  mutable std::mutex m_messageMutex;
  std::deque<Message> m_messages;
  // What the queue holds, payloads and a share for each message; past the limit the receive
  // thread reads no more (the peer is held back by TCP) until the owner has read some.
  uint64_t m_queuedBytes = 0;
  CQXWebSocket::QueueLimit m_queueLimit;
  // When the receive thread found the queue full with nothing read since; 0 while it is not.
  uint64_t m_fullSinceMs = 0;
  std::condition_variable m_messageRead;
  // This side closed the connection with 1009; when (receive thread only).
  std::atomic<bool> m_overrun{false};
  uint64_t m_overrunAtMs = 0;
  std::mutex m_receiveMutex;
  std::unique_ptr<ReceiveThread> m_thread;
};

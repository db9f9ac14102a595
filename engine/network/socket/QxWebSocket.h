#pragma once
// The engine's WebSocket client: one object per connection, built for a "ws" or "wss" URL. It
// connects with optional subprotocols, sends text or binary messages, queues the messages it
// receives for the caller to read, and announces each received message and the end of the
// connection through its signals. The protocol, the socket and the receive thread
// ("CQXWebSocketPriv_WebsocketPPThread") belong to the set-top port's private part
// (CQXWebSocketPriv).
//
// Threads: the owner's thread creates, connects, sends, reads, disconnects and destroys. Connect
// waits on the owner's thread for name resolution, TCP, TLS and the opening handshake; StartConnect
// does all that on a worker of the "WebSocketConnect" pool and announces the outcome through
// ConnectFinished, so that the owner's thread goes on meanwhile. Once connected, the receive
// thread queues messages and emits MessageReceived and Disconnected; receivers on other threads get
// the signals through their event dispatchers (never connect them BlockingQueued). ReadMessage may
// be called from a receiver's thread while the receive thread appends. A slot run on the emitting
// thread itself (a Direct connection) may read and send, but must not call Connect, Disconnect,
// PeekMessage or destroy the object: those wait for that thread.
//
// Disconnecting or destroying the object while StartConnect's connect is under way abandons the
// connect: it is interrupted, its worker closes whatever it had opened, and no signal of this
// object tells of it any more. An emission made before that may still be on its way to a
// receiver's thread.

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"

class CQXWebSocketPriv;

class CQXWebSocket {
 public:
  enum MessageType : int32_t {
    Binary = 1,
    Text = 2,
    // Any other kind of frame that reaches the queue.
    Other = 3,
  };

  // Results of the operations.
  enum Result : int32_t {
    Success = 0,
    Failure = 1,
    // Nothing available, no data, or no connection.
    NotAvailable = 2,
    AlreadyConnected = 3,
    // The handshake failed, or the connection ended while connecting.
    HandshakeFailed = 4,
    TimedOut = 5,
    // The caller's buffer is smaller than the message, which stays queued.
    BufferTooSmall = 6,
  };

  // What the queue of received messages may hold before the receive thread stops reading from the
  // socket (TCP then holds the peer back) until the owner has read some. One message of any size
  // up to the maximum body size is taken while the queue has room.
  struct QueueLimit {
    // Payloads and a share for each message; 0: the maximum body size (network/QxMaximumBodySize.h).
    uint64_t bytes = 0;
    // 0: any number.
    uint32_t messages = 0;
    // A queue kept full this long, with nothing read from it, while its peer has more to send, ends
    // the connection: this side closes it with 1009 (IsOverrun), and Disconnected follows. 0: the
    // queue waits for its owner however long.
    uint32_t stallMs = 0;
  };

  explicit CQXWebSocket(const CQXString& url);
  // Ends the connection and its thread, then the signals go.
  ~CQXWebSocket();
  CQXWebSocket(const CQXWebSocket&) = delete;
  CQXWebSocket& operator=(const CQXWebSocket&) = delete;

  static std::unique_ptr<CQXWebSocket> Create(const CQXString& url);

  // Offered in the next handshake, in the order added.
  void AddSubprotocol(const CQXString& name);
  // Milliseconds (default 10000); 0 waits for the handshake's outcome without limit.
  void SetConnectTimeout(uint32_t milliseconds);
  uint32_t GetConnectTimeout() const;
  // For this connection and those after it; the default holds the maximum body size.
  void SetQueueLimit(const QueueLimit& limit);
  QueueLimit GetQueueLimit() const;

  // Connects and waits for the handshake's outcome: Success, Failure, AlreadyConnected (also while
  // connecting), HandshakeFailed or TimedOut. A failed or timed-out connect may be tried again.
  int32_t Connect();
  // Starts the connect on a worker and returns at once: Success when started, ConnectFinished then
  // telling the outcome (a Connect result); AlreadyConnected when connected or connecting; Failure
  // when no worker can take it (there are no thread pools). Messages that arrive with the
  // handshake's answer are announced after ConnectFinished.
  int32_t StartConnect();
  // A connect started by StartConnect is under way.
  bool IsConnecting() const;
  // False again once the connection has ended, by Disconnect or from the server's side (then
  // before Disconnected is emitted).
  bool IsConnected() const;
  // One message: a text frame for Text, a binary frame otherwise. NotAvailable without data or
  // connection, Failure when the send fails.
  int32_t Send(MessageType type, const void* data, uint32_t size);
  // The oldest queued message's type and size, left queued (Binary and 0 when the queue is empty);
  // NotAvailable when the connection cannot be read.
  int32_t PeekMessage(MessageType* type, uint32_t* size);
  // Moves the oldest queued message into the buffer; NotAvailable without buffer or message,
  // BufferTooSmall (type and size 0) when it does not fit.
  int32_t ReadMessage(MessageType* type, void* buffer, uint32_t capacity, uint32_t* size);
  // Ends the connection (close status 1000) and the receive thread; abandons a connect under way
  // (Success).
  int32_t Disconnect();
  // The subprotocol the server chose in the last successful handshake ("" for none).
  CQXString GetSubprotocol() const;
  // The connection ended because its peer kept sending while the queue stayed full (QueueLimit's
  // stallMs): this side closed it with 1009. False again at the next connect.
  bool IsOverrun() const;

  // With the socket, when the connection has ended (not after Disconnect).
  CQXSignal<CQXWebSocket*> Disconnected;
  // With the socket, the message's type and its size in bytes, once the message is queued.
  CQXSignal<CQXWebSocket*, MessageType, unsigned int> MessageReceived;
  // With the socket and the outcome of the connect StartConnect started, from its worker.
  CQXSignal<CQXWebSocket*, int32_t> ConnectFinished;

 private:
  const CQXString m_url;
  // Shared with the worker of a connect under way, which may keep an abandoned part a while longer.
  std::shared_ptr<CQXWebSocketPriv> m_priv;
};

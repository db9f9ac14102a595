#pragma once
// The "WebSocketModule" module: the native side of JavaScript's WebSocket. JavaScript picks a
// numeric id for each connection and passes it with every call; the module keeps one engine
// WebSocket per id, opens it, sends text and binary messages on it and closes it, and reports
// what happens as "websocketOpen", "websocketMessage", "websocketFailed" and "websocketClosed",
// each with the connection's id. An id is in the table from the start of "connect" until the
// connection closes (by "close": code 1000; by itself: code 1005) or fails to open.
//
// Reusing the id of an open connection ends that connection: its WebSocket answers the second
// handshake with "already connected", and JavaScript gets "websocketFailed" and no
// "websocketClosed".
//
// Constants: "Version" (10) and "ServerHost" (the development server's address, given by whoever
// registers the module).
//
// Threads: main thread. "connect" starts the engine WebSocket's connect (name resolution, TCP, TLS,
// the opening handshake) on a worker and returns; "websocketOpen" or "websocketFailed" follows
// when the worker is done, so a slow or silent server never holds up the main thread. "close"
// during the connect abandons it: "websocketClosed" (1000) is the id's last event. Each open
// connection has a receive thread of its own in the engine; the connect's outcome and the message
// and close signals reach the module on the main thread through the event dispatcher, so the table
// needs no lock, and a close may destroy the WebSocket that announced it. The engine announces a
// message that arrives with the handshake's answer after the connect's outcome, so JavaScript
// hears of it after "websocketOpen".
//
// What waits for JavaScript is bounded per connection: at most kJavaScriptBytes of events and
// kJavaScriptMessages messages on their way into JavaScript (one message of any size when none
// is), and as much again unread in the WebSocket's queue, whose receive thread then stops reading
// from the socket, so that TCP holds the peer back; each message JavaScript takes lets the next
// one on. A peer that keeps sending while its messages have waited unread for kStallMs is closed
// with 1009: JavaScript gets what was read before, then "websocketClosed" with code 1009 and a
// reason.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "dynamic/QxDynValue.h"
#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"
#include "network/socket/QxWebSocket.h"

namespace qx::react {

class WebSocketModule : public NativeModule<WebSocketModule, EventEmitterModule> {
 public:
  static constexpr uint64_t kJavaScriptBytes = uint64_t{8} << 20;
  static constexpr uint32_t kJavaScriptMessages = 500;
  // Longer than a script may run in one go by default (--js-time-limit), so that a busy script
  // alone never costs a connection.
  static constexpr uint32_t kStallMs = 15000;

  explicit WebSocketModule(std::string serverHost);
  // Destroys every WebSocket still open without sending an event.
  ~WebSocketModule() override;

  static const std::string& GetStaticName();  // "WebSocketModule"

  // options must be an object whose "headers" is null or empty (headers of one's own are not
  // supported); protocols, when an array, lists the subprotocols to offer, in order, as texts.
  // Options without "headers" or a subprotocol that is no text fail the id with "websocketFailed".
  virtual void connect(const std::string& url, const qx::dyn::Value& protocols, const qx::dyn::Value& options,
                       long long id);
  // Does nothing for an unknown id.
  virtual void close(long long id);
  virtual void send(const std::string& text, long long id);
  // The message's bytes as standard base64 text.
  virtual void sendBinary(const std::string& base64, long long id);
  // Sends an empty binary message; an unknown id is only logged.
  virtual void ping(long long id);
  // Offered from the connection's next opening handshake on.
  virtual void addSubprotocol(const std::string& protocol, long long id);

  qx::dyn::Value GetVersion() const { return 10; }
  QX_REACT_CONSTANT(WebSocketModule, "Version", GetVersion);
  qx::dyn::Value GetServerHost() const { return m_serverHost; }
  QX_REACT_CONSTANT(WebSocketModule, "ServerHost", GetServerHost);

  // Slots of each WebSocket's signals.
  void OnMessageReceived(CQXWebSocket* socket, CQXWebSocket::MessageType type, unsigned int length);
  void OnDisconnected(CQXWebSocket* socket);

 private:
  struct Connection {
    std::unique_ptr<CQXWebSocket> socket;
    // Tells this connection's events from those of an earlier one under the same id.
    uint64_t number = 0;
    // The sizes of the messages announced and left unread while JavaScript was behind, oldest
    // first.
    std::deque<unsigned int> unread;
    // The events sent and not yet run by JavaScript.
    uint64_t bytesInJavaScript = 0;
    uint32_t messagesInJavaScript = 0;
  };
  using SocketTable = std::map<long long, Connection>;

  // The outcome of connect attempt number attempt of id; nothing when that attempt is no longer
  // the id's pending one.
  void OnConnectFinished(long long id, uint64_t attempt, int32_t result);
  // Drops the id's WebSocket (which abandons a connect under way) and its pending attempt.
  void Forget(long long id);

  // Reads the unread messages into JavaScript while it has room for them; all of them with all.
  void DeliverUnread(long long id, Connection& connection, bool all);
  // Reads the oldest message of the given size and sends it to JavaScript; false when it failed
  // ("websocketFailed" sent).
  bool DeliverMessage(long long id, Connection& connection, unsigned int length);
  // Main thread: JavaScript has run an event of bytes bytes of connection number.
  void OnJavaScriptTook(uint64_t number, uint64_t bytes);

  // The first entry, in id order, that holds socket; end() when none does.
  SocketTable::iterator FindEntry(const CQXWebSocket* socket);
  // Sends "websocketFailed" for a known error code; other codes send nothing.
  void EmitFailed(long long id, int32_t result);
  // The red-screen report of a call on an id the table does not hold.
  void ReportUnknownId(long long id);
  void ReportFatalError(const std::string& line);

  const std::string m_serverHost;
  SocketTable m_sockets;
  // The attempt whose outcome each connecting id waits for.
  std::map<long long, uint64_t> m_connectAttempts;
  uint64_t m_lastConnectAttempt = 0;
  // Emitted on the JavaScript thread; shared with the tasks queued there, which may outlive the
  // module.
  std::shared_ptr<CQXSignal<uint64_t, uint64_t>> m_javaScriptTook = std::make_shared<CQXSignal<uint64_t, uint64_t>>();
};

}  // namespace qx::react

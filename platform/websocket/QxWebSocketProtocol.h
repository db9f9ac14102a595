#pragma once
// The WebSocket protocol of the port's WebSocket client: websocketpp's client endpoint with its core
// configuration and its stream transport, which never opens a connection itself. The owner moves
// the bytes: it gets every byte to send through the write handler and feeds every received byte
// back with Feed.
//
// websocketpp does not compile as C++20 with this compiler, so this header and its source file
// form a C++17 target of their own: nothing but standard headers here, and no websocketpp type
// leaves the source file.
//
// Threads: CreateConnection, AddSubprotocol, Connect, Close, Release and destruction on the
// owner's thread while nothing else uses the object; after that Feed and EndStream on one reading
// thread, Close there too, and Send on any thread may run at once (websocketpp serialises its own
// state and hands one write at a time to the write handler). The handlers run on the thread whose call caused
// them, mostly the reading thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CQXWebSocketProtocol {
 public:
  // Kinds of received messages, as the engine's WebSocket numbers them.
  enum MessageKind : int32_t {
    Binary = 1,
    Text = 2,
    Other = 3,
  };

  enum CloseResult : int32_t {
    CloseSent = 0,
    // websocketpp refused the close; its text is in the error.
    CloseFailed = 1,
    CloseThrew = 2,
  };

  struct Handlers {
    // The opening handshake succeeded.
    std::function<void()> opened;
    // The connection failed before it opened, with websocketpp's reason.
    std::function<void(const std::string& reason)> failed;
    std::function<void(MessageKind kind, std::vector<uint8_t>&& payload)> message;
    // An open connection ended (close handshake, end of stream or error).
    std::function<void()> closed;
    // Sends all the bytes; false when they could not all be sent. One call per frame or request.
    std::function<bool(const char* data, size_t size)> write;
  };

  // The endpoint: core defaults, the given user agent, every log channel off.
  explicit CQXWebSocketProtocol(const std::string& userAgent);
  ~CQXWebSocketProtocol();
  CQXWebSocketProtocol(const CQXWebSocketProtocol&) = delete;
  CQXWebSocketProtocol& operator=(const CQXWebSocketProtocol&) = delete;

  // The most bytes one received message may hold, for connections created afterwards; a longer
  // one (announced or arriving) ends the connection with status 1009.
  void SetMaxMessageSize(size_t bytes);
  // A new connection to the URL (a previous one is released first); false with websocketpp's
  // reason in error.
  bool CreateConnection(const std::string& url, Handlers handlers, std::string* error);
  // Asks for a subprotocol in the upgrade request; an empty name or one with a character outside
  // the HTTP token characters is refused (false with websocketpp's reason).
  bool AddSubprotocol(const std::string& name, std::string* error);
  // Writes the upgrade request through the write handler.
  bool Connect(std::string* error);
  // Hands received bytes to the connection; answers how many it took (fewer than given once the
  // connection takes no more input).
  size_t Feed(const char* data, size_t size);
  // Tells the connection that its stream ended: in order (failed false) or by an error.
  void EndStream(bool failed);
  // One text or binary message; false with websocketpp's reason (no open connection, among others).
  bool Send(bool text, const void* data, size_t size, std::string* error);
  // Starts the close handshake with the code and reason.
  CloseResult Close(uint16_t code, const std::string& reason, std::string* error);
  // A header of the server's handshake answer; empty when absent.
  std::string GetResponseHeader(const std::string& name) const;
  bool HasConnection() const;
  // Drops the connection without calling any handler again. A connection waiting for bytes holds
  // itself through its pending read, so its stream is ended first, or it would never be freed.
  void Release();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

#pragma once
// The stream-socket interface that the plain TCP socket and the TLS socket share, so that the
// WebSocket back end and the automation transport run over either.
//
// Threads: a socket is driven by its owner's thread; CQXTCPSecureSocket also allows one sender and
// one receiver on two threads (see its comment).

#include <cstdint>

class IQXSocket {
 public:
  // Result of a send or a receive.
  enum Status : int32_t {
    Success = 0,
    // The failure was logged; a failed receive also disconnected the socket.
    Error = 1,
    // A secure socket that is not connected.
    NotConnected = 2,
    // The peer closed the connection (a receive read 0 bytes); the socket was disconnected.
    Closed = 3,
    // Nothing could be moved now: no data on a non-blocking socket, or TLS wants more traffic.
    WouldBlock = 4,
  };

  // A connected or bound socket is disconnected first.
  virtual ~IQXSocket() = default;
  // Connects to the host and port given at construction.
  virtual bool Connect() = 0;
  virtual bool Disconnect() = 0;
  virtual bool IsConnected() const = 0;
  virtual Status Send(const void* data, uint32_t size) = 0;
  virtual Status Send(const void* data, uint32_t size, uint32_t* sent) = 0;
  // Waits without a time-out on a blocking socket.
  virtual Status Receive(void* buffer, uint32_t capacity, uint32_t* received) = 0;
  // Bytes of successful transfers (plaintext for the secure socket).
  virtual uint64_t GetBytesSent() const = 0;
  virtual uint64_t GetBytesReceived() const = 0;
  virtual void SetTimeout(uint32_t milliseconds) = 0;
  virtual uint32_t GetTimeout() const = 0;
  virtual bool SetBlocking(bool enabled) = 0;
  // Waits up to timeoutMs (0: only looks; negative: without limit) until a receive would find something: bytes, or the
  // end of the connection. False when the time passed first, or without a connection. Lets a reader sleep on the
  // connection itself instead of polling it on a timer.
  virtual bool WaitForInput(int32_t timeoutMs) = 0;
  // From any thread: a Connect, wait or receive under way on the owner's thread ends at once and
  // fails, and so does every later Connect. The owner's thread still disconnects and destroys the
  // socket. Lets a connect that nobody waits for any more give up its thread and its server.
  virtual void Interrupt() = 0;
};

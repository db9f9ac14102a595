#pragma once
// The TCP transport of the UI-automation server: the thread "AppiumServer" listens on an address
// and port and serves one client at a time. Every read from the client (at most 1024 bytes, as
// the TCP segments arrived) goes to the owner through DataReceived; the owner's replies are queued
// with Send or SendBytes, whenever they are ready and in any number, and the same thread writes
// them to the client in the order they were queued while it goes on reading. A client stays
// connected however long it is silent (it may be waiting for a reply that takes seconds); one that
// disconnects, even halfway through a reply, loses what was queued for it, and the next one is
// accepted. The command format and its framing belong to the owner.
//
// Each accepted client gets a connection serial (1, 2, ...), announced through ClientConnected
// before any of its data; replies carry the serial they answer, so that a reply made for a client
// that has gone never reaches the next one.
//
// Threads: the transport thread accepts, receives and writes; DataReceived and ClientConnected are
// emitted there, in the order the events happened. Send and SendBytes may be called from any
// thread and never block on the network. Start, Stop and destruction on the owner's thread; Stop
// ends a pending accept and the connection of the current client.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "signal/thread/QxThread.h"

class CQXTCPSocket;

class CQXAppiumTCPServer : public CQXThread {
 public:
  // Where the transport listens unless its owner names another address: this machine only.
  // Opening the port to the network is the user's choice.
  static constexpr const char* kDefaultBindAddress = "127.0.0.1";

  // Nothing is opened yet. The address is a dotted IPv4 address.
  CQXAppiumTCPServer(const CQXString& bindAddress, uint16_t port);
  // Stops, ends the thread, then frees the sockets and the queued replies.
  ~CQXAppiumTCPServer() override;
  CQXAppiumTCPServer(const CQXAppiumTCPServer&) = delete;
  CQXAppiumTCPServer& operator=(const CQXAppiumTCPServer&) = delete;

  // Binds and listens (SO_REUSEADDR, backlog 10), then starts the thread and waits until it runs.
  // False when the port cannot be had or the thread does not start, and while already running.
  bool Start();
  // Closes the listening socket, which ends a pending accept, and ends the current connection.
  void Stop();
  // Queues a reply for the client of the connection serial: the text up to its first NUL byte (an
  // empty text queues nothing). Dropped when that client is no longer the one connected.
  void Send(uint64_t connection, const CQXString& text);
  // As Send, for bytes; the vector is taken and left empty.
  void SendBytes(uint64_t connection, std::vector<uint8_t>& bytes);
  // Waits up to timeoutMs until every reply queued for the connection has been written; false
  // when the time ran out or its client has gone first.
  bool WaitUntilWritten(uint64_t connection, int32_t timeoutMs);

  // One emission per read from the client, with the text up to its first NUL byte.
  CQXSignal<const CQXString&> DataReceived;
  // A client was accepted: its connection serial.
  CQXSignal<uint64_t> ClientConnected;

 protected:
  void Run() override;

 private:
  // Reads from and writes to the client until it goes or the transport stops.
  void Serve(CQXTCPSocket& client);
  // Moves the next queued reply into current; false when none waits.
  bool TakeNextReply(std::vector<uint8_t>& current);
  // The connection (serial, or 0 for none) that replies are taken for from now on; what was
  // queued or unwritten before is dropped.
  void SetConnection(uint64_t connection);
  void Queue(uint64_t connection, std::vector<uint8_t>&& reply);
  void Wake();
  void DrainWake();

  std::mutex m_mutex;
  std::condition_variable m_started;
  bool m_threadSignalled = false;
  std::atomic<bool> m_running{false};
  CQXString m_bindAddress;
  uint16_t m_port;
  std::unique_ptr<CQXTCPSocket> m_listener;
  // An eventfd that a queued reply or Stop writes to, so that the thread's poll wakes.
  int m_wakeFd = -1;
  // The serial of the connected client (0: none), the replies queued for it, and how many of
  // them (with the one being written) are not written yet.
  uint64_t m_connection = 0;
  uint64_t m_lastConnection = 0;
  std::deque<std::vector<uint8_t>> m_replies;
  size_t m_unwritten = 0;
  std::condition_variable m_written;
};

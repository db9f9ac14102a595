#pragma once
// The TCP transport of the UI-automation server: the thread "AppiumServer" listens on an address
// and port, serves one client at a time, hands every received chunk of text (at most 1024 bytes,
// as the TCP segments arrived) to its owner through DataReceived, waits until the owner has
// supplied the reply for that chunk, and sends it back. A client silent for 2000 ms is dropped and
// the next one accepted. The command format and its framing belong to the owner.
//
// Threads: the transport thread accepts, receives and sends. The owner's slot for DataReceived
// runs wherever the signal delivers it and must answer every chunk with exactly one Send or
// SendBytes (any thread); until then the transport thread waits. Start, Stop and destruction on
// the owner's thread; Stop ends a pending accept and a wait for a reply.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "signal/thread/QxThread.h"

class CQXCountDownLatch;
class CQXTCPSocket;

class CQXAppiumTCPServer : public CQXThread {
 public:
  // Where the transport listens unless its owner names another address: this machine only.
  // Opening the port to the network is the user's choice.
  static constexpr const char* kDefaultBindAddress = "127.0.0.1";

  // Nothing is opened yet. The address is a dotted IPv4 address.
  CQXAppiumTCPServer(const CQXString& bindAddress, uint16_t port);
  // Stops, ends the thread, then frees the sockets, the replies and the latch.
  ~CQXAppiumTCPServer() override;

  // Binds and listens (SO_REUSEADDR, backlog 10), then starts the thread and waits until it runs.
  // False when the port cannot be had or the thread does not start, and while already running.
  bool Start();
  // Closes the listening socket, which ends a pending accept, and releases a wait for a reply.
  void Stop();
  // The reply to the current chunk: the text up to its first NUL byte (an empty text sends nothing).
  void Send(const CQXString& text);
  // The reply to the current chunk as bytes, all sent; the vector receives the previous buffer.
  void SendBytes(std::vector<uint8_t>& bytes);

  // One emission per received chunk, with the text up to its first NUL byte.
  CQXSignal<const CQXString&> DataReceived;

 protected:
  void Run() override;

 private:
  // Sends and empties the pending replies, then arms a fresh latch. Called with the mutex held.
  void SendPendingReplies(CQXTCPSocket& client);

  std::mutex m_mutex;
  std::condition_variable m_started;
  bool m_threadSignalled = false;
  std::atomic<bool> m_running{false};
  CQXString m_bindAddress;
  uint16_t m_port;
  std::unique_ptr<CQXTCPSocket> m_listener;
  CQXString m_textReply;
  std::vector<uint8_t> m_binaryReply;
  std::unique_ptr<CQXCountDownLatch> m_latch;
};

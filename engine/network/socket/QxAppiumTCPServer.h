#pragma once
// The TCP transport of the UI-automation server: the thread "AppiumServer" listens on an address
// and port and serves one client at a time. Every read from the client (at most 1024 bytes, as
// the TCP segments arrived) goes to the owner through DataReceived; the owner's replies are queued
// with Send or SendBytes, whenever they are ready, and the same thread writes them to the client in
// the order they were queued while it goes on reading. A client that disconnects, even halfway
// through a reply, loses what was queued for it, and the next one is accepted. The command format
// and its framing belong to the owner.
//
// Each accepted client gets a connection serial (1, 2, ...), announced through ClientConnected
// before any of its data; replies carry the serial they answer, so that a reply made for a client
// that has gone never reaches the next one.
//
// One client must not keep the others out. The transport lets a client go when for kIdleLimitMs
// nothing came from it and nothing could be written to it, unless the owner still owes it a reply:
// an owner that cuts commands out of the stream says so with BeginCommand, and each Send or
// SendBytes then settles one owed reply. So a client that connects and says nothing, or stops
// halfway through a command, or does not read its replies, is let go after 2 s, while one whose
// command takes seconds is kept. The owner also bounds what one client can ask of it: BeginCommand
// refuses beyond the owner's limit of replies owed or not yet written, and SendInTurn answers such
// a command without the owner's thread, after the replies owed before it. Replies wait for the
// client to read them up to kMaxWaitingBytes; a client that lets more pile up is let go.
//
// Threads: the transport thread accepts, receives and writes; DataReceived and ClientConnected are
// emitted there, in the order the events happened (an owner that counts commands connects to
// DataReceived directly, so that a command is owed before the transport next looks at the time).
// Send, SendBytes, SendInTurn, BeginCommand and IsClientConnected may be called from any thread and
// never block on the network. Start, Stop and destruction on the owner's thread; Stop ends a
// pending accept and the connection of the current client.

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
  // How long a client may leave the connection still (nothing received, nothing written) while no
  // reply is owed to it.
  static constexpr int32_t kIdleLimitMs = 2000;
  // The most bytes of replies that wait for a client to read them; one reply of any size is taken
  // when nothing waits.
  static constexpr size_t kMaxWaitingBytes = size_t{64} << 20;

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
  // empty text queues nothing). Settles one reply owed to the client, if any. Dropped when that
  // client is no longer the one connected.
  void Send(uint64_t connection, const CQXString& text);
  // As Send, for bytes; the vector is taken and left empty.
  void SendBytes(uint64_t connection, std::vector<uint8_t>& bytes);
  // The owner takes on a command of the client: one more reply is owed to it, and the client is
  // kept while it waits. False, and nothing owed, when maxOwed replies are owed or not yet written
  // already, or the client is no longer the one connected.
  bool BeginCommand(uint64_t connection, uint32_t maxOwed);
  // Queues a reply made without the owner's thread (a refusal): it goes out once every reply owed
  // to the client now has been queued, so the client's replies keep the order of its commands.
  void SendInTurn(uint64_t connection, const CQXString& text);
  // Whether the client of the serial is still the one connected (and not being let go).
  bool IsClientConnected(uint64_t connection);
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
  // Reads from and writes to the client until it goes, is let go or the transport stops.
  void Serve(CQXTCPSocket& client, uint64_t connection);
  // The connection (serial, or 0 for none) that replies are taken for from now on; what was
  // queued, owed or unwritten before is dropped.
  void SetConnection(uint64_t connection);
  void Queue(uint64_t connection, std::vector<uint8_t>&& reply);
  // With the mutex held: whether the serial is the connected client's.
  bool IsCurrentLocked(uint64_t connection) const;
  // With the mutex held: whether size more bytes may wait for the client; when not, the client is
  // marked to be let go.
  bool AdmitLocked(uint64_t connection, size_t size);
  // With the mutex held: queues the replies made ahead whose turn has come.
  void ReleaseInTurnLocked();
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
  // A reply made ahead of its turn: it goes out once `after` replies were settled.
  struct InTurnReply {
    uint64_t after;
    std::vector<uint8_t> bytes;
  };
  // The serial of the connected client (0: none), the replies queued for it, how many of them
  // (with the one being written) are not written yet, and their bytes with those made ahead.
  uint64_t m_connection = 0;
  uint64_t m_lastConnection = 0;
  std::deque<std::vector<uint8_t>> m_replies;
  size_t m_unwritten = 0;
  size_t m_waitingBytes = 0;
  // Commands the owner took on for the client, and the replies that settled them: their
  // difference is what the owner owes.
  uint64_t m_begun = 0;
  uint64_t m_settled = 0;
  std::deque<InTurnReply> m_inTurn;
  // The client is let go at the thread's next look.
  bool m_letGo = false;
  std::condition_variable m_written;
};

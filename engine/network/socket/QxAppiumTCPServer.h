#pragma once
// The TCP transport of the UI-automation server: the thread "AppiumServer" listens on an address
// and port and serves up to kMaxClients clients side by side, waiting on all of their connections
// at once, so that a client slow to send or to read delays no other. Every read from a client (at
// most 1024 bytes, as the TCP segments arrived) goes to the owner through DataReceived with the
// client's connection serial; the owner's replies are queued with Send or SendBytes for that
// serial, whenever they are ready, and the same thread writes each client's replies to it in the
// order they were queued while it goes on reading. A client that disconnects, even halfway through
// a reply, loses what was queued for it. The command format and its framing belong to the owner.
// Connections beyond kMaxClients wait in the listening socket's backlog until a client goes.
//
// Each accepted client gets a connection serial (1, 2, ...), announced through ClientConnected
// before any of its data, and ClientDisconnected once it has gone; replies carry the serial they
// answer, so that a reply made for a client that has gone never reaches another.
//
// A client does not hold its place without end. Received bytes are not its activity: whole
// commands are, which the owner that cuts them out of the stream reports (CommandStarted when the
// first byte of one came, CommandCompleted when it is whole). The transport lets a client go when
// for kIdleLimitMs no command came from it and nothing could be written to it, unless the owner
// still owes it a reply (BeginCommand, and each Send or SendBytes then settles one owed reply);
// and it lets a client go whose command begun is not whole kCommandLimitMs after its first byte,
// whatever came meanwhile. So a client that connects and says nothing or only blanks, or stops
// halfway through a command or trickles it, or does not read its replies, is let go within
// seconds, while one whose command takes the owner seconds is kept. An owner that finds the stream
// is no protocol at all has the client let go at once (LetGo). The owner also bounds what one
// client can ask of it: BeginCommand refuses beyond the owner's limit of replies owed or not yet
// written, and SendInTurn answers such a command without the owner's thread, after the replies
// owed before it. Replies of
// all clients together wait to be read up to kMaxWaitingBytes; a client that has replies waiting
// and would make them more is let go (one reply of any size is taken for a client that has none
// waiting).
//
// Threads: the transport thread accepts, receives and writes; DataReceived, ClientConnected and
// ClientDisconnected are emitted there, in the order the events happened (an owner that counts
// commands connects to DataReceived directly, so that a command is owed before the transport next
// looks at the time). Send, SendBytes, SendInTurn, BeginCommand, CommandStarted, CommandCompleted,
// LetGo and IsClientConnected may be called from any thread and never block on the network. Start,
// Stop and destruction on the owner's thread; Stop ends the thread's loop, which closes the
// listening socket and every connection.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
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
  // The most clients served at once.
  static constexpr size_t kMaxClients = 32;
  // How long a client may go without a whole command, nothing written to it, while no reply is
  // owed to it and no command of it is begun.
  static constexpr int32_t kIdleLimitMs = 2000;
  // How long a command may take to arrive whole from its first byte on.
  static constexpr int32_t kCommandLimitMs = 5000;
  // The most bytes of replies that wait for their clients to read them; one reply of any size is
  // taken for a client that has none waiting.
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
  // Ends the thread's loop: the listening socket and every connection are closed as it leaves.
  void Stop();
  // Queues a reply for the client of the connection serial: the text up to its first NUL byte (an
  // empty text queues nothing). Settles one reply owed to the client, if any. Dropped when that
  // client is no longer connected.
  void Send(uint64_t connection, const CQXString& text);
  // As Send, for bytes; the vector is taken and left empty.
  void SendBytes(uint64_t connection, std::vector<uint8_t>& bytes);
  // The owner takes on a command of the client: one more reply is owed to it, and the client is
  // kept while it waits. False, and nothing owed, when maxOwed replies are owed or not yet written
  // already, or the client is no longer connected.
  bool BeginCommand(uint64_t connection, uint32_t maxOwed);
  // Queues a reply made without the owner's thread (a refusal): it goes out once every reply owed
  // to the client now has been queued, so the client's replies keep the order of its commands.
  void SendInTurn(uint64_t connection, const CQXString& text);
  // The owner's cutting of the client's stream: the first byte of a command came, and the client
  // has kCommandLimitMs from now to send the rest; or the command begun is whole, which counts as
  // the client's activity.
  void CommandStarted(uint64_t connection);
  void CommandCompleted(uint64_t connection);
  // The client is let go before anything more is read from it; what it sent that was not read yet
  // goes with the connection, and so do its queued replies.
  void LetGo(uint64_t connection);
  // Whether the client of the serial is still connected (and not being let go).
  bool IsClientConnected(uint64_t connection);
  // Waits up to timeoutMs until every reply queued for the connection has been written; false
  // when the time ran out or its client has gone first.
  bool WaitUntilWritten(uint64_t connection, int32_t timeoutMs);

  // One emission per read from a client: its connection serial, and the text up to its first NUL
  // byte.
  CQXSignal<uint64_t, const CQXString&> DataReceived;
  // A client was accepted: its connection serial.
  CQXSignal<uint64_t> ClientConnected;
  // A client has gone (it left, was let go, or the transport stopped): its connection serial.
  CQXSignal<uint64_t> ClientDisconnected;

 protected:
  void Run() override;

 private:
  // A reply made ahead of its turn: it goes out once `after` replies were settled.
  struct InTurnReply {
    uint64_t after;
    std::vector<uint8_t> bytes;
  };
  // One connected client. The socket, the reply being written, lastMoved and wasWaiting belong to
  // the transport thread; the rest is guarded by the mutex.
  struct Client {
    std::unique_ptr<CQXTCPSocket> socket;
    std::vector<uint8_t> current;
    size_t offset = 0;
    // The last time a command came whole, bytes were written, or the client waited for its owner.
    std::chrono::steady_clock::time_point lastMoved;
    bool wasWaiting = false;
    // A command came whole since the thread last looked.
    bool commandCame = false;
    // A command is begun and not whole yet: since when.
    bool commandOpen = false;
    std::chrono::steady_clock::time_point commandStarted;
    // The replies queued, how many of them (with the one being written) are not written yet, and
    // their bytes with those made ahead.
    std::deque<std::vector<uint8_t>> replies;
    size_t unwritten = 0;
    size_t waitingBytes = 0;
    // Commands the owner took on for the client, and the replies that settled them: their
    // difference is what the owner owes.
    uint64_t begun = 0;
    uint64_t settled = 0;
    std::deque<InTurnReply> inTurn;
    // The client is let go at the thread's next look.
    bool letGo = false;
  };

  // The thread's passes: takes the replies whose turn has come, lets go the clients that are to
  // go or have been still too long, and answers the longest the poll may wait (-1: without limit).
  int32_t Look();
  void AcceptClients();
  // Reads from and writes to one client as its poll result says; false when it has gone.
  bool Serve(uint64_t connection, Client& client, short events);
  // Closes the client's connection and drops what was queued for it.
  void Remove(uint64_t connection);
  void Queue(uint64_t connection, std::vector<uint8_t>&& reply);
  // With the mutex held: the client of the serial, unless it has gone or is being let go.
  Client* FindCurrentLocked(uint64_t connection);
  // With the mutex held: whether size more bytes may wait for the client; when not, the client is
  // marked to be let go.
  bool AdmitLocked(uint64_t connection, Client& client, size_t size);
  // With the mutex held: marks the client to be let go and drops its queued replies.
  static void LetGoLocked(Client& client);
  // With the mutex held: queues the client's replies made ahead whose turn has come.
  static void ReleaseInTurnLocked(Client& client);
  void Wake();
  void DrainWake();

  std::mutex m_mutex;
  std::condition_variable m_started;
  bool m_threadSignalled = false;
  std::atomic<bool> m_running{false};
  CQXString m_bindAddress;
  uint16_t m_port;
  // Replaced only by Start, after the thread has ended; used by the thread alone while it runs.
  std::unique_ptr<CQXTCPSocket> m_listener;
  // An eventfd that a queued reply or Stop writes to, so that the thread's poll wakes.
  int m_wakeFd = -1;
  // The connected clients by serial (entries are made and erased by the thread, under the mutex).
  std::map<uint64_t, std::unique_ptr<Client>> m_clients;
  uint64_t m_lastConnection = 0;
  // The bytes of every client's replies that wait to be written.
  size_t m_waitingBytes = 0;
  std::condition_variable m_written;
};

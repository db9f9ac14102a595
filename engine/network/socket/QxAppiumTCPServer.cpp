/*
 * Runs a single poll loop that accepts clients, hands their bytes to the owner and writes the
 * queued replies. Calls from other threads only change a client's record under m_mutex, and those
 * that give the loop work wake it through an eventfd; the loop alone touches the sockets and adds
 * or erases clients. Each pass goes through Look, which picks the next reply and expires still
 * clients, then poll, Serve for each ready client, and AcceptClients. Signals are emitted with the
 * mutex released, so a handler may call back into the server.
 */
#include "network/socket/QxAppiumTCPServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/diagnostics/QxLog.h"
#include "network/socket/QxTCPSocket.h"

namespace {

constexpr const char* kAppiumTCPServerTag = "QxAppiumTCPServer";
constexpr uint32_t kChunkSize = 1024;
// The most one write hands to the system; the rest follows as the client reads.
constexpr size_t kWriteChunk = 1 << 20;
constexpr int32_t kBacklog = 10;
// 128 KiB. Handlers connected directly to the signals run on this stack too, on top of the receive
// buffer in Serve.
constexpr size_t kStackSize = 131072;

}  // namespace

CQXAppiumTCPServer::CQXAppiumTCPServer(const CQXString& bindAddress, uint16_t port)
    : CQXThread("AppiumServer", CQXThread::Inherit, kStackSize),
      m_bindAddress(bindAddress),
      m_port(port),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The thread polls both the listening socket and the eventfd, so they are released only after
// Join.
CQXAppiumTCPServer::~CQXAppiumTCPServer() {
  Stop();
  Join();
  m_listener.reset();
  if (m_wakeFd >= 0) {
    ::close(m_wakeFd);
  }
}

bool CQXAppiumTCPServer::Start() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_running.load()) {
    return false;
  }
  if (m_wakeFd < 0) {
    QX_LOG(kAppiumTCPServerTag, CQXLogSeverity::Error, "eventfd() failed: %s", std::strerror(errno));
    return false;
  }
  // A thread that was stopped may still be leaving its loop with the old listening socket.
  lock.unlock();
  // Joined with the mutex released: the leaving thread takes it in Remove for each client, and
  // holding it here would block both threads for good.
  Join();
  lock.lock();

  m_listener = CQXTCPSocket::Create(m_bindAddress, m_port);
  const int reuse = 1;
  // Non-blocking: the thread accepts only when the poll says a connection waits, and a client
  // that gave up meanwhile must not leave it waiting in accept.
  if (!m_listener->SetOption(SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) || !m_listener->Bind() ||
      !m_listener->Listen(kBacklog) || !m_listener->SetBlocking(false)) {
    m_listener.reset();
    return false;
  }
  m_clients.clear();
  m_waitingBytes = 0;
  // The Stop that ended an earlier run may have left a count in the eventfd, which would make the
  // first poll return at once.
  DrainWake();
  // Both flags are set before the thread starts: a signal left from an earlier run would end the
  // wait below too soon, and Run leaves its loop at once when m_running is false.
  m_threadSignalled = false;
  m_running.store(true);
  if (!StartThread(false)) {
    m_running.store(false);
    m_listener.reset();
    return false;
  }
  // Waiting releases the mutex, which Run needs to set the flag. The condition also holds when the
  // thread signalled before this line was reached.
  m_started.wait(lock, [this] { return m_threadSignalled; });
  return true;
}

void CQXAppiumTCPServer::Stop() {
  // Cleared before the wake: a thread woken first could still see true and go back into a poll
  // without limit.
  m_running.store(false);
  Wake();
}

void CQXAppiumTCPServer::Send(uint64_t connection, const CQXString& text) {
  const char* begin = text.GetCString();
  Queue(connection, std::vector<uint8_t>(begin, begin + ::strnlen(begin, text.GetByteLength())));
}

void CQXAppiumTCPServer::SendBytes(uint64_t connection, std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> reply;
  // Swapped before anything is checked, so the caller's vector ends up empty even when the reply
  // is dropped.
  reply.swap(bytes);
  Queue(connection, std::move(reply));
}

void CQXAppiumTCPServer::Queue(uint64_t connection, std::vector<uint8_t>&& reply) {
  if (reply.empty()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Client* client = FindCurrentLocked(connection);
    if (client == nullptr) {
      QX_LOG(kAppiumTCPServerTag, CQXLogSeverity::Debug, "Reply for connection %llu dropped: its client has gone.",
             static_cast<unsigned long long>(connection));
      return;
    }
    if (AdmitLocked(connection, *client, reply.size())) {
      client->waitingBytes += reply.size();
      m_waitingBytes += reply.size();
      client->replies.push_back(std::move(reply));
      ++client->unwritten;
      // With begun 3 and settled 1, this reply raises settled to 2 and frees a refusal whose after
      // is 2. The reply was pushed above, so the refusal lands behind it. A reply sent when
      // nothing is owed settles nothing.
      if (client->settled < client->begun) {
        ++client->settled;
        ReleaseInTurnLocked(*client);
      }
    }
  }
  // The thread writes the reply, or lets the client go.
  Wake();
}

bool CQXAppiumTCPServer::BeginCommand(uint64_t connection, uint32_t maxOwed) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // For example, begun 5, settled 3 and unwritten 2 make 2 + 2 = 4, so a maxOwed of 4 refuses.
  Client* client = FindCurrentLocked(connection);
  // A reply counts until the client has it: a client that does not read gets no more work done.
  if (client == nullptr || client->begun - client->settled + client->unwritten >= maxOwed) {
    return false;
  }
  ++client->begun;
  return true;
}

void CQXAppiumTCPServer::SendInTurn(uint64_t connection, const CQXString& text) {
  const char* begin = text.GetCString();
  std::vector<uint8_t> reply(begin, begin + ::strnlen(begin, text.GetByteLength()));
  if (reply.empty()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Client* client = FindCurrentLocked(connection);
    if (client == nullptr) {
      return;
    }
    if (AdmitLocked(connection, *client, reply.size())) {
      // The bytes count against the limit from now on, but unwritten grows only when
      // ReleaseInTurnLocked moves the reply into the queue.
      client->waitingBytes += reply.size();
      m_waitingBytes += reply.size();
      // Refusals come in bursts: those that wait for the same reply share one buffer.
      std::deque<InTurnReply>& inTurn = client->inTurn;
      if (!inTurn.empty() && inTurn.back().after == client->begun) {
        inTurn.back().bytes.insert(inTurn.back().bytes.end(), reply.begin(), reply.end());
      } else {
        inTurn.push_back({client->begun, std::move(reply)});
      }
      // When nothing is owed, begun equals settled and the reply is queued at once; with begun 5
      // and settled 3 it waits for two more replies.
      ReleaseInTurnLocked(*client);
    }
  }
  Wake();
}

void CQXAppiumTCPServer::CommandStarted(uint64_t connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (Client* client = FindCurrentLocked(connection)) {
    client->commandOpen = true;
    client->commandStarted = std::chrono::steady_clock::now();
  }
}

void CQXAppiumTCPServer::CommandCompleted(uint64_t connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (Client* client = FindCurrentLocked(connection)) {
    client->commandOpen = false;
    // Only a flag, since lastMoved belongs to the transport thread; Look turns it into a new time.
    client->commandCame = true;
  }
}

void CQXAppiumTCPServer::LetGo(uint64_t connection) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Client* client = FindCurrentLocked(connection)) {
      LetGoLocked(*client);
    }
  }
  Wake();
}

bool CQXAppiumTCPServer::IsClientConnected(uint64_t connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return FindCurrentLocked(connection) != nullptr;
}

// The pointer holds only as long as the caller keeps the mutex, because Remove erases the record
// under it.
CQXAppiumTCPServer::Client* CQXAppiumTCPServer::FindCurrentLocked(uint64_t connection) {
  const auto found = m_clients.find(connection);
  return found == m_clients.end() || found->second->letGo ? nullptr : found->second.get();
}

bool CQXAppiumTCPServer::AdmitLocked(uint64_t connection, Client& client, size_t size) {
  // With 60 MiB waiting in all, a further 5 MiB passes the 64 MiB limit: a client with replies
  // waiting is let go, while one with none is still served. The total can therefore exceed the
  // limit.
  if (client.waitingBytes == 0 || m_waitingBytes + size <= kMaxWaitingBytes) {
    return true;
  }
  QX_LOG(kAppiumTCPServerTag, CQXLogSeverity::Warning,
         "Client of connection %llu let go: it does not read its replies (%zu bytes wait).",
         static_cast<unsigned long long>(connection), client.waitingBytes + size);
  LetGoLocked(client);
  return false;
}

// The reply in current is left alone, because the thread may be writing it without the mutex. The
// byte counts stay too; Remove takes them off the total.
void CQXAppiumTCPServer::LetGoLocked(Client& client) {
  client.letGo = true;
  client.replies.clear();
  client.inTurn.clear();
}

void CQXAppiumTCPServer::ReleaseInTurnLocked(Client& client) {
  // begun only grows, so the after values stand in rising order and looking at the front is
  // enough.
  while (!client.inTurn.empty() && client.inTurn.front().after <= client.settled) {
    client.replies.push_back(std::move(client.inTurn.front().bytes));
    ++client.unwritten;
    client.inTurn.pop_front();
  }
}

// Replies still held in inTurn are not counted. Calling this on the transport thread while replies
// wait would use up the whole timeout, since that thread does the writing.
bool CQXAppiumTCPServer::WaitUntilWritten(uint64_t connection, int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto written = [&] {
    const auto found = m_clients.find(connection);
    return found != m_clients.end() && found->second->unwritten == 0;
  };
  m_written.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [&] { return m_clients.count(connection) == 0 || written(); });
  return written();
}

void CQXAppiumTCPServer::Wake() {
  if (m_wakeFd < 0) {
    return;
  }
  const uint64_t one = 1;
  // The result can be ignored: if the counter is too full to take one more, the descriptor is
  // readable already and the poll wakes anyway.
  const ssize_t written = ::write(m_wakeFd, &one, sizeof(one));
  (void)written;
}

void CQXAppiumTCPServer::DrainWake() {
  uint64_t count = 0;
  // One read sets the counter back to zero however many wakes came. The descriptor is
  // non-blocking, so a zero count does not hold up the caller.
  const ssize_t got = ::read(m_wakeFd, &count, sizeof(count));
  (void)got;
}

void CQXAppiumTCPServer::Run() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threadSignalled = true;
  }
  m_started.notify_all();

  // Entry 0 is the eventfd and entry 1 the listening socket, where poll skips a descriptor of -1;
  // the client at polled[i] has entry i + 2.
  std::vector<pollfd> waits;
  std::vector<std::pair<uint64_t, Client*>> polled;
  while (m_running.load() && !IsTerminationRequested()) {
    const int32_t timeoutMs = Look();
    // The listening socket is left alone while the clients are as many as may be: further
    // connections wait in its backlog.
    waits.assign(
        {{m_wakeFd, POLLIN, 0}, {m_clients.size() < kMaxClients ? m_listener->GetDescriptor() : -1, POLLIN, 0}});
    polled.clear();
    // Read without the mutex, as this thread alone adds and erases entries.
    for (const auto& [connection, client] : m_clients) {
      // POLLOUT is asked for only with a reply in hand; an idle socket is nearly always writable
      // and would keep the poll from ever waiting.
      const short events = static_cast<short>(POLLIN | (client->current.empty() ? 0 : POLLOUT));
      waits.push_back({client->socket->GetDescriptor(), events, 0});
      polled.emplace_back(connection, client.get());
    }
    const int ready = ::poll(waits.data(), waits.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) {
      QX_LOG(kAppiumTCPServerTag, CQXLogSeverity::Error, "poll() failed: %s", std::strerror(errno));
      break;
    }
    if (!m_running.load()) {
      break;
    }
    if (ready <= 0) {
      continue;
    }
    // Drained before the next Look, so a reply queued after the drain leaves a new count and
    // cannot be slept through.
    if ((waits[0].revents & POLLIN) != 0) {
      DrainWake();
    }
    // Goes over the snapshot and not m_clients, because Remove erases from the map; each step
    // removes at most its own client, so the later pointers stay valid.
    for (size_t index = 0; index < polled.size(); ++index) {
      const short events = waits[index + 2].revents;
      if (events != 0 && !Serve(polled[index].first, *polled[index].second, events)) {
        Remove(polled[index].first);
      }
    }
    if ((waits[1].revents & POLLIN) != 0) {
      AcceptClients();
    }
  }
  // Reached after Stop, a termination request or a failed poll. Each client goes through Remove,
  // so the owner hears ClientDisconnected for it.
  while (!m_clients.empty()) {
    Remove(m_clients.begin()->first);
  }
  m_listener->Disconnect();
  // Needed when the loop ended without Stop: otherwise Start would take the server for running and
  // refuse.
  m_running.store(false);
}

int32_t CQXAppiumTCPServer::Look() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  int32_t timeoutMs = -1;
  // Collected first and removed after the lock is released: Remove locks the same mutex and erases
  // from the map being walked.
  std::vector<uint64_t> leaving;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [connection, client] : m_clients) {
      if (client->letGo) {
        leaving.push_back(connection);
        continue;
      }
      if (client->current.empty() && !client->replies.empty()) {
        // The reply stays counted in unwritten and waitingBytes until Serve has written its last
        // byte.
        client->current = std::move(client->replies.front());
        client->offset = 0;
        client->replies.pop_front();
      }
      const bool waitingForOwner = client->current.empty() && client->settled < client->begun;
      // The still time counts from when the owner's reply came, not from when it was asked for.
      if (waitingForOwner || client->wasWaiting || client->commandCame) {
        // If a reply is owed for nine seconds, this moves the time forward at each look, and the
        // client has its full 2000 ms once the reply has come.
        client->lastMoved = now;
      }
      client->wasWaiting = waitingForOwner;
      client->commandCame = false;
      // A command begun has its own limit, which what the client sends meanwhile does not put off.
      const int32_t limitMs = client->commandOpen ? kCommandLimitMs : kIdleLimitMs;
      const auto since = client->commandOpen ? client->commandStarted : client->lastMoved;
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
      if (elapsed >= limitMs) {
        QX_LOG(kAppiumTCPServerTag, CQXLogSeverity::Debug,
               client->commandOpen
                   ? "Client of connection %llu let go: its command is not whole after %d ms."
                   : "Client of connection %llu let go: no command came and nothing was written for %d ms.",
               static_cast<unsigned long long>(connection), limitMs);
        leaving.push_back(connection);
        continue;
      }
      // The division into milliseconds rounds down, so at least 1 ms is left here. Clients with
      // 500 and 300 ms left make the poll wait 300.
      const auto left = static_cast<int32_t>(limitMs - elapsed);
      timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
    }
  }
  for (const uint64_t connection : leaving) {
    Remove(connection);
  }
  return timeoutMs;
}

void CQXAppiumTCPServer::AcceptClients() {
  while (m_clients.size() < kMaxClients) {
    std::unique_ptr<CQXTCPSocket> socket = m_listener->Accept(false);
    if (!socket) {
      return;
    }
    // Writes must not wait for a client that reads slowly: reading goes on meanwhile.
    socket->SetBlocking(false);
    // The counter is not reset by Start, so a serial from an earlier run does not match a new
    // client.
    const uint64_t connection = ++m_lastConnection;
    auto client = std::make_unique<Client>();
    client->socket = std::move(socket);
    // Without it the time would be the clock's zero point, and the client could look idle at its
    // first Look.
    client->lastMoved = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_clients.emplace(connection, std::move(client));
    }
    ClientConnected.Emit(connection);
  }
}

bool CQXAppiumTCPServer::Serve(uint64_t connection, Client& client, short events) {
  // A hang-up or an error is read as well, so that the status of Receive tells whether the client
  // has gone.
  if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
    char buffer[kChunkSize];
    uint32_t received = 0;
    // One read per pass, so a client that sends much cannot keep the others waiting; what is left
    // makes the next poll return at once.
    const IQXSocket::Status status = client.socket->Receive(buffer, kChunkSize, &received);
    if (status == IQXSocket::Closed || status == IQXSocket::Error || status == IQXSocket::NotConnected) {
      return false;
    }
    if (status == IQXSocket::Success && received > 0) {
      const CQXString text(buffer, static_cast<uint32_t>(::strnlen(buffer, received)));
      // The size only: what a client sends may be what a user would type.
      QX_LOG(kAppiumTCPServerTag, CQXLogSeverity::Debug, "DataReceived (%u bytes).", text.GetByteLength());
      // The client reference stays valid through the handlers: even LetGo only marks the record,
      // and erasing it is left to this thread.
      DataReceived.Emit(connection, text);
      // Let go by its owner: nothing more of it is read or written.
      if (!IsClientConnected(connection)) {
        return false;
      }
    }
  }
  if (client.current.empty() || (events & POLLOUT) == 0) {
    return true;
  }
  uint32_t sent = 0;
  // A reply of 2.5 MiB takes at least three passes, and the other clients are served between them.
  const auto chunk = static_cast<uint32_t>(std::min(client.current.size() - client.offset, kWriteChunk));
  if (client.socket->Send(client.current.data() + client.offset, chunk, &sent) == IQXSocket::Error) {
    return false;
  }
  if (sent > 0) {
    client.lastMoved = std::chrono::steady_clock::now();
  }
  // When nothing could be sent the offset stays, and the next poll asks for POLLOUT again.
  client.offset += sent;
  if (client.offset == client.current.size()) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      --client.unwritten;
      // Taken off only when the whole reply is out, so a reply half written still counts with its
      // full size.
      client.waitingBytes -= client.current.size();
      m_waitingBytes -= client.current.size();
    }
    client.current.clear();
    client.offset = 0;
    m_written.notify_all();
  }
  return true;
}

void CQXAppiumTCPServer::Remove(uint64_t connection) {
  std::unique_ptr<Client> client;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_clients.find(connection);
    if (found == m_clients.end()) {
      return;
    }
    // Moved out of the map so that the socket is closed after the mutex is released.
    client = std::move(found->second);
    m_clients.erase(found);
    m_waitingBytes -= client->waitingBytes;
  }
  // Wakes WaitUntilWritten, which then finds no such client and returns false.
  m_written.notify_all();
  // Closed before the owner hears of it.
  client.reset();
  ClientDisconnected.Emit(connection);
}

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
constexpr size_t kStackSize = 131072;

}  // namespace

CQXAppiumTCPServer::CQXAppiumTCPServer(const CQXString& bindAddress, uint16_t port)
    : CQXThread("AppiumServer", CQXThread::Inherit, kStackSize),
      m_bindAddress(bindAddress),
      m_port(port),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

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
  Join();
  lock.lock();

  m_listener = CQXTCPSocket::Create(m_bindAddress, m_port);
  const int reuse = 1;
  if (!m_listener->SetOption(SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) || !m_listener->Bind() ||
      !m_listener->Listen(kBacklog)) {
    m_listener.reset();
    return false;
  }
  m_connection = 0;
  m_replies.clear();
  m_unwritten = 0;
  m_waitingBytes = 0;
  m_begun = 0;
  m_settled = 0;
  m_inTurn.clear();
  m_letGo = false;
  DrainWake();
  m_threadSignalled = false;
  m_running.store(true);
  if (!StartThread(false)) {
    m_running.store(false);
    m_listener.reset();
    return false;
  }
  m_started.wait(lock, [this] { return m_threadSignalled; });
  return true;
}

void CQXAppiumTCPServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_listener) {
      // Closing the listening socket wakes the accept that waits on it.
      while (m_listener->IsBound()) {
        m_listener->Disconnect();
      }
    }
    m_running.store(false);
  }
  Wake();
}

void CQXAppiumTCPServer::Send(uint64_t connection, const CQXString& text) {
  const char* begin = text.GetCString();
  Queue(connection, std::vector<uint8_t>(begin, begin + ::strnlen(begin, text.GetByteLength())));
}

void CQXAppiumTCPServer::SendBytes(uint64_t connection, std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> reply;
  reply.swap(bytes);
  Queue(connection, std::move(reply));
}

void CQXAppiumTCPServer::Queue(uint64_t connection, std::vector<uint8_t>&& reply) {
  if (reply.empty()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!IsCurrentLocked(connection)) {
      QX_LOG(kAppiumTCPServerTag, CQXLogSeverity::Debug, "Reply for connection %llu dropped: its client has gone.",
             static_cast<unsigned long long>(connection));
      return;
    }
    if (AdmitLocked(connection, reply.size())) {
      m_waitingBytes += reply.size();
      m_replies.push_back(std::move(reply));
      ++m_unwritten;
      if (m_settled < m_begun) {
        ++m_settled;
        ReleaseInTurnLocked();
      }
    }
  }
  // The thread writes the reply, or lets the client go.
  Wake();
}

bool CQXAppiumTCPServer::BeginCommand(uint64_t connection, uint32_t maxOwed) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A reply counts until the client has it: a client that does not read gets no more work done.
  if (!IsCurrentLocked(connection) || m_begun - m_settled + m_unwritten >= maxOwed) {
    return false;
  }
  ++m_begun;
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
    if (!IsCurrentLocked(connection)) {
      return;
    }
    if (AdmitLocked(connection, reply.size())) {
      m_waitingBytes += reply.size();
      // Refusals come in bursts: those that wait for the same reply share one buffer.
      if (!m_inTurn.empty() && m_inTurn.back().after == m_begun) {
        m_inTurn.back().bytes.insert(m_inTurn.back().bytes.end(), reply.begin(), reply.end());
      } else {
        m_inTurn.push_back({m_begun, std::move(reply)});
      }
      ReleaseInTurnLocked();
    }
  }
  Wake();
}

bool CQXAppiumTCPServer::IsClientConnected(uint64_t connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return IsCurrentLocked(connection);
}

bool CQXAppiumTCPServer::IsCurrentLocked(uint64_t connection) const {
  return connection != 0 && connection == m_connection && !m_letGo;
}

bool CQXAppiumTCPServer::AdmitLocked(uint64_t connection, size_t size) {
  if (m_waitingBytes == 0 || m_waitingBytes + size <= kMaxWaitingBytes) {
    return true;
  }
  QX_LOG(kAppiumTCPServerTag, CQXLogSeverity::Warning,
         "Client of connection %llu let go: it does not read its replies (%zu bytes wait).",
         static_cast<unsigned long long>(connection), m_waitingBytes + size);
  m_letGo = true;
  m_replies.clear();
  m_inTurn.clear();
  return false;
}

void CQXAppiumTCPServer::ReleaseInTurnLocked() {
  while (!m_inTurn.empty() && m_inTurn.front().after <= m_settled) {
    m_replies.push_back(std::move(m_inTurn.front().bytes));
    ++m_unwritten;
    m_inTurn.pop_front();
  }
}

bool CQXAppiumTCPServer::WaitUntilWritten(uint64_t connection, int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto done = [&] { return m_connection != connection || m_unwritten == 0; };
  m_written.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
  return m_connection == connection && m_unwritten == 0;
}

void CQXAppiumTCPServer::SetConnection(uint64_t connection) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connection = connection;
    m_replies.clear();
    m_unwritten = 0;
    m_waitingBytes = 0;
    m_begun = 0;
    m_settled = 0;
    m_inTurn.clear();
    m_letGo = false;
  }
  m_written.notify_all();
}

void CQXAppiumTCPServer::Wake() {
  if (m_wakeFd < 0) {
    return;
  }
  const uint64_t one = 1;
  const ssize_t written = ::write(m_wakeFd, &one, sizeof(one));
  (void)written;
}

void CQXAppiumTCPServer::DrainWake() {
  uint64_t count = 0;
  const ssize_t got = ::read(m_wakeFd, &count, sizeof(count));
  (void)got;
}

void CQXAppiumTCPServer::Run() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threadSignalled = true;
  }
  m_started.notify_all();

  while (!IsTerminationRequested()) {
    CQXTCPSocket* listener = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_listener || !m_running.load()) {
        break;
      }
      listener = m_listener.get();
    }
    // Without the mutex: Stop closes the listening socket to end this wait. The socket object
    // itself stays until the thread has ended (Start joins before it replaces it).
    std::unique_ptr<CQXTCPSocket> client = listener->Accept(false);
    if (!client) {
      if (!m_running.load()) {
        break;
      }
      continue;
    }
    // Writes must not wait for a client that reads slowly: reading goes on meanwhile.
    client->SetBlocking(false);
    const uint64_t connection = ++m_lastConnection;
    SetConnection(connection);
    ClientConnected.Emit(connection);
    Serve(*client, connection);
    SetConnection(0);
  }
}

void CQXAppiumTCPServer::Serve(CQXTCPSocket& client, uint64_t connection) {
  using Clock = std::chrono::steady_clock;
  std::vector<uint8_t> current;
  size_t offset = 0;
  char buffer[kChunkSize];
  // The last time bytes moved, or the client waited for its owner.
  Clock::time_point lastMoved = Clock::now();
  bool wasWaiting = false;
  while (m_running.load() && !IsTerminationRequested()) {
    bool waitingForOwner = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_letGo) {
        return;
      }
      if (current.empty() && !m_replies.empty()) {
        current = std::move(m_replies.front());
        m_replies.pop_front();
      }
      waitingForOwner = current.empty() && m_settled < m_begun;
    }
    const Clock::time_point now = Clock::now();
    // The still time counts from when the owner's reply came, not from when it was asked for.
    if (waitingForOwner || wasWaiting) {
      lastMoved = now;
    }
    wasWaiting = waitingForOwner;
    const auto still = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastMoved).count();
    if (still >= kIdleLimitMs) {
      QX_LOG(kAppiumTCPServerTag, CQXLogSeverity::Debug,
             "Client of connection %llu let go: nothing received or written for %d ms.",
             static_cast<unsigned long long>(connection), kIdleLimitMs);
      return;
    }
    const short clientEvents = static_cast<short>(POLLIN | (current.empty() ? 0 : POLLOUT));
    pollfd waits[2] = {{client.GetDescriptor(), clientEvents, 0}, {m_wakeFd, POLLIN, 0}};
    const int ready = ::poll(waits, 2, static_cast<int>(kIdleLimitMs - still));
    if (ready < 0 && errno != EINTR) {
      QX_LOG(kAppiumTCPServerTag, CQXLogSeverity::Error, "poll() failed: %s", std::strerror(errno));
      return;
    }
    if (!m_running.load()) {
      return;
    }
    if (ready <= 0) {
      continue;
    }
    if ((waits[1].revents & POLLIN) != 0) {
      DrainWake();
    }
    if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      uint32_t received = 0;
      const IQXSocket::Status status = client.Receive(buffer, kChunkSize, &received);
      if (status == IQXSocket::Closed || status == IQXSocket::Error || status == IQXSocket::NotConnected) {
        return;
      }
      if (status == IQXSocket::Success && received > 0) {
        lastMoved = Clock::now();
        const CQXString text(buffer, static_cast<uint32_t>(::strnlen(buffer, received)));
        DataReceived.Emit(text);
        QX_LOG(kAppiumTCPServerTag, CQXLogSeverity::Debug, "DataReceived [%s].", text.GetCString());
      }
    }
    if (!current.empty() && (waits[0].revents & POLLOUT) != 0) {
      uint32_t sent = 0;
      const uint32_t chunk = static_cast<uint32_t>(std::min(current.size() - offset, kWriteChunk));
      if (client.Send(current.data() + offset, chunk, &sent) == IQXSocket::Error) {
        return;
      }
      if (sent > 0) {
        lastMoved = Clock::now();
      }
      offset += sent;
      if (offset == current.size()) {
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          --m_unwritten;
          m_waitingBytes -= current.size();
        }
        current.clear();
        offset = 0;
        m_written.notify_all();
      }
    }
  }
}

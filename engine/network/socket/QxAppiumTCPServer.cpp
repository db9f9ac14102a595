#include "network/socket/QxAppiumTCPServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "foundation/diagnostics/QxLog.h"
#include "network/socket/QxTCPSocket.h"
#include "signal/task/QxCountDownLatch.h"

namespace {

constexpr const char* kAppiumTCPServerTag = "QxAppiumTCPServer";
constexpr uint32_t kChunkSize = 1024;
// A client that sends nothing for this long is dropped.
constexpr int16_t kIdleTimeoutMs = 2000;
constexpr int32_t kBacklog = 10;
constexpr size_t kStackSize = 131072;

}  // namespace

CQXAppiumTCPServer::CQXAppiumTCPServer(const CQXString& bindAddress, uint16_t port)
    : CQXThread("AppiumServer", CQXThread::Inherit, kStackSize), m_bindAddress(bindAddress), m_port(port) {}

CQXAppiumTCPServer::~CQXAppiumTCPServer() {
  Stop();
  Join();
  m_listener.reset();
  m_latch.reset();
}

bool CQXAppiumTCPServer::Start() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_running.load()) {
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
  // A Stop without a reply pending counted the previous latch down.
  m_latch = std::make_unique<CQXCountDownLatch>(1);
  m_textReply.Clear();
  m_binaryReply.clear();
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
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_listener) {
    // Closing the listening socket wakes the accept that waits on it.
    while (m_listener->IsBound()) {
      m_listener->Disconnect();
    }
  }
  m_running.store(false);
  if (m_latch) {
    m_latch->CountDown();
  }
}

void CQXAppiumTCPServer::Send(const CQXString& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_textReply = CQXString(text.GetCString());
  if (m_latch) {
    m_latch->CountDown();
  }
}

void CQXAppiumTCPServer::SendBytes(std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_binaryReply.swap(bytes);
  if (m_latch) {
    m_latch->CountDown();
  }
}

void CQXAppiumTCPServer::SendPendingReplies(CQXTCPSocket& client) {
  if (!m_textReply.IsEmpty()) {
    client.Send(m_textReply.GetCString(), m_textReply.GetByteLength());
    m_textReply.Clear();
  }
  if (!m_binaryReply.empty()) {
    // Larger replies than one send takes go out in turns; a client that has gone ends them.
    size_t offset = 0;
    while (offset < m_binaryReply.size()) {
      uint32_t sent = 0;
      const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(m_binaryReply.size() - offset, 0x7FFFFFFF));
      if (client.Send(m_binaryReply.data() + offset, chunk, &sent) != IQXSocket::Success || sent == 0) {
        break;
      }
      offset += sent;
    }
    m_binaryReply.clear();
  }
  m_latch = std::make_unique<CQXCountDownLatch>(1);
}

void CQXAppiumTCPServer::Run() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threadSignalled = true;
  }
  m_started.notify_all();

  std::unique_ptr<CQXTCPSocket> client;
  char buffer[kChunkSize];
  while (!IsTerminationRequested()) {
    CQXTCPSocket* listener = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_listener || !m_running.load()) {
        break;
      }
      listener = m_listener.get();
    }
    if (!client) {
      // Without the mutex: Stop closes the listening socket to end this wait. The socket object
      // itself stays until the thread has ended (Start joins before it replaces it).
      client = listener->Accept(false);
      if (!client) {
        if (!m_running.load()) {
          break;
        }
        continue;
      }
    }
    std::memset(buffer, 0, sizeof(buffer));
    uint32_t received = 0;
    const IQXSocket::Status status = client->ReceiveWithTimeout(buffer, kChunkSize, &received, kIdleTimeoutMs);
    if (status != IQXSocket::Success || !m_running.load()) {
      client.reset();
      continue;
    }
    const CQXString text(buffer, static_cast<uint32_t>(::strnlen(buffer, received)));
    CQXCountDownLatch* latch = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      latch = m_latch.get();
    }
    DataReceived.Emit(text);
    QxLog(__FILE__, __func__, __LINE__, kAppiumTCPServerTag, CQXLogSeverity::Debug, "DataReceived [%s].", text.GetCString());
    latch->Wait();
    std::lock_guard<std::mutex> lock(m_mutex);
    SendPendingReplies(*client);
  }
  client.reset();
}

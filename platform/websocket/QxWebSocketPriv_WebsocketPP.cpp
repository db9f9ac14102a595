#include "websocket/QxWebSocketPriv_WebsocketPP.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxUrl.h"
#include "foundation/system/QxMonotonicTime.h"
#include "network/QxMaximumBodySize.h"
#include "network/socket/QxTCPSecureSocket.h"
#include "network/socket/QxTCPSocket.h"
#include "signal/thread/QxThread.h"

namespace {

constexpr const char* kWebSocketPrivWebsocketPPTag = "CQXWebSocketPriv_WebsocketPP";
constexpr const char* kUserAgent = "WebSocket++/0.8.1";
constexpr uint32_t kReceiveBufferSize = 4096;
// How long the receive thread waits on the socket per pass, and the connect loop per check.
constexpr int32_t kReceiveWaitMs = 100;
constexpr int32_t kConnectWaitMs = 10;
constexpr uint16_t kNormalClosure = 1000;
constexpr uint16_t kMessageTooBig = 1009;
constexpr const char* kOverrunReason = "Too much data waits unread.";
// How long a peer closed for overrunning the queue has to answer the close (websocketpp's own
// close handshake time-out), while what it still sends is read and dropped.
constexpr uint64_t kOverrunCloseWaitMs = 5000;
// What a queued message costs beyond its payload, so that empty messages cannot fill memory either.
constexpr uint64_t kQueuedMessageCost = 64;

uint64_t NowMs() { return QxGetMonotonicTimeUs() / 1000; }

}  // namespace

// Pumps the socket until it is asked to stop or the connection has ended (nothing more can
// arrive then). Its destructor stops and joins it.
class CQXWebSocketPriv_WebsocketPP::ReceiveThread : public CQXThread {
 public:
  explicit ReceiveThread(CQXWebSocketPriv_WebsocketPP* owner)
      : CQXThread("CQXWebSocketPriv_WebsocketPPThread", CQXThread::Inherit, CQXThread::kServiceStackSize),
        m_owner(owner) {}
  ~ReceiveThread() override {
    m_running.store(false);
    Join();
  }

 protected:
  void Run() override {
    while (m_running.load()) {
      if (!m_owner->ReceiveFromSocket(kReceiveWaitMs)) {
        break;
      }
    }
  }

 private:
  CQXWebSocketPriv_WebsocketPP* m_owner;
  std::atomic<bool> m_running{true};
};

CQXWebSocketPriv_WebsocketPP::CQXWebSocketPriv_WebsocketPP(const CQXString& url, CQXWebSocket* owner)
    : m_sourceUrl(url), m_url(url), m_owner(owner), m_protocol(kUserAgent), m_receiveBuffer(kReceiveBufferSize) {
  const uint64_t maximum = QxGetMaximumBodySize();
  m_protocol.SetMaxMessageSize(maximum == 0 || maximum > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(maximum));
  CQXUrl parsed(url);
  m_scheme = parsed.GetScheme();
  m_host = parsed.GetHost();
  if (m_scheme == "wss") {
    m_transport = Transport::Secure;
    parsed.SetScheme("ws");
    m_url = parsed.ToString();
    m_port = static_cast<uint16_t>(parsed.GetPortNumber() == -1 ? 443 : parsed.GetPortNumber());
  } else if (m_scheme == "ws") {
    m_transport = Transport::Plain;
    m_port = static_cast<uint16_t>(parsed.GetPortNumber() == -1 ? 80 : parsed.GetPortNumber());
  }
  CreateSocket();
}

CQXWebSocketPriv_WebsocketPP::~CQXWebSocketPriv_WebsocketPP() {
  if (m_connected.load()) {
    Disconnect();
  }
  m_thread.reset();
  m_protocol.Release();
  m_socket.reset();
}

bool CQXWebSocketPriv_WebsocketPP::CreateSocket() {
  std::unique_ptr<IQXSocket> socket;
  if (m_transport == Transport::Secure) {
    socket = CQXTCPSecureSocket::Create(m_host, m_port);
  } else if (m_transport == Transport::Plain) {
    socket = CQXTCPSocket::Create(m_host, m_port);
  } else {
    QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Error,
           "Initialize called with a url containing an unsupported scheme. Unsupported Scheme: %s URL: %s ",
           m_scheme.GetCString(), m_sourceUrl.GetCString());
  }
  {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_socket.swap(socket);
    // An abandon that came before the new socket was in place could not interrupt it.
    if (m_socket && m_abandoned.load()) {
      m_socket->Interrupt();
    }
  }
  return m_socket != nullptr;
}

void CQXWebSocketPriv_WebsocketPP::Announce(const Announcement& announcement) {
  std::lock_guard<std::mutex> lock(m_ownerMutex);
  if (m_owner == nullptr) {
    return;
  }
  if (m_holdingAnnouncements) {
    m_heldAnnouncements.push_back(announcement);
  } else {
    EmitToOwner(announcement);
  }
}

void CQXWebSocketPriv_WebsocketPP::EmitToOwner(const Announcement& announcement) {
  if (announcement.closed) {
    m_owner->Disconnected.Emit(m_owner);
  } else {
    m_owner->MessageReceived.Emit(m_owner, announcement.type, announcement.size);
  }
}

CQXWebSocketProtocol::Handlers CQXWebSocketPriv_WebsocketPP::MakeHandlers() {
  CQXWebSocketProtocol::Handlers handlers;
  const char* const function = __func__;
  handlers.opened = [this, function] {
    QX_LOG_FROM(function, kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "WebSocket connected successfully.");
    m_opened.store(true);
    m_connected.store(true);
  };
  handlers.failed = [this, function](const std::string& reason) {
    QX_LOG_FROM(function, kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "WebSocket failed to connect: %s",
                reason.c_str());
    m_failed.store(true);
  };
  handlers.message = [this](CQXWebSocketProtocol::MessageKind kind, std::vector<uint8_t>&& payload) {
    OnMessage(kind, std::move(payload));
  };
  handlers.closed = [this, function] {
    QX_LOG_FROM(function, kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "WebSocket connection closed.");
    // Before the signal, so that its receivers already see the socket unconnected; a later
    // Connect then starts a new connection instead of answering that one is open.
    m_connected.store(false);
    Announce({true, CQXWebSocket::Other, 0});
  };
  handlers.write = [this](const char* data, size_t size) { return WriteToSocket(data, size); };
  return handlers;
}

bool CQXWebSocketPriv_WebsocketPP::WriteToSocket(const char* data, size_t size) {
  // A frame must leave whole: a socket that takes part of it, or none for now, gets the rest until
  // its own time-out has passed.
  size_t offset = 0;
  const uint64_t start = NowMs();
  while (m_socket && offset < size) {
    uint32_t sent = 0;
    const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(size - offset, 0x7FFFFFFF));
    const IQXSocket::Status status = m_socket->Send(data + offset, chunk, &sent);
    offset += sent;
    if (offset == size) {
      return true;
    }
    if ((status != IQXSocket::Success && status != IQXSocket::WouldBlock) ||
        NowMs() - start >= m_socket->GetTimeout()) {
      break;
    }
    if (sent == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (offset == size) {
    return true;
  }
  QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "WebSocket Failed to send on base socket.");
  return false;
}

void CQXWebSocketPriv_WebsocketPP::OnMessage(CQXWebSocketProtocol::MessageKind kind, std::vector<uint8_t>&& payload) {
  const CQXWebSocket::MessageType type = kind == CQXWebSocketProtocol::Text     ? CQXWebSocket::Text
                                         : kind == CQXWebSocketProtocol::Binary ? CQXWebSocket::Binary
                                                                                : CQXWebSocket::Other;
  const auto size = static_cast<unsigned int>(payload.size());
  {
    std::lock_guard<std::mutex> lock(m_messageMutex);
    m_messages.push_back({type, std::move(payload)});
    m_queuedBytes += size + kQueuedMessageCost;
  }
  Announce({false, type, size});
}

bool CQXWebSocketPriv_WebsocketPP::QueueFull() const {
  const uint64_t bytes = m_queueLimit.bytes != 0 ? m_queueLimit.bytes : QxGetMaximumBodySize();
  return (bytes != 0 && m_queuedBytes >= bytes) ||
         (m_queueLimit.messages != 0 && m_messages.size() >= m_queueLimit.messages);
}

CQXWebSocketPriv_WebsocketPP::Room CQXWebSocketPriv_WebsocketPP::WaitForRoom(int32_t waitMs) {
  std::unique_lock<std::mutex> lock(m_messageMutex);
  if (!QueueFull()) {
    return Room::Free;
  }
  if (waitMs <= 0) {
    return Room::Full;
  }
  const uint64_t now = NowMs();
  if (m_fullSinceMs == 0) {
    m_fullSinceMs = now;
  }
  if (m_messageRead.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !QueueFull(); })) {
    return Room::Free;
  }
  const uint32_t stallMs = m_queueLimit.stallMs;
  return stallMs != 0 && m_fullSinceMs != 0 && NowMs() - m_fullSinceMs >= stallMs ? Room::Stalled : Room::Full;
}

bool CQXWebSocketPriv_WebsocketPP::CloseOverrun() {
  std::lock_guard<std::mutex> lock(m_receiveMutex);
  if (!m_protocol.HasConnection()) {
    return false;
  }
  QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Warning,
         "The peer of websocket %s keeps sending while its messages wait unread; closing it with 1009.",
         m_url.GetCString());
  m_overrunAtMs = NowMs();
  m_overrun.store(true);
  std::string error;
  if (m_protocol.Close(kMessageTooBig, kOverrunReason, &error) != CQXWebSocketProtocol::CloseSent) {
    m_protocol.EndStream(true);
    return false;
  }
  return true;
}

bool CQXWebSocketPriv_WebsocketPP::ReceiveFromSocket(int32_t waitMs) {
  if (!m_socket || !m_socket->IsConnected()) {
    return false;
  }
  if (m_overrun.load()) {
    // Closed with 1009: what still comes is read, and dropped by websocketpp, so that the peer's
    // answer to the close is reached; a peer that does not answer in time is cut off.
    if (NowMs() - m_overrunAtMs >= kOverrunCloseWaitMs) {
      std::lock_guard<std::mutex> lock(m_receiveMutex);
      m_protocol.EndStream(true);
      return false;
    }
  } else {
    switch (WaitForRoom(waitMs)) {
      case Room::Free:
        break;
      case Room::Full:
        return true;
      case Room::Stalled:
        // Only a peer with more to send is closed; one that has sent all it had just waits.
        if (!m_socket->WaitForInput(0)) {
          return true;
        }
        return CloseOverrun();
    }
  }
  // The wait holds no lock, so that a reader on another thread is not held up by it.
  if (waitMs > 0) {
    m_socket->WaitForInput(waitMs);
  }
  std::lock_guard<std::mutex> lock(m_receiveMutex);
  if (!m_socket->IsConnected() || !m_protocol.HasConnection()) {
    return false;
  }
  // Only a socket with input is read, so that the receive cannot block.
  if (!m_socket->WaitForInput(0)) {
    return true;
  }
  uint32_t received = 0;
  const IQXSocket::Status status = m_socket->Receive(m_receiveBuffer.data(), kReceiveBufferSize, &received);
  if (status == IQXSocket::Closed || status == IQXSocket::Error) {
    // The stream transport has no timers of its own: only this tells websocketpp that the
    // connection has ended, which it reports through the close or the fail handler.
    m_protocol.EndStream(status == IQXSocket::Error);
    return false;
  }
  if (status != IQXSocket::Success && status != IQXSocket::WouldBlock) {
    return false;
  }
  if (received == 0) {
    return true;
  }
  return m_protocol.Feed(m_receiveBuffer.data(), received) == received;
}

void CQXWebSocketPriv_WebsocketPP::AbandonConnect() {
  m_protocol.Release();
  if (m_socket && m_socket->IsConnected()) {
    m_socket->Disconnect();
  }
}

int32_t CQXWebSocketPriv_WebsocketPP::BeginConnect() {
  QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "Attempting to connect websocket to url %s",
         m_url.GetCString());
  if (m_connected.load() || m_connecting.exchange(true)) {
    QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "Websocket already connected to %s",
           m_url.GetCString());
    return CQXWebSocket::AlreadyConnected;
  }
  std::lock_guard<std::mutex> lock(m_ownerMutex);
  m_holdingAnnouncements = true;
  return CQXWebSocket::Success;
}

int32_t CQXWebSocketPriv_WebsocketPP::Connect() {
  const int32_t begun = BeginConnect();
  if (begun != CQXWebSocket::Success) {
    return begun;
  }
  const int32_t result = RunConnect();
  FinishConnect(result, false);
  return result;
}

void CQXWebSocketPriv_WebsocketPP::RunBegunConnect() { FinishConnect(RunConnect(), true); }

void CQXWebSocketPriv_WebsocketPP::CancelBegunConnect(bool announce) { FinishConnect(CQXWebSocket::Failure, announce); }

void CQXWebSocketPriv_WebsocketPP::FinishConnect(int32_t result, bool announce) {
  // A connection that nobody will hear of is closed at once rather than left open.
  if (result == CQXWebSocket::Success && m_abandoned.load()) {
    Disconnect();
    result = CQXWebSocket::Failure;
  }
  std::lock_guard<std::mutex> lock(m_ownerMutex);
  m_connecting.store(false);
  m_holdingAnnouncements = false;
  const std::vector<Announcement> held = std::move(m_heldAnnouncements);
  m_heldAnnouncements.clear();
  if (m_owner == nullptr) {
    return;
  }
  if (announce) {
    m_owner->ConnectFinished.Emit(m_owner, result);
  }
  for (const Announcement& announcement : held) {
    EmitToOwner(announcement);
  }
}

void CQXWebSocketPriv_WebsocketPP::Abandon() {
  {
    std::lock_guard<std::mutex> lock(m_ownerMutex);
    m_owner = nullptr;
  }
  if (!m_connecting.load()) {
    return;
  }
  m_abandoned.store(true);
  std::lock_guard<std::mutex> lock(m_socketMutex);
  if (m_socket) {
    m_socket->Interrupt();
  }
}

int32_t CQXWebSocketPriv_WebsocketPP::RunConnect() {
  // A socket that has been connected once cannot connect again, so every attempt starts on a new
  // one; a thread left from a connection the server ended goes first.
  m_thread.reset();
  m_protocol.Release();
  if (!CreateSocket()) {
    return CQXWebSocket::Failure;
  }
  if (!m_socket->Connect()) {
    return CQXWebSocket::Failure;
  }
  std::string error;
  if (!m_protocol.CreateConnection(m_url.GetStdString(), MakeHandlers(), &error)) {
    QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "WebSocket failed get_connection: %s", error.c_str());
    AbandonConnect();
    return CQXWebSocket::Failure;
  }
  m_failed.store(false);
  m_opened.store(false);
  m_overrun.store(false);
  for (const CQXString& name : GetOfferedSubprotocols()) {
    if (!m_protocol.AddSubprotocol(name.GetStdString(), &error)) {
      QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "WebSocket failed add_subprotocol: %s.",
             error.c_str());
      AbandonConnect();
      return CQXWebSocket::Failure;
    }
    QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "Added subprotocol: %s.", name.GetCString());
  }
  QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "WebSocket initiating connection");
  if (!m_protocol.Connect(&error)) {
    QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "WebSocket failed to connect: %s", error.c_str());
    m_failed.store(true);
  }

  int32_t result = CQXWebSocket::Success;
  const uint64_t start = NowMs();
  while (true) {
    if (m_abandoned.load()) {
      result = CQXWebSocket::Failure;
      break;
    }
    if (m_failed.load()) {
      result = CQXWebSocket::HandshakeFailed;
      break;
    }
    // Opened, even when what came with the handshake's answer (a message too large, a close) has
    // ended the connection already: that end is the owner's to hear of, after the connect.
    if (m_opened.load()) {
      break;
    }
    const uint32_t timeout = m_connectTimeoutMs.load();
    if (timeout != 0 && NowMs() - start >= timeout) {
      QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "Attempt to connect websocket to url %s timed out.",
             m_url.GetCString());
      result = CQXWebSocket::TimedOut;
      break;
    }
    if (!ReceiveFromSocket(kConnectWaitMs) && !m_opened.load()) {
      QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Warning, "Handshake may have failed");
      result = CQXWebSocket::HandshakeFailed;
      break;
    }
  }
  if (result != CQXWebSocket::Success) {
    m_connected.store(false);
    AbandonConnect();
    return result;
  }
  {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_subprotocol = m_protocol.GetResponseHeader("Sec-WebSocket-Protocol");
  }
  m_thread = std::make_unique<ReceiveThread>(this);
  m_thread->StartThread(true);
  return CQXWebSocket::Success;
}

int32_t CQXWebSocketPriv_WebsocketPP::Disconnect() {
  // The receive thread goes first, so that nothing reads while the connection is taken down.
  m_thread.reset();
  if (m_connected.load() && m_protocol.HasConnection()) {
    m_connected.store(false);
    int32_t result = CQXWebSocket::Success;
    std::string error;
    // A connection closed for overrunning its queue has sent its close already.
    switch (m_overrun.load() ? CQXWebSocketProtocol::CloseSent
                             : m_protocol.Close(kNormalClosure, std::string(), &error)) {
      case CQXWebSocketProtocol::CloseSent:
        break;
      case CQXWebSocketProtocol::CloseFailed:
        QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "Error disconnecting websocket: %s", error.c_str());
        result = CQXWebSocket::Failure;
        break;
      case CQXWebSocketProtocol::CloseThrew:
        QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "Exception thrown while disconnecting websocket.");
        result = CQXWebSocket::Failure;
        break;
    }
    m_protocol.Release();
    if (m_socket && m_socket->IsConnected()) {
      m_socket->Disconnect();
    }
    return result;
  }
  if (m_socket && m_socket->IsConnected()) {
    m_socket->Disconnect();
  }
  return CQXWebSocket::Failure;
}

int32_t CQXWebSocketPriv_WebsocketPP::Send(CQXWebSocket::MessageType type, const void* data, uint32_t size) {
  // The connecting thread owns the protocol until the connect has ended.
  if (data == nullptr || m_connecting.load() || !m_protocol.HasConnection()) {
    return CQXWebSocket::NotAvailable;
  }
  std::string error;
  if (!m_protocol.Send(type == CQXWebSocket::Text, data, size, &error)) {
    QX_LOG(kWebSocketPrivWebsocketPPTag, CQXLogSeverity::Debug, "Error sending from websocket: %s", error.c_str());
    return CQXWebSocket::Failure;
  }
  return CQXWebSocket::Success;
}

int32_t CQXWebSocketPriv_WebsocketPP::PeekMessage(CQXWebSocket::MessageType* type, uint32_t* size) {
  if (m_connecting.load() || !ReceiveFromSocket(0)) {
    return CQXWebSocket::NotAvailable;
  }
  std::lock_guard<std::mutex> lock(m_messageMutex);
  const bool empty = m_messages.empty();
  if (type != nullptr) {
    *type = empty ? CQXWebSocket::Binary : m_messages.front().type;
  }
  if (size != nullptr) {
    *size = empty ? 0 : static_cast<uint32_t>(m_messages.front().bytes.size());
  }
  return CQXWebSocket::Success;
}

int32_t CQXWebSocketPriv_WebsocketPP::ReadMessage(CQXWebSocket::MessageType* type, void* buffer, uint32_t capacity,
                                                  uint32_t* size) {
  if (type != nullptr) {
    *type = static_cast<CQXWebSocket::MessageType>(0);
  }
  if (size != nullptr) {
    *size = 0;
  }
  std::lock_guard<std::mutex> lock(m_messageMutex);
  if (buffer == nullptr || m_messages.empty()) {
    return CQXWebSocket::NotAvailable;
  }
  Message& oldest = m_messages.front();
  if (oldest.bytes.size() > capacity) {
    return CQXWebSocket::BufferTooSmall;
  }
  if (!oldest.bytes.empty()) {
    std::memcpy(buffer, oldest.bytes.data(), oldest.bytes.size());
  }
  if (type != nullptr) {
    *type = oldest.type;
  }
  if (size != nullptr) {
    *size = static_cast<uint32_t>(oldest.bytes.size());
  }
  m_queuedBytes -= oldest.bytes.size() + kQueuedMessageCost;
  m_messages.pop_front();
  m_fullSinceMs = 0;
  m_messageRead.notify_all();
  return CQXWebSocket::Success;
}

void CQXWebSocketPriv_WebsocketPP::SetQueueLimit(const CQXWebSocket::QueueLimit& limit) {
  {
    std::lock_guard<std::mutex> lock(m_messageMutex);
    m_queueLimit = limit;
    m_fullSinceMs = 0;
  }
  m_messageRead.notify_all();
}

CQXWebSocket::QueueLimit CQXWebSocketPriv_WebsocketPP::GetQueueLimit() const {
  std::lock_guard<std::mutex> lock(m_messageMutex);
  return m_queueLimit;
}

void CQXWebSocketPriv_WebsocketPP::AddSubprotocol(const CQXString& name) {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  m_subprotocols.push_back(name);
}

std::vector<CQXString> CQXWebSocketPriv_WebsocketPP::GetOfferedSubprotocols() const {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  return m_subprotocols;
}

CQXString CQXWebSocketPriv_WebsocketPP::GetSubprotocol() const {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  return m_subprotocol;
}

std::unique_ptr<CQXWebSocketPriv> QxCreateWebSocketPriv(const CQXString& url, CQXWebSocket* owner) {
  return std::make_unique<CQXWebSocketPriv_WebsocketPP>(url, owner);
}

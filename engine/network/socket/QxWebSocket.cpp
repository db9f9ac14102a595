#include "network/socket/QxWebSocket.h"

#include <utility>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "network/socket/QxWebSocketPriv.h"
#include "signal/task/QxTask.h"
#include "signal/task/QxThreadPool.h"
#include "signal/task/QxThreadPools.h"

namespace {

constexpr const char* kWebSocketTag = "CQXWebSocket";
// Connects are few, but each may wait seconds on a slow server: a pool of their own keeps them from
// holding up the standard pools' work, and its workers leave when there is nothing to connect.
constexpr const char* kConnectPoolName = "WebSocketConnect";
constexpr size_t kConnectThreads = 8;
constexpr uint32_t kConnectThreadIdleMs = 10000;

// Runs a begun connect on the worker. One that never runs (its pool shut down first) ends the
// part's connecting mark, announced as a failure unless its caller was told already.
class CQXWebSocketConnectTask : public CQXTaskBase {
 public:
  explicit CQXWebSocketConnectTask(std::shared_ptr<CQXWebSocketPriv> priv) : m_priv(std::move(priv)) {}
  ~CQXWebSocketConnectTask() override {
    if (!m_ran) {
      m_priv->CancelBegunConnect(m_announceIfDropped);
    }
  }
  CQXWebSocketConnectTask(const CQXWebSocketConnectTask&) = delete;
  CQXWebSocketConnectTask& operator=(const CQXWebSocketConnectTask&) = delete;

  void SetAnnounceIfDropped(bool announce) { m_announceIfDropped = announce; }

 protected:
  void DoExecute() override {
    m_ran = true;
    m_priv->RunBegunConnect();
    Finish(nullptr);
  }

 private:
  std::shared_ptr<CQXWebSocketPriv> m_priv;
  bool m_ran = false;
  bool m_announceIfDropped = true;
};

}  // namespace

CQXWebSocket::CQXWebSocket(const CQXString& url) : m_url(url), m_priv(QxCreateWebSocketPriv(url, this)) {}

CQXWebSocket::~CQXWebSocket() {
  // The part emits the signals, so it is cut off before they go; a worker still connecting may keep
  // it a while longer.
  m_priv->Abandon();
  m_priv.reset();
}

std::unique_ptr<CQXWebSocket> CQXWebSocket::Create(const CQXString& url) { return std::make_unique<CQXWebSocket>(url); }

void CQXWebSocket::AddSubprotocol(const CQXString& name) { m_priv->AddSubprotocol(name); }
void CQXWebSocket::SetConnectTimeout(uint32_t milliseconds) { m_priv->SetConnectTimeout(milliseconds); }
uint32_t CQXWebSocket::GetConnectTimeout() const { return m_priv->GetConnectTimeout(); }
void CQXWebSocket::SetQueueLimit(const QueueLimit& limit) { m_priv->SetQueueLimit(limit); }
CQXWebSocket::QueueLimit CQXWebSocket::GetQueueLimit() const { return m_priv->GetQueueLimit(); }
int32_t CQXWebSocket::Connect() { return m_priv->Connect(); }

int32_t CQXWebSocket::StartConnect() {
  const int32_t begun = m_priv->BeginConnect();
  if (begun != Success) {
    return begun;
  }
  CQXThreadPools* pools = CQXThreadPools::GetInstance();
  CQXThreadPool* pool = pools != nullptr ? pools->GetPool(kConnectPoolName, kConnectThreads, 0, 0, kConnectThreadIdleMs,
                                                          CQXThread::Inherit, 0)
                                         : nullptr;
  auto connect = std::make_unique<CQXWebSocketConnectTask>(m_priv);
  // A refused task stays with the caller; a queued one may be gone by the time QueueTask returns.
  CQXWebSocketConnectTask* refused = connect.get();
  std::unique_ptr<CQXTaskBase> queued = std::move(connect);
  if (pool != nullptr && pool->QueueTask(queued)) {
    return Success;
  }
  // The caller hears of the refusal from the answer, not from the signal too.
  refused->SetAnnounceIfDropped(false);
  queued.reset();
  QX_LOG(kWebSocketTag, CQXLogSeverity::Error, "No worker can connect websocket to url %s.", m_url.GetCString());
  return Failure;
}

bool CQXWebSocket::IsConnecting() const { return m_priv->IsConnecting(); }
bool CQXWebSocket::IsConnected() const { return m_priv->IsConnected(); }

int32_t CQXWebSocket::Send(MessageType type, const void* data, uint32_t size) { return m_priv->Send(type, data, size); }

int32_t CQXWebSocket::PeekMessage(MessageType* type, uint32_t* size) { return m_priv->PeekMessage(type, size); }

int32_t CQXWebSocket::ReadMessage(MessageType* type, void* buffer, uint32_t capacity, uint32_t* size) {
  return m_priv->ReadMessage(type, buffer, capacity, size);
}

int32_t CQXWebSocket::Disconnect() {
  if (!m_priv->IsConnecting()) {
    return m_priv->Disconnect();
  }
  // The connect under way ends on its worker, unheard. A new part with the same settings takes its
  // place, so that a later connect starts afresh rather than racing the old one.
  std::shared_ptr<CQXWebSocketPriv> successor = QxCreateWebSocketPriv(m_url, this);
  successor->SetConnectTimeout(m_priv->GetConnectTimeout());
  successor->SetQueueLimit(m_priv->GetQueueLimit());
  for (const CQXString& name : m_priv->GetOfferedSubprotocols()) {
    successor->AddSubprotocol(name);
  }
  const std::shared_ptr<CQXWebSocketPriv> abandoned = std::exchange(m_priv, std::move(successor));
  abandoned->Abandon();
  return Success;
}

CQXString CQXWebSocket::GetSubprotocol() const { return m_priv->GetSubprotocol(); }

bool CQXWebSocket::IsOverrun() const { return m_priv->IsOverrun(); }

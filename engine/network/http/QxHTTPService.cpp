/*
 * Creates, publishes and deletes the process-wide HTTP service and forwards its calls to the
 * private part, which holds the queue, the caches and the worker thread. GetInstance chooses the
 * private part when it creates the service, so test mode must be set before the first call.
 * Enqueued requests, cancels and cookie clearing become commands for the worker, told apart by
 * which of request and response is null; settings and cache calls go straight to the private part.
 */
#include "network/http/QxHTTPService.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "foundation/diagnostics/QxLog.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxHTTPServicePriv.h"
#include "network/http/QxHTTPServicePriv_Test.h"
#include "profiler/QxProfiler.h"

namespace {

constexpr const char* kHTTPServiceTag = "CQXHTTPService";

// Read without the lock on every call, so it is atomic: a thread that finds it set sees the
// service the creating thread published.
std::atomic<CQXHTTPService*> s_instance{nullptr};
// Serialises creation and deletion: each change of s_instance is made under it.
std::mutex s_instanceMutex;

// The life-cycle delete queue's item for the service: deletes whatever instance exists when the
// application tears down (none after Shutdown).
class CQXHTTPServiceDeleteItem : public CQXAppLifecycleDeleteQueueItemBase {
 public:
  ~CQXHTTPServiceDeleteItem() override {
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    // After a Shutdown and a new GetInstance two items can exist; the first one destroyed deletes
    // the instance and the other finds null, which delete ignores.
    delete s_instance.exchange(nullptr);
  }
};

}  // namespace

CQXHTTPService* CQXHTTPService::GetInstance() {
  if (CQXHTTPService* instance = s_instance.load(std::memory_order_acquire)) {
    return instance;
  }
  std::lock_guard<std::mutex> lock(s_instanceMutex);
  // Another thread may have created the service while this one waited for the lock.
  if (CQXHTTPService* instance = s_instance.load(std::memory_order_acquire)) {
    return instance;
  }
  std::unique_ptr<CQXHTTPServicePriv> priv;
  if (CQXHTTPServicePriv_Test::IsTestModeSet()) {
    priv = std::make_unique<CQXHTTPServicePriv_Test>();
  } else {
    priv = QxCreateHTTPServicePriv();
  }
  auto* instance = new CQXHTTPService(std::move(priv));
  s_instance.store(instance, std::memory_order_release);
  CQXAppLifecycleDeleteQueue::GetInstance()->Add(std::make_unique<CQXHTTPServiceDeleteItem>());
  return instance;
}

CQXHTTPServicePriv* CQXHTTPService::GetPrivate() { return GetInstance()->GetPriv(); }

void CQXHTTPService::Shutdown() {
  std::lock_guard<std::mutex> lock(s_instanceMutex);
  CQXHTTPService* instance = s_instance.exchange(nullptr);
  if (instance != nullptr) {
    // The destructor stops the private part again; that second call returns at once because the
    // first has set the stopping flag.
    instance->m_priv->Stop();
    delete instance;
  }
}

CQXHTTPService::CQXHTTPService(std::unique_ptr<CQXHTTPServicePriv> priv) : m_priv(std::move(priv)) {
  // The worker emits TransfersStarted and TransfersFinished through this pointer.
  m_priv->SetOwner(this);
}

CQXHTTPService::~CQXHTTPService() {
  // Joins a started worker while the private part is still whole and the signals it emits still
  // exist.
  m_priv->Stop();
  m_priv.reset();
}

void CQXHTTPService::Start(const CQXNetworkConfiguration& configuration) { m_priv->Start(configuration); }

void CQXHTTPService::Start() { m_priv->Start(m_priv->GetNetworkConfiguration()); }

bool CQXHTTPService::IsStarted() const { return m_priv->IsStarted(); }

void CQXHTTPService::SetNetworkConfiguration(const CQXNetworkConfiguration& configuration) {
  m_priv->SetNetworkConfiguration(configuration);
}

bool CQXHTTPService::EnqueueRequest(const std::shared_ptr<CQXHTTPRequest>& request) {
  QX_PROFILER_BLOCK("HTTP Request Enqueuing");
  return m_priv->Enqueue(request);
}

void CQXHTTPService::CancelRequest(const std::shared_ptr<CQXHTTPRequest>& request) {
  if (!request) {
    QX_LOG(kHTTPServiceTag, CQXLogSeverity::Error, "No request to cancel.");
    return;
  }
  m_priv->PostCommand(request, nullptr, NoStatus);
}

void CQXHTTPService::ClearCookies() { m_priv->PostCommand(nullptr, std::make_shared<CQXHTTPResponse>(), NoStatus); }

void CQXHTTPService::SetDefaultTimeout(int32_t milliseconds) { m_priv->SetDefaultTimeout(milliseconds); }

void CQXHTTPService::SetDefaultConnectionTimeout(int32_t milliseconds) {
  m_priv->SetDefaultConnectionTimeout(milliseconds);
}

void CQXHTTPService::SetMaxConcurrentTransfers(int32_t count) { m_priv->SetMaxConcurrentTransfers(count); }

void CQXHTTPService::SetMaxRedirects(int32_t count) { m_priv->SetMaxRedirects(count); }

void CQXHTTPService::SetProxyUrl(const CQXUrl& url) { m_priv->SetProxyUrl(url); }

void CQXHTTPService::ClearCaches() { m_priv->GetCacheManager().ClearCaches(); }

void CQXHTTPService::PrintCaches() { m_priv->GetCacheManager().PrintCaches(); }

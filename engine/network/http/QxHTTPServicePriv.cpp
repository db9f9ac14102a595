/*
 * Runs the worker thread that answers HTTP requests: other threads post commands, and Run takes
 * them one at a time, pumps the transfers and reports results through each request's signals.
 * Request and response together make a request command, a request alone a cancel, a response alone
 * clears cookies, and neither stops the worker. A GET waits in m_awaitingLookup until its cache
 * lookup is done and only then enters the queue. Cancels are also kept in a list of their own, so
 * they can reach running transfers ahead of their turn. m_running has no lock here, so its users
 * must stay on the worker.
 */
#include "network/http/QxHTTPServicePriv.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/system/QxMonotonicTime.h"
#include "foundation/value/QxDateTime.h"
#include "network/http/QxHTTPFreshness.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPRequestPriv.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxHTTPServiceStats.h"
#include "profiler/QxProfiler.h"

namespace {

constexpr const char* kHTTPServicePrivTag = "CQXHTTPService";

CQXHTTPServiceStats& Stats() { return CQXHTTPServiceStats::GetInstance(); }

int64_t WallClockSeconds() { return static_cast<int64_t>(CQXDateTime().GetEpochTime()); }

bool HasHeader(const CQXHTTPRequest::Headers& headers, const char* name) {
  return std::any_of(headers.begin(), headers.end(), [name](const auto& header) { return header.first == name; });
}

}  // namespace

bool CQXHTTPNotification::IsCacheLookupDone() const {
  return !cacheLookup || cacheLookup->IsCompleted() || cacheLookup->IsCancelled();
}

void CQXHTTPNotification::CancelCacheLookup() {
  if (cacheLookup) {
    cacheLookup->Cancel();
  }
}

// Null until the lookup has completed, and null too when the entry's Vary does not match this
// request. Serving from the cache, revalidation and the 304 branch of NotifyResponse all read the
// entry through here, so none of them uses a variant meant for another request.
std::shared_ptr<CQXHTTPResponse> CQXHTTPNotification::GetCachedResponse() const {
  if (!cacheLookup || !cacheLookup->IsCompleted()) {
    return nullptr;
  }
  std::shared_ptr<CQXHTTPResponse> cached = cacheLookup->GetValue();
  if (!cached || !request || !QxHTTPVaryMatches(*request, *cached)) {
    return nullptr;
  }
  return cached;
}

CQXHTTPServicePriv::CQXHTTPServicePriv()
    : CQXThread("CQXHTTPServicePriv", CQXThread::Inherit, CQXThread::kServiceStackSize) {
  SetThread(this);
}

CQXHTTPServicePriv::~CQXHTTPServicePriv() {
  Stop();
  // Lookups complete on their own threads and call in directly: cut them off before any member
  // goes.
  DisconnectAll();
}

void CQXHTTPServicePriv::Start(const CQXNetworkConfiguration& configuration) {
  if (m_started.load()) {
    QX_LOG(kHTTPServicePrivTag, CQXLogSeverity::Warning, "Service is already running.");
    return;
  }
  m_cacheManager.ConfigureCaches(configuration);
  Configure(configuration);
  {
    std::lock_guard<std::mutex> lock(m_configurationMutex);
    m_configuration = configuration;
  }
  StartThread(true);
  // Set last: Enqueue refuses requests until the caches and the transfer layer are configured and
  // the thread is started.
  m_started.store(true);
}

// The stop command goes in first, which also sets m_stopping and so makes Enqueue refuse
// newcomers; then a cancel is posted for each request found in the queue or waiting for its
// lookup. Requests ahead of the stop command that the worker reaches after that are dropped by
// HandleRequest, which finds them in the cancel list. Further calls, such as those from the
// destructors, return at the first check.
void CQXHTTPServicePriv::Stop() {
  if (m_stopping.load()) {
    return;
  }
  PostCommand(nullptr, nullptr, CQXHTTPService::NoStatus);

  std::vector<std::shared_ptr<CQXHTTPRequest>> queued;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    for (const CQXHTTPNotification& command : m_queue) {
      if (command.IsRequest()) {
        queued.push_back(command.request);
      }
    }
  }
  // Requests still waiting for their lookup would otherwise enter the queue behind the stop
  // command and wait there for ever.
  {
    std::lock_guard<std::mutex> lock(m_awaitingMutex);
    for (const CQXHTTPNotification& command : m_awaitingLookup) {
      queued.push_back(command.request);
    }
  }
  for (const std::shared_ptr<CQXHTTPRequest>& request : queued) {
    PostCommand(request, nullptr, CQXHTTPService::NoStatus);
  }

  m_abort.store(true);
  if (m_started.load()) {
    Join();
  }
  Stats().Print();
}

void CQXHTTPServicePriv::SetNetworkConfiguration(const CQXNetworkConfiguration& configuration) {
  {
    std::lock_guard<std::mutex> lock(m_configurationMutex);
    m_configuration = configuration;
  }
  if (m_started.load()) {
    m_cacheManager.ConfigureCaches(configuration);
  }
}

CQXNetworkConfiguration CQXHTTPServicePriv::GetNetworkConfiguration() const {
  std::lock_guard<std::mutex> lock(m_configurationMutex);
  return m_configuration;
}

void CQXHTTPServicePriv::SetProxyUrl(const CQXUrl& url) {
  std::lock_guard<std::mutex> lock(m_proxyMutex);
  m_proxyUrl = url;
}

CQXUrl CQXHTTPServicePriv::GetProxyUrl() const {
  std::lock_guard<std::mutex> lock(m_proxyMutex);
  return m_proxyUrl;
}

void CQXHTTPServicePriv::SetPlatformProxyUrl(const CQXUrl& url) {
  std::lock_guard<std::mutex> lock(m_proxyMutex);
  m_platformProxyUrl = url;
}

CQXUrl CQXHTTPServicePriv::GetPlatformProxyUrl() const {
  std::lock_guard<std::mutex> lock(m_proxyMutex);
  return m_platformProxyUrl;
}

bool CQXHTTPServicePriv::Enqueue(const std::shared_ptr<CQXHTTPRequest>& request) {
  if (!m_started.load()) {
    QX_LOG(kHTTPServicePrivTag, CQXLogSeverity::Error, "Service has not been started. Not accepting requests.");
    return false;
  }
  if (m_stopping.load()) {
    QX_LOG(kHTTPServicePrivTag, CQXLogSeverity::Error, "Service has been stopped, not accepting new requests.");
    return false;
  }
  if (!request) {
    QX_LOG(kHTTPServicePrivTag, CQXLogSeverity::Error, "No request to execute");
    return false;
  }
  if (request->GetConnectionTimeout() == 0) {
    request->SetConnectionTimeout(m_defaultConnectionTimeout.load());
  }
  if (request->GetTimeout() == 0) {
    request->SetTimeout(m_defaultTimeout.load());
  }
  // The fresh response is in state New, which CheckTimeouts takes to mean that nothing has arrived
  // yet.
  PostCommand(request, std::make_shared<CQXHTTPResponse>(), CQXHTTPService::NoStatus);
  return true;
}

// Routes a command on the caller's thread. Stop and cookie commands are appended to the queue, and
// a request follows once its lookup is done. A cancel either takes the request out of the waiting
// list, which finishes it without any signal, or goes to both the queue and the cancel list.
void CQXHTTPServicePriv::PostCommand(const std::shared_ptr<CQXHTTPRequest>& request,
                                     const std::shared_ptr<CQXHTTPResponse>& response,
                                     CQXHTTPService::HTTPStatusCode code) {
  CQXHTTPNotification command{request, response, nullptr, code};
  if (command.IsEmpty()) {
    m_stopping.store(true);
    PushBack(command);
    return;
  }
  if (command.IsClearCookies()) {
    PushBack(command);
    return;
  }
  if (command.IsRequest()) {
    Stats().IncrementRegularRequests();
    if (request->GetMethod() == CQXHTTPRequest::GET) {
      command.cacheLookup = m_cacheManager.RequestResponse(request);
    }
    if (!command.IsCacheLookupDone()) {
      {
        std::lock_guard<std::mutex> lock(m_awaitingMutex);
        // Parked before the signals are connected, so that OnCacheLookupDone, which may run at
        // once on another thread, finds the entry.
        m_awaitingLookup.push_back(command);
      }
      // Directly on the thread that finishes the lookup: the worker has no event loop to queue to,
      // and a hop through another thread's loop would delay every disk hit by its frame.
      command.cacheLookup->GetCompletedSignal().Connect(*this, &CQXHTTPServicePriv::OnCacheLookupDone,
                                                        CQXSignalBase::Direct);
      command.cacheLookup->GetCancelledSignal().Connect(*this, &CQXHTTPServicePriv::OnCacheLookupDone,
                                                        CQXSignalBase::Direct);
      // The lookup may have ended before the signals were connected, and nothing would then move
      // the entry. When the signal comes as well, the extra call does no harm: it moves another
      // finished entry or finds none.
      if (command.IsCacheLookupDone()) {
        OnCacheLookupDone();
      }
      return;
    }
    if (code == CQXHTTPService::NetworkTimeout || code == CQXHTTPService::ConnectionTimeout ||
        request->IsHighPriority()) {
      PushFront(command);
    } else {
      PushBack(command);
    }
    return;
  }

  CQXHTTPNotification waiting;
  {
    std::lock_guard<std::mutex> lock(m_awaitingMutex);
    const auto found =
        std::find_if(m_awaitingLookup.begin(), m_awaitingLookup.end(),
                     [&request](const CQXHTTPNotification& awaiting) { return awaiting.request == request; });
    if (found != m_awaitingLookup.end()) {
      waiting = std::move(*found);
      m_awaitingLookup.erase(found);
    }
  }
  if (waiting.request) {
    // Outside the lock: a cancelled lookup announces itself to OnCacheLookupDone at once.
    waiting.CancelCacheLookup();
    Stats().IncrementCancelRequests();
    Stats().IncrementCancelledAt(CQXHTTPServiceStats::BeforeStart);
    return;
  }
  // Held until both the command and the list entry exist: the worker may take the command at once,
  // and its RemoveFromCancelList then waits here instead of missing the entry. The queue lock is
  // taken inside this one, so code that holds the queue lock must not take this one.
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  PushBack(command);
  m_cancelList.push_back(request);
  m_cancelCount.fetch_add(1);
  Stats().IncrementCancelRequests();
}

// The signal does not say which lookup ended, so this moves the first finished entry it finds. The
// push happens while the waiting lock is held: a cancel that no longer finds the request there is
// therefore queued after it.
void CQXHTTPServicePriv::OnCacheLookupDone() {
  std::lock_guard<std::mutex> lock(m_awaitingMutex);
  const auto found = std::find_if(m_awaitingLookup.begin(), m_awaitingLookup.end(),
                                  [](const CQXHTTPNotification& waiting) { return waiting.IsCacheLookupDone(); });
  if (found == m_awaitingLookup.end()) {
    return;
  }
  PushBack(*found);
  m_awaitingLookup.erase(found);
}

void CQXHTTPServicePriv::PushFront(const CQXHTTPNotification& command) {
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_front(command);
  }
  m_queuePushed.notify_one();
}

void CQXHTTPServicePriv::PushBack(const CQXHTTPNotification& command) {
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(command);
  }
  m_queuePushed.notify_one();
}

size_t CQXHTTPServicePriv::GetQueueLength() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_queue.size();
}

// With a limit of 4, three running transfers leave room and four do not. The comparison is
// unsigned, so a limit of -1 from GetMaxTransfers would act as 4294967295, practically no limit.
bool CQXHTTPServicePriv::IsBelowTransferLimit(int32_t running) {
  int32_t limit = m_transferLimit.load();
  if (limit == -1) {
    limit = GetMaxTransfers();
  }
  return static_cast<uint32_t>(running) < static_cast<uint32_t>(limit);
}

void CQXHTTPServicePriv::AbortIfRequested() {
  if (m_abort.exchange(false)) {
    AbortAllTransfers();
  }
}

// With nothing running the worker sleeps on the queue; with transfers running it only tries the
// queue and otherwise waits for transfer activity. Each pass handles at most one command, then
// pumps the transfers, collects the finished ones and looks at cancels and time-outs. Only the
// stop command ends the loop.
void CQXHTTPServicePriv::Run() {
  CQXHTTPNotification current;
  int32_t running = 0;
  int32_t cancelCountSeen = 0;
  for (;;) {
    bool fetched = false;
    if (running == 0) {
      std::unique_lock<std::mutex> lock(m_queueMutex);
      if (m_queue.empty()) {
        lock.unlock();
        Stats().Print();
        lock.lock();
      }
      m_queuePushed.wait(lock, [this] { return !m_queue.empty(); });
      current = std::move(m_queue.front());
      m_queue.pop_front();
      if (m_queue.empty()) {
        m_queueDrained.notify_all();
      }
      fetched = true;
    } else {
      // While transfers run the worker never blocks on the queue, so they keep being pumped.
      std::unique_lock<std::mutex> lock(m_queueMutex, std::try_to_lock);
      if (lock.owns_lock() && !m_queue.empty()) {
        current = std::move(m_queue.front());
        m_queue.pop_front();
        if (m_queue.empty()) {
          m_queueDrained.notify_all();
        }
        // Released before the checks below, because PushFront takes the same lock.
        lock.unlock();
        // Stop, cookie and high-priority commands pass the transfer limit. Others go back to the
        // front when it is reached and so keep their place: with a limit of 4 and four running,
        // such a command is tried again on later passes until a transfer ends.
        if (current.IsEmpty() || current.IsClearCookies() || (current.request && current.request->IsHighPriority()) ||
            IsBelowTransferLimit(running)) {
          fetched = true;
        } else {
          PushFront(current);
          current = CQXHTTPNotification();
        }
      }
      if (!fetched) {
        if (lock.owns_lock()) {
          lock.unlock();
        }
        WaitForActivity(kActivityWaitMs);
        AbortIfRequested();
      }
    }

    if (fetched) {
      AbortIfRequested();
      QX_PROFILER_BLOCK("HTTP Request Processing");
      if (current.IsEmpty()) {
        QX_LOG(kHTTPServicePrivTag, CQXLogSeverity::Debug, "Exiting Service");
        current = CQXHTTPNotification();
        AbortAllTransfers();
        OnStopped();
        return;
      }
      if (current.IsCancel()) {
        HandleCancel(current);
      } else if (current.IsClearCookies()) {
        if (!ClearCookies()) {
          PushBack(current);
        }
      } else {
        HandleRequest(current, running);
      }
    }

    // Lets go of the request and response; otherwise the worker would keep them alive while it
    // sleeps on an empty queue.
    current = CQXHTTPNotification();
    // HandleRequest has already counted a transfer it started, so one that starts and ends in the
    // same pass goes from 1 to 0 and still gives TransfersFinished after TransfersStarted.
    const int32_t before = running;
    Perform(running);
    running = CollectCompletedTransfers();
    if (before == 1 && running == 0) {
      if (m_owner != nullptr) {
        m_owner->TransfersFinished.Emit();
      }
    }
    if (before != running) {
      QX_LOG(kHTTPServicePrivTag, CQXLogSeverity::Debug, "Process: %zu transfers running (%zu queued requests)",
             static_cast<size_t>(running), GetQueueLength());
    }

    const int32_t cancelCount = m_cancelCount.load();
    // Cancels came in since the last look. They are applied to running transfers now, since their
    // commands may sit behind requests that the transfer limit holds back.
    if (cancelCount != cancelCountSeen) {
      cancelCountSeen = cancelCount;
      ProcessCancelList();
    }
    CheckTimeouts();
  }
}

// Carries out a cancel or a time-out, which differ only in the code. A time-out is reported even
// when no transfer was removed here, because ProcessCancelList may have removed it before this
// command's turn. A plain cancel sends no signal.
void CQXHTTPServicePriv::HandleCancel(const CQXHTTPNotification& command) {
  const bool removed = RemoveTransfer(command, true);
  if (command.code == CQXHTTPService::NetworkTimeout) {
    QX_PROFILER_EVENT("Request Timed Out");
    NotifyError(command, CQXHTTPService::NetworkTimeout,
                CQXString("Request timed out due to network timeout. The request took longer than " +
                          std::to_string(command.request->GetTimeout()) + " milliseconds to complete."));
    Stats().IncrementTimedOut();
  } else if (command.code == CQXHTTPService::ConnectionTimeout) {
    QX_PROFILER_EVENT("Request Timed Out");
    NotifyError(command, CQXHTTPService::ConnectionTimeout,
                CQXString("Request timed out due to connection timeout. The server took longer than " +
                          std::to_string(command.request->GetConnectionTimeout()) + " milliseconds to respond."));
    Stats().IncrementTimedOut();
  } else if (removed) {
    QX_PROFILER_EVENT("Request Cancelled");
    Stats().IncrementCancelledAt(CQXHTTPServiceStats::WhileRunning);
  } else {
    Stats().IncrementDropped();
  }
  // PostCommand adds one entry for each queued cancel. HandleRequest uses it up when it drops a
  // request that had not started, and nothing is then left for this command.
  if (!RemoveFromCancelList(command)) {
    QX_LOG(kHTTPServicePrivTag, CQXLogSeverity::Warning, "Cancel list out of sync");
  }
}

void CQXHTTPServicePriv::HandleRequest(const CQXHTTPNotification& command, int32_t& running) {
  if (RemoveFromCancelList(command)) {
    RemoveRunning(command);
    Stats().IncrementCancelledAt(CQXHTTPServiceStats::BeforeStart);
    return;
  }
  if (TryServeFromCache(command)) {
    CQXHTTPNotification served = command;
    NotifyCachedResponse(served);
    return;
  }
  if (running == 0 && m_owner != nullptr) {
    m_owner->TransfersStarted.Emit();
  }
  // Time-outs are measured from here on the monotonic clock, so time spent in the queue or the
  // cache lookup does not count. The wall-clock time goes into the response, where NotifyResponse
  // reads it back.
  command.request->GetPriv()->SetStartTime(QxGetMonotonicTimeUs());
  command.response->SetExchangeTimes(WallClockSeconds(), 0);
  m_running.push_back(command);
  StartTransfer(command);
  ++running;
}

// True only for a fresh entry, which HandleRequest then hands out without a transfer. For a stale
// one it adds the entry's validators to the request and returns false; the transfer is then
// conditional, and a 304 leads NotifyResponse back to the same entry.
bool CQXHTTPServicePriv::TryServeFromCache(const CQXHTTPNotification& command) {
  const std::shared_ptr<CQXHTTPResponse> cached = command.GetCachedResponse();
  if (!cached) {
    return false;
  }
  CQXHTTPRequest& request = *command.request;
  const CQXHTTPRequest::Headers headers = request.GetHeaders();
  // A caller that brought its own validators wants the server's word, not the cache's.
  if (HasHeader(headers, "If-None-Match") || HasHeader(headers, "If-Modified-Since")) {
    return false;
  }
  if (QxHTTPIsFresh(*cached)) {
    return true;
  }
  if (!cached->GetLastModified().IsEmpty()) {
    request.AddHeader("If-Modified-Since", cached->GetLastModified());
  } else if (!cached->GetDate().IsEmpty()) {
    request.AddHeader("If-Modified-Since", cached->GetDate());
  }
  if (!cached->GetETag().IsEmpty()) {
    request.AddHeader("If-None-Match", cached->GetETag());
  }
  // Revalidated when a validator could be added, fetched anew otherwise: a stale entry is never
  // served as it is.
  return false;
}

void CQXHTTPServicePriv::ProcessCancelList() {
  std::list<std::shared_ptr<CQXHTTPRequest>> cancelled;
  {
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    // Copied, so that the lock is not held while transfers are removed. The entries stay in the
    // list for HandleCancel or HandleRequest to take out.
    cancelled = m_cancelList;
  }
  for (const std::shared_ptr<CQXHTTPRequest>& request : cancelled) {
    CQXHTTPNotification command;
    command.request = request;
    if (RemoveTransfer(command, true)) {
      Stats().IncrementCancelledAt(CQXHTTPServiceStats::WhileRunning);
    }
  }
}

// Posts a time-out as a cancel command instead of ending the transfer here: PostCommand leaves
// m_running alone, so the loop's iterators stay valid. The whole-request limit is checked first
// and wins when both have passed.
void CQXHTTPServicePriv::CheckTimeouts() {
  const uint64_t now = QxGetMonotonicTimeUs();
  for (const CQXHTTPNotification& command : m_running) {
    CQXHTTPRequestPriv& request = *command.request->GetPriv();
    const uint64_t elapsed = now - request.GetStartTime();
    // The limits are 32-bit microsecond products, as the time-outs have always been compared.
    const uint32_t networkLimit = static_cast<uint32_t>(request.GetTimeout()) * 1000u;
    // Applies only while the response is New; the first header line or body data sets Receiving
    // and ends this check.
    const uint32_t connectionLimit = static_cast<uint32_t>(request.GetConnectionTimeout()) * 1000u;
    if (elapsed > networkLimit) {
      PostCommand(command.request, nullptr, CQXHTTPService::NetworkTimeout);
    } else if (command.response && command.response->GetState() == CQXHTTPResponse::New && elapsed > connectionLimit) {
      PostCommand(command.request, nullptr, CQXHTTPService::ConnectionTimeout);
    }
  }
}

bool CQXHTTPServicePriv::RemoveFromCancelList(const CQXHTTPNotification& command) {
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  const auto found = std::find(m_cancelList.begin(), m_cancelList.end(), command.request);
  if (found == m_cancelList.end()) {
    return false;
  }
  // Takes out a single entry, so a request cancelled twice keeps one for its second command.
  m_cancelList.erase(found);
  return true;
}

void CQXHTTPServicePriv::RemoveRunning(const CQXHTTPNotification& command) {
  const auto found = std::find_if(m_running.begin(), m_running.end(), [&command](const CQXHTTPNotification& running) {
    return running.request == command.request;
  });
  if (found == m_running.end()) {
    return;
  }
  if (found->response) {
    // Marked Cancelled whatever the reason for the removal, so NotifyResponse and NotifyError
    // remove first and set the state they report afterwards.
    found->response->SetState(CQXHTTPResponse::Cancelled);
  }
  m_running.erase(found);
}

void CQXHTTPServicePriv::StoreOrDropResponse(const std::shared_ptr<CQXHTTPRequest>& request,
                                             const std::shared_ptr<CQXHTTPResponse>& response) {
  const bool heuristics = GetNetworkConfiguration().IsHeuristicExpiryEnabled();
  if (QxHTTPIsCacheable(*request, *response, heuristics)) {
    m_cacheManager.StoreResponse(request, response);
  } else {
    // A newer answer that may not be kept (or a PUT, POST or DELETE) makes the older entry stale.
    m_cacheManager.RemoveResponse(request);
  }
}

void CQXHTTPServicePriv::NotifyCachedResponse(CQXHTTPNotification& command) {
  QX_PROFILER_BLOCK("HTTP Cached Response Notifying");
  RemoveRunning(command);
  const std::shared_ptr<CQXHTTPResponse> cached = command.GetCachedResponse();
  if (!cached) {
    return;
  }
  command.response = cached;
  command.request->ResponseReceived.Emit(command.request, cached, true);
  // The code is 304 although no server was asked for this answer.
  command.request->RequestCompleted.Emit(command.request, cached, 304);
}

void CQXHTTPServicePriv::NotifyResponse(const CQXHTTPNotification& command, CQXHTTPService::HTTPStatusCode code) {
  QX_PROFILER_BLOCK("HTTP Response Notifying");
  RemoveRunning(command);
  // When the request went out (0 when it never did, as on the test layer) and when its answer came.
  const int64_t now = WallClockSeconds();
  const int64_t requested = command.response->GetRequestTime();
  // A request sent at 1000 and answered at 1003 gets 1000 and 1003; without a known request time
  // both become 1003.
  command.response->SetExchangeTimes(requested > 0 ? requested : now, now);
  if (code == 304) {
    const std::shared_ptr<CQXHTTPResponse> cached = command.GetCachedResponse();
    if (!cached) {
      // There is no body to hand out, for example when the caller brought its own validators and
      // nothing is cached, so the 304 ends as an error.
      NotifyError(
          command, 304,
          "Received a 304 - NOT MODIFIED response from the server with no response in the cache for the " "request.");
      return;
    }
    // The validated answer takes the 304's fields and times, in memory and on disk.
    const std::shared_ptr<CQXHTTPResponse> freshened = QxHTTPFreshenedResponse(*cached, *command.response);
    freshened->SetVariedRequestHeaders(QxHTTPVariedRequestHeaders(*command.request, *freshened));
    freshened->SetState(CQXHTTPResponse::Completed);
    StoreOrDropResponse(command.request, freshened);
    command.request->ResponseReceived.Emit(command.request, freshened, true);
    command.request->RequestCompleted.Emit(command.request, freshened, 304);
    return;
  }
  // Recorded before the response is stored, since an answer with a Vary but without these values
  // matches no later request.
  command.response->SetVariedRequestHeaders(QxHTTPVariedRequestHeaders(*command.request, *command.response));
  StoreOrDropResponse(command.request, command.response);
  command.response->SetState(CQXHTTPResponse::Completed);
  command.request->ResponseReceived.Emit(command.request, command.response, false);
  command.request->RequestCompleted.Emit(command.request, command.response, code);
}

// Emits ErrorOccurred first, then RequestCompleted with the same code. A time-out comes from a
// cancel command, which has no response, so its receivers get a null one in RequestCompleted.
void CQXHTTPServicePriv::NotifyError(const CQXHTTPNotification& command, CQXHTTPService::HTTPStatusCode code,
                                     const CQXString& message) {
  QX_PROFILER_BLOCK("HTTP Error Notifying");
  RemoveRunning(command);
  if (command.response) {
    command.response->SetState(CQXHTTPResponse::Failed);
  }
  command.request->ErrorOccurred.Emit(command.request, code, message);
  command.request->RequestCompleted.Emit(command.request, command.response, code);
}

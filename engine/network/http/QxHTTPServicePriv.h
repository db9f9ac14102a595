#pragma once
// The HTTP service's private part: the worker thread "CQXHTTPServicePriv" with its command queue,
// the cache consultation and revalidation, the time-outs, cancellations and the delivery of
// outcomes; and the interface of the platform transfer layer that moves the bytes. A layer derives
// from this class and overrides the transfer operations: the set-top port's layer runs libcurl
// (platform/curl, made by QxCreateHTTPServicePriv), the test layer answers from one configured
// response (QxHTTPServicePriv_Test.h).
//
// Commands flow through one queue. A request command goes in once its cache lookup (GET only) has
// finished; a cancel command carries the request and the code to report (999 user cancel, 997 and
// 998 time-outs); a clear-cookies command carries only a response; the stop command carries
// nothing.
//
// Threads: Enqueue, PostCommand and the setters may be called from any thread; Start, Stop,
// SetNetworkConfiguration and the destructor belong to the owner's thread. The worker runs the
// loop, every transfer operation and every notification, so request signals are emitted on it.
// OnCacheLookupDone runs on the thread that completes a lookup (directly, never queued).
// Lock order: the awaiting-lookup lock or the cancel-list lock may be held while the queue mutex
// is taken, never the reverse, and the two are never held together. The running list belongs to
// the worker alone.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/string/QxUrl.h"
#include "network/cache/QxCache.h"
#include "network/cache/QxCacheManager.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxNetworkConfiguration.h"
#include "signal/signal/QxSignalHandler.h"
#include "signal/thread/QxThread.h"

class CQXHTTPRequest;
class CQXHTTPResponse;

// One command of the worker's queue, copied by value. Its kind follows from which pointers are
// set: neither (stop), request only (cancel), response only (clear cookies), both (request).
struct CQXHTTPNotification {
  std::shared_ptr<CQXHTTPRequest> request;
  std::shared_ptr<CQXHTTPResponse> response;
  // Set only when a cache lookup was started for the request.
  std::shared_ptr<IQXCache::ResponseFuture> cacheLookup;
  CQXHTTPService::HTTPStatusCode code = CQXHTTPService::NoStatus;

  bool IsEmpty() const { return !request && !response; }
  bool IsCancel() const { return request && !response; }
  bool IsClearCookies() const { return !request && response; }
  bool IsRequest() const { return request && response; }
  // True without a lookup, or once it completed or was cancelled.
  bool IsCacheLookupDone() const;
  void CancelCacheLookup();
  // The response of a finished lookup; null when there was none, nothing was cached, or what was
  // cached was chosen by request fields (Vary) this request does not share.
  std::shared_ptr<CQXHTTPResponse> GetCachedResponse() const;
};

class CQXHTTPServicePriv : public CQXThread, public CQXSignalHandler {
 public:
  static constexpr int32_t kDefaultNetworkTimeoutMs = 60000;
  static constexpr int32_t kDefaultConnectionTimeoutMs = 30000;
  // How long a pass waits for transfer activity while transfers run.
  static constexpr int32_t kActivityWaitMs = 10;

  CQXHTTPServicePriv();
  // Stops the worker when it still runs.
  ~CQXHTTPServicePriv() override;

  // Configures the caches and the layer, then starts the worker and waits until it runs.
  void Start(const CQXNetworkConfiguration& configuration);
  // Posts the stop command, cancels what is queued or waiting for a lookup, asks for every
  // running transfer to be aborted and joins the worker. Only the first call acts.
  void Stop();
  bool IsStarted() const { return m_started.load(); }
  bool IsStopping() const { return m_stopping.load(); }

  void SetNetworkConfiguration(const CQXNetworkConfiguration& configuration);
  CQXNetworkConfiguration GetNetworkConfiguration() const;
  CQXCacheManager& GetCacheManager() { return m_cacheManager; }

  void SetDefaultTimeout(int32_t milliseconds) { m_defaultTimeout.store(milliseconds); }
  void SetDefaultConnectionTimeout(int32_t milliseconds) { m_defaultConnectionTimeout.store(milliseconds); }
  void SetMaxConcurrentTransfers(int32_t count) { m_transferLimit.store(count); }
  void SetProxyUrl(const CQXUrl& url);
  CQXUrl GetProxyUrl() const;
  // The slot a platform proxy notification would use; nothing calls it on this port.
  void SetPlatformProxyUrl(const CQXUrl& url);
  CQXUrl GetPlatformProxyUrl() const;
  // The service whose TransfersStarted and TransfersFinished the worker emits.
  void SetOwner(CQXHTTPService* owner) { m_owner = owner; }

  // Request intake: checks, default time-outs, then PostCommand. False (logged) before Start,
  // after Stop and for a null request.
  virtual bool Enqueue(const std::shared_ptr<CQXHTTPRequest>& request);
  // Builds a command and routes it (see the class comment for the kinds).
  void PostCommand(const std::shared_ptr<CQXHTTPRequest>& request, const std::shared_ptr<CQXHTTPResponse>& response,
                   CQXHTTPService::HTTPStatusCode code);

  // Deliveries, on the worker; each first takes the command out of the running list.
  void NotifyResponse(const CQXHTTPNotification& command, CQXHTTPService::HTTPStatusCode code);
  void NotifyError(const CQXHTTPNotification& command, CQXHTTPService::HTTPStatusCode code, const CQXString& message);
  void NotifyCachedResponse(CQXHTTPNotification& command);
  // Takes the command with the same request out of the running list; its response becomes
  // Cancelled.
  void RemoveRunning(const CQXHTTPNotification& command);

  // Moves one command whose lookup finished from the awaiting list into the queue.
  void OnCacheLookupDone();

  // The transfer layer. All but Configure, ClearCookies and SetMaxRedirects are called by the
  // worker only.
  // Applies to transfers started afterwards: n != 0 follows up to n redirects, 0 does not follow.
  virtual void SetMaxRedirects(int32_t count) = 0;
  // Deletes the stored cookies; false makes the worker retry on a later pass.
  virtual bool ClearCookies() = 0;
  // Once per Start, on the starting thread, before the worker starts.
  virtual void Configure(const CQXNetworkConfiguration& configuration) = 0;
  // Advances every running transfer; called once per pass with the running count.
  virtual void Perform(int32_t running) = 0;
  // Reports every finished transfer and answers how many still run.
  virtual int32_t CollectCompletedTransfers() = 0;
  // Starts the transfer of a request command whose response is already in it.
  virtual void StartTransfer(const CQXHTTPNotification& command) = 0;
  // Blocks at most that long, returning early on transfer activity.
  virtual void WaitForActivity(int32_t milliseconds) = 0;
  // Removes every running transfer and reports each request with NotifyError.
  virtual void AbortAllTransfers() = 0;
  // The last call of the worker loop.
  virtual void OnStopped() {}
  // Drops the running transfer of the command's request without any report; with removeRunning
  // also RemoveRunning. True when there was one.
  virtual bool RemoveTransfer(const CQXHTTPNotification& command, bool removeRunning) = 0;
  // Takes the command's request (by identity) off the cancel list; true when it was listed.
  virtual bool RemoveFromCancelList(const CQXHTTPNotification& command);
  // The layer's limit of concurrent transfers; -1 for none.
  virtual int32_t GetMaxTransfers() = 0;

 protected:
  // The worker loop; a layer's own thread body wraps it between its set-up and tear-down.
  void Run() override;

 private:
  void PushFront(const CQXHTTPNotification& command);
  void PushBack(const CQXHTTPNotification& command);
  size_t GetQueueLength();
  // Whether the worker may start another transfer beside running ones.
  bool IsBelowTransferLimit(int32_t running);
  // True when the cached response of the command's lookup may be served now; otherwise the
  // request goes to the network (with conditional headers when the entry can be revalidated).
  bool TryServeFromCache(const CQXHTTPNotification& command);
  void HandleCancel(const CQXHTTPNotification& command);
  void HandleRequest(const CQXHTTPNotification& command, int32_t& running);
  void ProcessCancelList();
  void CheckTimeouts();
  // Keeps the response in the caches when it may be kept, else drops the URL's older entries.
  void StoreOrDropResponse(const std::shared_ptr<CQXHTTPRequest>& request,
                           const std::shared_ptr<CQXHTTPResponse>& response);
  void AbortIfRequested();

  CQXCacheManager m_cacheManager;
  mutable std::mutex m_configurationMutex;
  CQXNetworkConfiguration m_configuration;

  std::mutex m_awaitingMutex;
  std::vector<CQXHTTPNotification> m_awaitingLookup;

  std::mutex m_queueMutex;
  std::condition_variable m_queueDrained;
  std::condition_variable m_queuePushed;
  std::deque<CQXHTTPNotification> m_queue;

  std::vector<CQXHTTPNotification> m_running;

  std::atomic<bool> m_started{false};
  std::atomic<bool> m_stopping{false};
  std::atomic<int32_t> m_defaultTimeout{kDefaultNetworkTimeoutMs};
  std::atomic<int32_t> m_defaultConnectionTimeout{kDefaultConnectionTimeoutMs};
  std::atomic<int32_t> m_transferLimit{-1};

  std::mutex m_cancelMutex;
  std::list<std::shared_ptr<CQXHTTPRequest>> m_cancelList;
  std::atomic<int32_t> m_cancelCount{0};

  std::atomic<bool> m_abort{false};

  mutable std::mutex m_proxyMutex;
  CQXUrl m_proxyUrl;
  CQXUrl m_platformProxyUrl;

  CQXHTTPService* m_owner = nullptr;
};

// The platform's transfer layer; defined by the port (platform/curl).
std::unique_ptr<CQXHTTPServicePriv> QxCreateHTTPServicePriv();

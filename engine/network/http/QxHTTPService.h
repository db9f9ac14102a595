#pragma once
// The process-wide entry point of all HTTP traffic. Requesters build a CQXHTTPRequest, connect to
// its signals and hand it to EnqueueRequest; one worker thread (the private part) answers it from
// the caches, revalidates stale entries, runs the transfer through the platform transfer layer,
// watches its time-outs and reports the outcome through the request's signals, which reach each
// receiver on its own thread.
//
// A code carried by the request signals is either an HTTP status received from a server (200, 304,
// 404, ...) or one of the service's own codes below.
//
// Threads: every method may be called from any thread; Start, SetNetworkConfiguration, Shutdown and
// the destructor belong to the owner's thread (the main thread). TransfersStarted and
// TransfersFinished are emitted on the worker thread.

#include <cstdint>
#include <memory>

#include "foundation/object/QxScriptable.h"
#include "signal/signal/QxSignal.h"

class CQXHTTPRequest;
class CQXHTTPServicePriv;
class CQXNetworkConfiguration;
class CQXUrl;

class CQXHTTPService : public CQXSignalHandler, public CQXScriptableObject {
 public:
  using HTTPStatusCode = int32_t;

  // The whole request took longer than its time-out.
  static constexpr HTTPStatusCode NetworkTimeout = 997;
  // No response byte arrived within the connection time-out.
  static constexpr HTTPStatusCode ConnectionTimeout = 998;
  // No result yet, no HTTP answer, or fewer bytes than announced.
  static constexpr HTTPStatusCode NoStatus = 999;

  // The process-wide service, created on first use (not started) and deleted by the application's
  // life-cycle delete queue or by Shutdown. Its private part is the test layer when test mode was
  // set before (CQXHTTPServicePriv_Test), else the platform's transfer layer.
  static CQXHTTPService* GetInstance();
  // The private part of the process-wide service (created on first use like GetInstance).
  static CQXHTTPServicePriv* GetPrivate();
  // Stops the process-wide service and deletes it; the next GetInstance makes a new one.
  static void Shutdown();

  // Takes the private part and becomes its owner.
  explicit CQXHTTPService(std::unique_ptr<CQXHTTPServicePriv> priv);
  // Stops the worker, then deletes the private part.
  ~CQXHTTPService() override;
  CQXHTTPService(const CQXHTTPService&) = delete;
  CQXHTTPService& operator=(const CQXHTTPService&) = delete;

  // Configures the caches and the transfer layer with the configuration and starts the worker; a
  // second start only warns.
  void Start(const CQXNetworkConfiguration& configuration);
  // The same with the configuration already held.
  void Start();
  bool IsStarted() const;
  // Keeps a copy; a started service reconfigures its caches with it (the transfer layer is not
  // configured again).
  void SetNetworkConfiguration(const CQXNetworkConfiguration& configuration);

  // False (logged) before Start, after the service was stopped, or for a null request.
  bool EnqueueRequest(const std::shared_ptr<CQXHTTPRequest>& request);
  // The request gets no signal at all; a null request is logged.
  void CancelRequest(const std::shared_ptr<CQXHTTPRequest>& request);
  // Drops the stored cookies on the worker.
  void ClearCookies();

  // Milliseconds given to requests queued with 0.
  void SetDefaultTimeout(int32_t milliseconds);
  void SetDefaultConnectionTimeout(int32_t milliseconds);
  // -1 takes the transfer layer's own limit.
  void SetMaxConcurrentTransfers(int32_t count);
  // 0 does not follow redirects; applies to transfers started afterwards.
  void SetMaxRedirects(int32_t count);
  void SetProxyUrl(const CQXUrl& url);
  void ClearCaches();
  void PrintCaches();

  CQXHTTPServicePriv* GetPriv() const { return m_priv.get(); }

  // Emitted by the worker when it starts a transfer while none runs.
  CQXSignal<> TransfersStarted;
  // Emitted by the worker when the running transfers drop from 1 to 0.
  CQXSignal<> TransfersFinished;

 private:
  std::unique_ptr<CQXHTTPServicePriv> m_priv;
};

// True for 0 and for 400 to 599.
bool CQXHTTPIsErrorStatus(CQXHTTPService::HTTPStatusCode code);

#pragma once
// The transfer layer that moves no bytes: every enqueued request is answered at once, on the
// enqueuing thread, from one configured response, so that code built on the HTTP service runs
// without a network. CQXHTTPService::GetInstance makes it instead of the platform's layer when
// test mode is set at that moment.
//
// Threads: the test mode may be set and read from any thread. Enqueue emits on the calling
// thread, so receivers there are called before EnqueueRequest returns.

#include <memory>

#include "network/http/QxHTTPServicePriv.h"

class CQXHTTPServicePriv_Test : public CQXHTTPServicePriv {
 public:
  // The test hook: sets (or clears) the process-wide test flag and the response requests are
  // answered from. Takes effect for a service created afterwards.
  static void SetTestMode(bool enabled, std::shared_ptr<CQXHTTPResponse> response);
  static bool IsTestModeSet();

  CQXHTTPServicePriv_Test() = default;
  // Clears the test flag and releases the configured response.
  ~CQXHTTPServicePriv_Test() override;

  // A configured response in state Failed answers ErrorOccurred (999, "Test response was
  // configured to error."), one in state Completed answers ResponseReceived (…, false); anything
  // else answers nothing. RequestCompleted is never emitted. True, also before Start.
  bool Enqueue(const std::shared_ptr<CQXHTTPRequest>& request) override;

  void SetMaxRedirects(int32_t) override {}
  bool ClearCookies() override { return true; }
  void Configure(const CQXNetworkConfiguration&) override {}
  void Perform(int32_t) override {}
  int32_t CollectCompletedTransfers() override { return 0; }
  void StartTransfer(const CQXHTTPNotification&) override {}
  // Sleeps the full time.
  void WaitForActivity(int32_t milliseconds) override;
  void AbortAllTransfers() override {}
  bool RemoveTransfer(const CQXHTTPNotification&, bool) override { return false; }
  bool RemoveFromCancelList(const CQXHTTPNotification&) override { return false; }
  int32_t GetMaxTransfers() override { return -1; }

 protected:
  // Ends the worker at once: the queue is never served.
  void Run() override {}
};

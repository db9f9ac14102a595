/*
 * Answers requests from one process-wide response by emitting the request's own signals, so none
 * enters the base class's queue. Enqueue looks at the response only, not at the enabled flag, and
 * reads it afresh each time. Destroying a service clears both, so test mode has to be set again
 * before another one is made.
 */
#include "network/http/QxHTTPServicePriv_Test.h"

#include <mutex>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"

namespace {

struct TestMode {
  std::mutex mutex;
  bool enabled = false;
  std::shared_ptr<CQXHTTPResponse> response;
};

TestMode& GetTestMode() {
  static TestMode mode;
  return mode;
}

}  // namespace

void CQXHTTPServicePriv_Test::SetTestMode(bool enabled, std::shared_ptr<CQXHTTPResponse> response) {
  TestMode& mode = GetTestMode();
  std::lock_guard<std::mutex> lock(mode.mutex);
  mode.enabled = enabled;
  mode.response = std::move(response);
}

bool CQXHTTPServicePriv_Test::IsTestModeSet() {
  TestMode& mode = GetTestMode();
  std::lock_guard<std::mutex> lock(mode.mutex);
  return mode.enabled;
}

CQXHTTPServicePriv_Test::~CQXHTTPServicePriv_Test() {
  // Stopped here because virtual calls made once the base destructor runs no longer reach this
  // class's overrides.
  Stop();
  SetTestMode(false, nullptr);
}

bool CQXHTTPServicePriv_Test::Enqueue(const std::shared_ptr<CQXHTTPRequest>& request) {
  if (!request) {
    QX_LOG("CQXHTTPService", CQXLogSeverity::Error, "No request to execute");
    return false;
  }
  std::shared_ptr<CQXHTTPResponse> response;
  {
    TestMode& mode = GetTestMode();
    std::lock_guard<std::mutex> lock(mode.mutex);
    // Copied under the lock and emitted after its release: a receiver that calls SetTestMode or
    // Enqueue would otherwise lock the same non-recursive mutex twice.
    response = mode.response;
  }
  if (response && response->GetState() == CQXHTTPResponse::Failed) {
    request->ErrorOccurred.Emit(request, CQXHTTPService::NoStatus, "Test response was configured to error.");
  } else if (response && response->GetState() == CQXHTTPResponse::Completed) {
    request->ResponseReceived.Emit(request, response, false);
  }
  return true;
}

void CQXHTTPServicePriv_Test::WaitForActivity(int32_t milliseconds) { CQXThread::Sleep(milliseconds); }

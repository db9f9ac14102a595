/*
 * Polls one URL repeatedly and emits Changed when the server answers 205. At most one poll is
 * outstanding, either in flight or waiting on the framework clock for the minimum interval to
 * pass, and m_pollOutstanding marks both. A response or a connection timeout goes to PollAgain,
 * which sends the next poll, waits or ends the chain. A refused request or another error ends
 * monitoring until the next Start.
 */
#include "bridge/JsBundleMonitor.h"

#include "foundation/diagnostics/QxLog.h"
#include "foundation/system/QxMonotonicTime.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"

namespace qx::react {

namespace {
constexpr const char* kBundleMonitorTag = "JsBundleMonitor";
constexpr int32_t kBundleChangedStatus = 205;
}  // namespace

void JsBundleMonitor::Start(const CQXUrl& url) {
  m_url = url;
  m_monitoring = true;
  // With a poll outstanding only the URL changes here, and the next Send uses it.
  if (!m_pollOutstanding) Send();
}

void JsBundleMonitor::Stop() {
  m_monitoring = false;
  // A poll waiting for its time is dropped; one in flight completes.
  if (CQXTime* clock = GetClock()) {
    clock->RemoveUpdateListener(this);
    m_pollOutstanding = false;
  }
}

void JsBundleMonitor::Send() {
  auto request = std::make_shared<CQXHTTPRequest>(m_url, CQXHTTPRequest::GET);
  request->ResponseReceived.Connect(*this, &JsBundleMonitor::OnResponse);
  request->ErrorOccurred.Connect(*this, &JsBundleMonitor::OnError);
  m_lastPollUs = QxGetMonotonicTimeUs();
  // The service logs a request it refuses; nothing is outstanding then.
  m_pollOutstanding = CQXHTTPService::GetInstance()->EnqueueRequest(request);
  if (!m_pollOutstanding) m_monitoring = false;
}

void JsBundleMonitor::OnResponse(const std::shared_ptr<CQXHTTPRequest>&,
                                 const std::shared_ptr<CQXHTTPResponse>& response) {
  const bool changed = response->GetStatusCode() == kBundleChangedStatus;
  // The poll still counts as outstanding during the emit, so a slot that calls Start sends no
  // second one, and a slot that calls Stop makes PollAgain return without sending.
  if (changed) Changed.Emit();
  PollAgain(changed);
}

void JsBundleMonitor::OnError(const std::shared_ptr<CQXHTTPRequest>&, CQXHTTPService::HTTPStatusCode code,
                              const CQXString& message) {
  if (code == CQXHTTPService::ConnectionTimeout) {
    PollAgain(false);
    return;
  }
  QX_LOG(kBundleMonitorTag, CQXLogSeverity::Error, "Request failed! HTTP status %d with message: %s",
         static_cast<int>(code), message.GetCString());
  m_monitoring = false;
  m_pollOutstanding = false;
}

void JsBundleMonitor::PollAgain(bool atOnce) {
  m_pollOutstanding = false;
  if (!m_monitoring) return;
  // The interval counts from the sending, so a server that held the request for longer is polled
  // again at once.
  if (atOnce || QxGetMonotonicTimeUs() - m_lastPollUs >= kMinimumPollIntervalUs) {
    Send();
    return;
  }
  m_pollOutstanding = true;
  QxGetFrameworkTime().AddUpdateListener(this);
}

bool JsBundleMonitor::OnUpdate(uint64_t) {
  if (QxGetMonotonicTimeUs() - m_lastPollUs < kMinimumPollIntervalUs) return true;
  Send();
  return false;
}

}  // namespace qx::react

#pragma once
// Watches a development server for changes to the bundle: keeps one long-poll request to the
// server's change URL outstanding while it monitors, and emits Changed for every answer 205.
//
// A new poll follows each answer: at once after a 205, otherwise no sooner than a second after the
// previous poll was sent, so a server that answers at once is not polled in a busy loop. A
// connection time-out (998) polls again silently; any other failure is logged and ends the
// monitoring until the next Start. Stopping only clears the flag: a poll in flight still
// completes, and a 205 it brings is still reported.
//
// Threads: main thread; the HTTP service's reports reach it there, and the engine clock's passes
// send a delayed poll.

#include <cstdint>
#include <memory>

#include "foundation/string/QxUrl.h"
#include "network/http/QxHTTPService.h"
#include "signal/signal/QxSignal.h"
#include "signal/time/QxTime.h"

class CQXHTTPRequest;
class CQXHTTPResponse;

namespace qx::react {

class JsBundleMonitor : public CQXSignalHandler, private CQXTime::UpdateListener {
 public:
  static constexpr uint64_t kMinimumPollIntervalUs = 1000000;

  JsBundleMonitor() = default;
  JsBundleMonitor(const JsBundleMonitor&) = delete;
  JsBundleMonitor& operator=(const JsBundleMonitor&) = delete;

  // Polls url from now on; a poll already outstanding (to an earlier URL too) is not doubled, and
  // the next poll goes to url.
  void Start(const CQXUrl& url);
  void Stop();
  bool IsMonitoring() const { return m_monitoring; }

  CQXSignal<> Changed;

 private:
  void Send();
  void OnResponse(const std::shared_ptr<CQXHTTPRequest>& request, const std::shared_ptr<CQXHTTPResponse>& response);
  void OnError(const std::shared_ptr<CQXHTTPRequest>& request, CQXHTTPService::HTTPStatusCode code,
               const CQXString& message);
  // After an answer: polls again while monitoring, at once or once the interval has passed.
  void PollAgain(bool atOnce);
  bool OnUpdate(uint64_t elapsedMicroseconds) override;

  CQXUrl m_url;
  bool m_monitoring = false;
  // A poll is in flight or waits for its time.
  bool m_pollOutstanding = false;
  uint64_t m_lastPollUs = 0;
};

}  // namespace qx::react

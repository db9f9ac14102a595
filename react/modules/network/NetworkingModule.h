#pragma once
// The "Networking" module: carries JavaScript's HTTP requests to the engine's HTTP service and
// reports each outcome as device events. "sendRequest" answers its callback with the request's id
// at once; when the service reports the outcome, a request that got a response of any status (a
// 404 included) gets "didReceiveNetworkResponse" [id, status, headers, url], "didReceiveNetworkData"
// [id, body] and "didCompleteNetworkResponse" [id, null, false]; one that failed gets only
// "didCompleteNetworkResponse" [id, error text, timed out]. The error text is "Network request timed
// out", or "Network request failed for unknown reason" followed by ": " and the service's cause when
// it gave one ("...: scheme 'ftp' is not allowed"). The body reaches JavaScript whole, as
// text, as base64 or (for "blob") as "". There is no progress and no incremental delivery.
//
// A "string" body goes out as the text's UTF-8 bytes; a "base64" body as the decoded bytes (it
// wins when both are given). Texts pass whole both ways, zero bytes included.
//
// Only http and https URLs are fetched, redirects included, and every body is held to the
// process's maximum body size: anything else fails like a request without an answer, with its cause
// ("scheme 'file' is not allowed", "The body is larger than the 1048576 bytes allowed."). A header
// whose name or value holds CR or LF fails the request before it is made, with the error text "A
// header name or value holds a line end".
//
// The module holds each request until its outcome was handled or it was aborted. Destroying the
// module cancels nothing: the requests run on, and their outcomes reach nobody.
//
// Threads: main thread. The service reports outcomes on its own thread; they are queued to the
// module's thread.

#include <memory>
#include <string>
#include <vector>

#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"
#include "network/http/QxHTTPService.h"
#include "props/NetworkingRequestProps.h"

class CQXHTTPRequest;
class CQXHTTPResponse;

namespace qx::react {

class NetworkingModule : public NativeModule<NetworkingModule, EventEmitterModule> {
 public:
  NetworkingModule();
  // Drops the connections to the requests before the requests are released.
  ~NetworkingModule() override;

  static const std::string& GetStaticName();  // "Networking"

  // Enqueues the request and answers [request id].
  virtual void sendRequest(Callback callback, const NetworkingRequestProps& props);
  // Cancels the request of that id on the service; an unknown id does nothing.
  virtual void abortRequest(unsigned long long id);
  // Has the service drop its cookies (the cookie file and those in memory); reports nothing.
  virtual void clearCookies();

  // The outcome of a request, as the service reports it; cause is the service's error message of a
  // failed request (empty when it gave none).
  void OnRequestFinished(const std::shared_ptr<CQXHTTPRequest>& request,
                         const std::shared_ptr<CQXHTTPResponse>& response, CQXHTTPService::HTTPStatusCode code,
                         const NetworkingRequestProps::ResponseType& responseType, const CQXString& cause);

  // How many requests the module still holds.
  size_t GetPendingRequestCount() const { return m_requests.size(); }

 private:
  void RemoveRequest(const CQXHTTPRequest* request);

  std::vector<std::shared_ptr<CQXHTTPRequest>> m_requests;
};

}  // namespace qx::react

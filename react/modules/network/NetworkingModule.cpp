/*
 * Sends HTTP requests for JavaScript through the process-wide CQXHTTPService and reports the
 * outcome as events that carry the request's id. sendRequest builds a request, keeps it in
 * m_requests, connects its signals and enqueues it; the completion signal leads to
 * OnRequestFinished, which emits the events and drops the request. m_requests is also where
 * abortRequest finds a request by id, so it holds those neither finished, refused nor aborted.
 */
#include "modules/network/NetworkingModule.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "foundation/string/QxBase64.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"

namespace qx::react {

namespace {

const std::string kDidCompleteNetworkResponse = "didCompleteNetworkResponse";
const std::string kDidReceiveNetworkResponse = "didReceiveNetworkResponse";
const std::string kDidSendNetworkData = "didSendNetworkData";
const std::string kDidReceiveNetworkIncrementalData = "didReceiveNetworkIncrementalData";
const std::string kDidReceiveNetworkDataProgress = "didReceiveNetworkDataProgress";
const std::string kDidReceiveNetworkData = "didReceiveNetworkData";

const std::string kNetworkRequestTimedOut = "Network request timed out";
const std::string kNetworkRequestFailed = "Network request failed for unknown reason";
const std::string kHeaderRefused = "A header name or value holds a line end";

// Unset values transform to the first enumerator: GET and text.
enum class NetworkingBodyKind { Text, Base64, Blob };

const std::vector<std::pair<CQXString, CQXHTTPRequest::Method>>& NetworkingMethodTable() {
  static const std::vector<std::pair<CQXString, CQXHTTPRequest::Method>> table = {
      {"GET", CQXHTTPRequest::GET},
      {"POST", CQXHTTPRequest::POST},
      {"PUT", CQXHTTPRequest::PUT},
      {"DELETE", CQXHTTPRequest::DELETE},
  };
  return table;
}

const std::vector<std::pair<CQXString, NetworkingBodyKind>>& NetworkingBodyKindTable() {
  static const std::vector<std::pair<CQXString, NetworkingBodyKind>> table = {
      {"text", NetworkingBodyKind::Text},
      {"base64", NetworkingBodyKind::Base64},
      {"blob", NetworkingBodyKind::Blob},
  };
  return table;
}

// The first of "base64" and "string" in key order decides; neither gives an empty body.
std::vector<uint8_t> NetworkingRequestBody(const std::map<CQXString, CQXString>& data) {
  for (const auto& [key, value] : data) {
    const std::string& text = value.GetStdString();
    if (key == "base64") return QxBase64Decode(text.data(), text.size());
    // The text is sent byte for byte without a terminator: "hi" becomes a body of two bytes.
    if (key == "string") return std::vector<uint8_t>(text.begin(), text.end());
  }
  return {};
}

// Tells a failure of the transfer from an answer by the server. A code outside this set, even one
// that reports an HTTP error, is passed to JavaScript as a response, provided there is a response
// object.
bool IsNetworkingFailureCode(CQXHTTPService::HTTPStatusCode code) {
  return code == 0 || code == CQXHTTPService::NetworkTimeout || code == CQXHTTPService::ConnectionTimeout ||
         code == CQXHTTPService::NoStatus;
}

}  // namespace

NetworkingModule::NetworkingModule() {
  SetSupportedEvents({kDidCompleteNetworkResponse, kDidReceiveNetworkResponse, kDidSendNetworkData,
                      kDidReceiveNetworkIncrementalData, kDidReceiveNetworkDataProgress, kDidReceiveNetworkData});
}

// The completion handlers capture this as a plain pointer, so they must be disconnected before the
// module is gone.
NetworkingModule::~NetworkingModule() { DisconnectAll(); }

const std::string& NetworkingModule::GetStaticName() {
  static const std::string NAME = "Networking";
  return NAME;
}

void NetworkingModule::sendRequest(Callback callback, const NetworkingRequestProps& props) {
  auto request = std::make_shared<CQXHTTPRequest>();
  m_requests.push_back(request);

  request->SetURL(props.url);
  request->SetMethod(props.method.Transform(NetworkingMethodTable()));
  request->SetCookiesEnabled(props.withCredentials);
  bool headersTaken = true;
  // AddHeader stands first in the condition so that it runs for every header; the other way round,
  // the first refusal would skip the rest. One refusal keeps the result false whatever follows.
  for (const auto& [name, value] : props.headers) headersTaken = request->AddHeader(name, value) && headersTaken;
  // Sent without the header it was given, the request would not be the one JavaScript asked for.
  if (!headersTaken) {
    // The id goes out before the event, so that JavaScript can match the completion to its
    // request. The request was never enqueued, so this path has to emit the completion and drop
    // the record itself.
    callback({qx::dyn::Value(request->GetId())});
    EmitEvent(kDidCompleteNetworkResponse, qx::dyn::Value::makeArray(request->GetId(), kHeaderRefused, false));
    RemoveRequest(request.get());
    return;
  }
  request->SetPostData(NetworkingRequestBody(props.data));
  // The service counts milliseconds in 32 signed bits.
  if (props.timeout != 0) {
    // 3000000000 is cut to 2147483647, where a bare cast would turn it negative. A timeout of 0
    // never gets here and leaves the request's own setting in place.
    request->SetTimeout(static_cast<int32_t>(std::min<uint32_t>(props.timeout, std::numeric_limits<int32_t>::max())));
  }

  // The service says why a request failed just before it completes it, on the same road.
  auto cause = std::make_shared<CQXString>();
  // Both handlers share this one string, which lives as long as either of them: this one writes
  // the message, the completion handler reads it. It stays empty when no error was announced.
  request->ErrorOccurred.Connect(*this, [cause](const std::shared_ptr<CQXHTTPRequest>&, CQXHTTPService::HTTPStatusCode,
                                                const CQXString& message) { *cause = message; });
  // responseType is copied because props is only a reference and the completion may come after
  // this call has returned. The request is taken from the signal's argument; capturing its
  // shared_ptr in a handler it owns itself would form a cycle that keeps it alive.
  request->RequestCompleted.Connect(
      *this,
      [this, responseType = props.responseType, cause](
          const std::shared_ptr<CQXHTTPRequest>& finished, const std::shared_ptr<CQXHTTPResponse>& response,
          CQXHTTPService::HTTPStatusCode code) { OnRequestFinished(finished, response, code, responseType, *cause); });

  // Enqueued only once the request is fully set up and its handlers are connected, so that no
  // outcome can be missed.
  CQXHTTPService::GetInstance()->EnqueueRequest(request);
  callback({qx::dyn::Value(request->GetId())});
}

// An id that is not in m_requests, such as that of a finished request, is ignored. This method
// emits no completion event itself.
void NetworkingModule::abortRequest(unsigned long long id) {
  auto found = std::find_if(m_requests.begin(), m_requests.end(),
                            [id](const std::shared_ptr<CQXHTTPRequest>& request) { return request->GetId() == id; });
  if (found == m_requests.end()) return;
  // Cancelled before the erase, which may give up the last reference to the request.
  CQXHTTPService::GetInstance()->CancelRequest(*found);
  m_requests.erase(found);
}

void NetworkingModule::clearCookies() { CQXHTTPService::GetInstance()->ClearCookies(); }

// Ends a request in one of two ways. A failure sends a single completion event with an error text;
// a response sends three events, with status, body and completion. Both drop the request
// afterwards.
void NetworkingModule::OnRequestFinished(const std::shared_ptr<CQXHTTPRequest>& request,
                                         const std::shared_ptr<CQXHTTPResponse>& response,
                                         CQXHTTPService::HTTPStatusCode code,
                                         const NetworkingRequestProps::ResponseType& responseType,
                                         const CQXString& cause) {
  if (request == nullptr) return;
  const qx::dyn::Value id(request->GetId());
  const bool timedOut = code == CQXHTTPService::NetworkTimeout || code == CQXHTTPService::ConnectionTimeout;

  // A missing response counts as a failure whatever the code says, since everything below reads
  // from it.
  if (IsNetworkingFailureCode(code) || response == nullptr) {
    std::string error = timedOut ? kNetworkRequestTimedOut : kNetworkRequestFailed;
    // The cause is added only to the general text: "no route" gives "Network request failed for
    // unknown reason: no route". A timeout keeps its fixed text and is marked by the true flag in
    // the event.
    if (!timedOut && !cause.IsEmpty()) error += ": " + cause.GetStdString();
    EmitEvent(kDidCompleteNetworkResponse, qx::dyn::Value::makeArray(id, std::move(error), timedOut));
    RemoveRequest(request.get());
    return;
  }

  // The engine's responses keep no header map.
  const qx::dyn::Value headers = qx::dyn::Value::makeObject();
  const std::string url = request->GetURL().ToString(CQXUrl::All, false).GetStdString();

  // The body goes into its event value in one copy; base64 is written straight into it.
  qx::dyn::Value body("");
  const std::vector<uint8_t>& bytes = response->GetBodyBuffer();
  switch (responseType.Transform(NetworkingBodyKindTable())) {
    case NetworkingBodyKind::Text:
      // The length is passed along with the pointer, so a body that contains zero bytes is not cut
      // short at the first one.
      body = qx::dyn::Value(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      break;
    case NetworkingBodyKind::Base64:
      body = qx::dyn::Value::makeString(QxBase64EncodedSize(bytes.size()),
                                        [&bytes](char* text) { QxBase64EncodeTo(bytes.data(), bytes.size(), text); });
      break;
    // The body stays the empty text set above, and the data event is still sent with it.
    case NetworkingBodyKind::Blob:
      break;
  }

  // The order matters to the receiver: status, headers and URL first, then the body, and the
  // completion last, as it marks the end of the request. Its null in place of an error text means
  // success.
  EmitEvent(kDidReceiveNetworkResponse, qx::dyn::Value::makeArray(id, response->GetStatusCode(), headers, url));
  EmitEvent(kDidReceiveNetworkData, qx::dyn::Value::makeArray(id, std::move(body)));
  EmitEvent(kDidCompleteNetworkResponse, qx::dyn::Value::makeArray(id, nullptr, false));
  RemoveRequest(request.get());
}

// Compares addresses and does nothing when the request is no longer held, for example after
// abortRequest has removed it.
void NetworkingModule::RemoveRequest(const CQXHTTPRequest* request) {
  auto found = std::find_if(m_requests.begin(), m_requests.end(),
                            [request](const std::shared_ptr<CQXHTTPRequest>& held) { return held.get() == request; });
  if (found != m_requests.end()) m_requests.erase(found);
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(NetworkingModule, sendRequest);
// The ids follow from the order of these lines, so a method inserted above this one would shift
// the ids of those below.
QX_REACT_METHOD(NetworkingModule, abortRequest);
QX_REACT_METHOD(NetworkingModule, clearCookies);

}  // namespace qx::react

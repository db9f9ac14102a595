/*
 * Connects JavaScript's numbered sockets to engine WebSockets and sends what happens on them back
 * as events. The connect method checks its arguments, fills the table, hooks up the signals and
 * starts a connect whose outcome arrives in OnConnectFinished. Incoming messages run from
 * OnMessageReceived through DeliverUnread to DeliverMessage, which counts what JavaScript has yet
 * to handle; OnJavaScriptTook lowers that count and lets more through. The signals are connected
 * as queued, so a handler may run after its connection has gone: each one looks the connection up
 * again and does nothing when it is not there.
 */
#include "modules/network/WebSocketModule.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxBase64.h"
#include "modules/core/IBridge.h"

namespace qx::react {

namespace {

constexpr const char* kWebSocketModuleTag = "WebSocketModule";

const std::string kWebSocketMessage = "websocketMessage";
const std::string kWebSocketOpen = "websocketOpen";
const std::string kWebSocketFailed = "websocketFailed";
const std::string kWebSocketClosed = "websocketClosed";

constexpr int kClosedByJavaScript = 1000;
// Sent when a connection ends without JavaScript's asking and without an overrun; the peer's own
// close code is not passed on.
constexpr int kClosedOtherwise = 1005;
constexpr int kClosedOverrun = 1009;
constexpr const char* kOverrunReason = "The peer kept sending while its messages waited unread.";

// The text JavaScript gets for an engine WebSocket's error code; null for a code without one.
const char* WebSocketErrorText(int32_t result) {
  // EmitFailed sends no event for a code that is not listed here, so a new engine code needs a
  // case before JavaScript can hear of it.
  switch (result) {
    case 1:
      return "WebSocket error.";
    case 2:
      return "WebSocket not connected.";
    case 3:
      return "WebSocket already connected.";
    case 4:
      return "WebSocket could not connect.";
    case 5:
      return "WebSocket connect timeout.";
    case 6:
      return "WebSocket buffer too small.";
    case 7:
      return "WebSocket protocol not supported.";
    default:
      return nullptr;
  }
}

// Where an empty message's bytes are: the engine takes no message without a place for its bytes.
constexpr uint8_t kEmptyMessage[1] = {0};

// Headers of one's own: a text with characters, or an array or object with elements.
bool HasUserHeaders(const qx::dyn::Value& headers) { return !headers.isNull() && !headers.empty(); }

}  // namespace

WebSocketModule::WebSocketModule(std::string serverHost) : m_serverHost(std::move(serverHost)) {
  SetSupportedEvents({kWebSocketMessage, kWebSocketOpen, kWebSocketFailed, kWebSocketClosed});
  m_javaScriptTook->Connect(*this, &WebSocketModule::OnJavaScriptTook, CQXSignalBase::Queued);
}

// Tasks still queued for JavaScript hold their own reference to m_javaScriptTook and may emit it
// later; with the handlers disconnected, nothing here receives it.
WebSocketModule::~WebSocketModule() {
  // No handler may run while the WebSockets go.
  DisconnectAll();
  m_sockets.clear();
}

const std::string& WebSocketModule::GetStaticName() {
  static const std::string NAME = "WebSocketModule";
  return NAME;
}

void WebSocketModule::connect(const std::string& url, const qx::dyn::Value& protocols, const qx::dyn::Value& options,
                              long long id) {
  // A call that cannot proceed leaves nothing behind: the arguments are checked before anything
  // is made. JavaScript waits for an event about the id, so it is told why.
  const qx::dyn::Value* headers = options.isObject() ? options.find("headers") : nullptr;
  if (headers == nullptr || !(headers->isNull() || headers->isString() || headers->isArray() || headers->isObject())) {
    QX_LOG(kWebSocketModuleTag, CQXLogSeverity::Error,
           "connect: the options of WebSocket id %lld need \"headers\" (null, text, array or object)", id);
    EmitEvent(kWebSocketFailed,
              qx::dyn::Value::makeObject(
                  {{"id", id}, {"message", "WebSocket options need \"headers\" (null, text, array or object)."}}));
    return;
  }
  if (HasUserHeaders(*headers)) {
    ReportFatalError("WebSocket user defined headers are not supported.");
    return;
  }
  if (protocols.isArray()) {
    for (const qx::dyn::Value& protocol : protocols) {
      if (!protocol.isString()) {
        QX_LOG(kWebSocketModuleTag, CQXLogSeverity::Error, "connect: a subprotocol of WebSocket id %lld is not a text",
               id);
        EmitEvent(kWebSocketFailed,
                  qx::dyn::Value::makeObject({{"id", id}, {"message", "WebSocket subprotocols must be texts."}}));
        return;
      }
    }
  }

  // An id already in the table keeps its WebSocket, which then answers the connect below.
  const uint64_t attempt = ++m_lastConnectAttempt;
  auto [entry, inserted] = m_sockets.try_emplace(id);
  // For a reused id the new url is ignored, and socket, number and limits stay as they were.
  if (inserted) {
    entry->second.socket = CQXWebSocket::Create(CQXString(url));
    entry->second.number = attempt;
    entry->second.socket->SetQueueLimit({kJavaScriptBytes, kJavaScriptMessages, kStallMs});
  }
  CQXWebSocket* socket = entry->second.socket.get();
  // The signals are connected before the start, so that no message or close can come before its
  // handler.
  socket->MessageReceived.Connect(*this, &WebSocketModule::OnMessageReceived, CQXSignalBase::Queued);
  socket->Disconnected.Connect(*this, &WebSocketModule::OnDisconnected, CQXSignalBase::Queued);
  // Subprotocols travel in the opening handshake and so have to be added before StartConnect.
  if (protocols.isArray()) {
    for (const qx::dyn::Value& protocol : protocols)
      socket->AddSubprotocol(CQXString(std::string(protocol.getString())));
  }

  // The connect runs on a worker: a slow server holds up nothing here. Its outcome names the
  // attempt, so that one abandoned by "close" (or by a WebSocket gone since, whose address a new
  // one may have taken) is told to nobody.
  socket->ConnectFinished.Connect(
      *this, [this, id, attempt](CQXWebSocket*, int32_t result) { OnConnectFinished(id, attempt, result); },
      CQXSignalBase::Queued);
  const int32_t started = socket->StartConnect();
  // A refused start is reported at once. The id is dropped first, together with an earlier attempt
  // still pending under it.
  if (started != CQXWebSocket::Success) {
    Forget(id);
    EmitFailed(id, started);
    return;
  }
  // Recording the attempt after the start is early enough: ConnectFinished is queued to this
  // thread and cannot be handled before connect returns.
  m_connectAttempts[id] = attempt;
}

// Suppose id 7 is connected as attempt 1, closed, and connected again as attempt 2. The outcome of
// attempt 1 then finds 2 recorded for the id and is dropped, so it cannot erase or announce the
// new connection.
void WebSocketModule::OnConnectFinished(long long id, uint64_t attempt, int32_t result) {
  const auto pending = m_connectAttempts.find(id);
  if (pending == m_connectAttempts.end() || pending->second != attempt) return;
  m_connectAttempts.erase(pending);
  const auto entry = m_sockets.find(id);
  if (entry == m_sockets.end()) return;
  if (result != CQXWebSocket::Success) {
    m_sockets.erase(entry);
    EmitFailed(id, result);
    return;
  }
  EmitEvent(kWebSocketOpen, qx::dyn::Value::makeObject(
                                {{"id", id}, {"protocol", entry->second.socket->GetSubprotocol().GetStdString()}}));
}

void WebSocketModule::Forget(long long id) {
  m_sockets.erase(id);
  m_connectAttempts.erase(id);
}

// Messages still unread are dropped with the entry, unlike in OnDisconnected. A Disconnect that
// fails is only logged and leaves the connection in the table, without an event.
void WebSocketModule::close(long long id) {
  const auto entry = m_sockets.find(id);
  if (entry == m_sockets.end()) return;
  const int32_t result = entry->second.socket->Disconnect();
  if (result != CQXWebSocket::Success) {
    QX_LOG(kWebSocketModuleTag, CQXLogSeverity::Error, "Could not close WebSocket connection for id %lld [%d]", id,
           result);
    return;
  }
  // Closing a connection still being made abandons it: JavaScript hears of the close, never of its
  // opening or its failure.
  Forget(id);
  // With the entry gone, a late disconnect signal finds no connection, so JavaScript gets one
  // close event and not two.
  EmitEvent(kWebSocketClosed, qx::dyn::Value::makeObject({{"id", id}, {"code", kClosedByJavaScript}}));
}

void WebSocketModule::send(const std::string& text, long long id) {
  const auto entry = m_sockets.find(id);
  if (entry == m_sockets.end()) {
    ReportUnknownId(id);
    return;
  }
  const int32_t result =
      entry->second.socket->Send(CQXWebSocket::Text, text.data(), static_cast<uint32_t>(text.size()));
  // A failed send is reported but does not end the connection: the id stays in the table.
  if (result != CQXWebSocket::Success) EmitFailed(id, result);
}

void WebSocketModule::sendBinary(const std::string& base64, long long id) {
  const auto entry = m_sockets.find(id);
  if (entry == m_sockets.end()) {
    ReportUnknownId(id);
    return;
  }
  const std::vector<uint8_t> bytes = QxBase64Decode(base64.data(), base64.size());
  // An empty vector may have a null data(), so kEmptyMessage supplies a valid address; the length
  // stays 0 and its byte is not sent.
  const int32_t result = entry->second.socket->Send(CQXWebSocket::Binary, bytes.empty() ? kEmptyMessage : bytes.data(),
                                                    static_cast<uint32_t>(bytes.size()));
  if (result != CQXWebSocket::Success) EmitFailed(id, result);
}

void WebSocketModule::ping(long long id) {
  const auto entry = m_sockets.find(id);
  if (entry == m_sockets.end()) {
    QX_LOG(kWebSocketModuleTag, CQXLogSeverity::Error, "%s: Cannot send a message. Unknown WebSocket id %lld",
           "Assertion failed", id);
    return;
  }
  const int32_t result = entry->second.socket->Send(CQXWebSocket::Binary, kEmptyMessage, 0);
  if (result != CQXWebSocket::Success) EmitFailed(id, result);
}

void WebSocketModule::addSubprotocol(const std::string& protocol, long long id) {
  const auto entry = m_sockets.find(id);
  if (entry == m_sockets.end()) {
    ReportUnknownId(id);
    return;
  }
  entry->second.socket->AddSubprotocol(CQXString(protocol));
}

// The signal brings only the announced size; the message itself stays in the WebSocket's queue
// until DeliverMessage reads it. The size goes behind older ones, so sizes and messages keep the
// same order.
void WebSocketModule::OnMessageReceived(CQXWebSocket* socket, CQXWebSocket::MessageType, unsigned int length) {
  const auto entry = FindEntry(socket);
  if (entry == m_sockets.end()) return;
  entry->second.unread.push_back(length);
  DeliverUnread(entry->first, entry->second, false);
}

// The search goes by number and not by id, because the id may belong to a newer connection by now.
// Without a match the counts have gone with their connection.
void WebSocketModule::OnJavaScriptTook(uint64_t number, uint64_t bytes) {
  for (auto& [id, connection] : m_sockets) {
    if (connection.number != number) continue;
    // Clamping keeps the unsigned count from wrapping below zero.
    connection.bytesInJavaScript -= std::min(bytes, connection.bytesInJavaScript);
    if (connection.messagesInJavaScript > 0) --connection.messagesInJavaScript;
    DeliverUnread(id, connection, false);
    return;
  }
}

// The limits are tested before the next message is added. With 8000000 bytes under way, less than
// the 8388608 allowed, a message of 5000000 still goes out, and the one after it waits until the
// count is below the limit again.
void WebSocketModule::DeliverUnread(long long id, Connection& connection, bool all) {
  while (!connection.unread.empty()) {
    const bool room = connection.messagesInJavaScript == 0 || (connection.bytesInJavaScript < kJavaScriptBytes &&
                                                               connection.messagesInJavaScript < kJavaScriptMessages);
    if (!room && !all) return;
    const unsigned int length = connection.unread.front();
    connection.unread.pop_front();
    // A failed read ends the round; the sizes behind it stay in the list for the next call.
    if (!DeliverMessage(id, connection, length)) return;
  }
}

bool WebSocketModule::DeliverMessage(long long id, Connection& connection, unsigned int length) {
  std::string buffer(length, '\0');
  CQXWebSocket::MessageType type = CQXWebSocket::Other;
  uint32_t size = 0;
  const int32_t result = connection.socket->ReadMessage(&type, buffer.data(), length, &size);
  if (result != CQXWebSocket::Success) {
    EmitFailed(id, result);
    return false;
  }
  qx::dyn::Value payload = qx::dyn::Value::makeObject({{"id", id}});
  uint64_t bytes = 0;
  if (type == CQXWebSocket::Binary) {
    // Base64 turns 3 bytes into 4 characters, and the text's size is what counts: 3000 bytes of
    // message are booked as 4000.
    const std::vector<char> text = QxBase64Encode(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size());
    bytes = text.size();
    payload.insert("type", "binary");
    payload.insert("data", std::string(text.begin(), text.end()));
  } else {
    bytes = buffer.size();
    payload.insert("type", "text");
    payload.insert("data", buffer);
  }
  EmitEvent(kWebSocketMessage, payload);
  IBridge* bridge = GetBridge();
  // Without a bridge nothing would report the message as taken, so it is not counted; the count
  // would never go down.
  if (bridge == nullptr) return true;
  connection.bytesInJavaScript += bytes;
  ++connection.messagesInJavaScript;
  // The task captures the signal, the number and the size but neither the module nor the
  // connection, since both may be gone when it runs. It hands back the same bytes that were added
  // above.
  bridge->RunAfterJSCalls([took = m_javaScriptTook, number = connection.number, bytes] { took->Emit(number, bytes); });
  return true;
}

void WebSocketModule::OnDisconnected(CQXWebSocket* socket) {
  const auto entry = FindEntry(socket);
  if (entry == m_sockets.end()) return;
  const long long id = entry->first;
  // What was read from the socket reaches JavaScript before the close does.
  DeliverUnread(id, entry->second, true);
  qx::dyn::Value payload = qx::dyn::Value::makeObject({{"id", id}, {"code", kClosedOtherwise}});
  // The erase below destroys the WebSocket, so it is asked about the overrun first.
  if (socket->IsOverrun()) {
    payload["code"] = kClosedOverrun;
    payload.insert("reason", kOverrunReason);
  }
  m_sockets.erase(entry);
  EmitEvent(kWebSocketClosed, payload);
}

// Only the address is compared and socket is not dereferenced, because a queued signal may name a
// WebSocket already destroyed. Callers use the pointer only after it was found here.
WebSocketModule::SocketTable::iterator WebSocketModule::FindEntry(const CQXWebSocket* socket) {
  for (auto entry = m_sockets.begin(); entry != m_sockets.end(); ++entry) {
    if (entry->second.socket.get() == socket) return entry;
  }
  return m_sockets.end();
}

void WebSocketModule::EmitFailed(long long id, int32_t result) {
  const char* text = WebSocketErrorText(result);
  if (text == nullptr) return;
  EmitEvent(kWebSocketFailed, qx::dyn::Value::makeObject({{"id", id}, {"message", text}}));
}

void WebSocketModule::ReportUnknownId(long long id) {
  ReportFatalError("Cannot send a message. Unknown WebSocket id " + std::to_string(id));
}

void WebSocketModule::ReportFatalError(const std::string& line) {
  if (IBridge* bridge = GetBridge()) bridge->ShowErrorScreen({line});
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(WebSocketModule, connect);
QX_REACT_METHOD(WebSocketModule, close);
QX_REACT_METHOD(WebSocketModule, send);
QX_REACT_METHOD(WebSocketModule, sendBinary);
QX_REACT_METHOD(WebSocketModule, ping);
QX_REACT_METHOD(WebSocketModule, addSubprotocol);

}  // namespace qx::react

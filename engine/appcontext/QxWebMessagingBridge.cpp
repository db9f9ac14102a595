/*
 * Carries JSON messages between the engine and a web page: function calls go out, replies and
 * events come in. A call is checked, given a messageId, stored in m_pending with its future and
 * passed to PostMessage; OnMessageReceived finds the future by that id and completes it. A message
 * without an id is an event, offered to the registered handlers until one matches. Calls still
 * pending when the page disconnects or the bridge is destroyed are completed with an error reply.
 * Two mutexes guard the pending calls and the handlers, and neither is held while futures are
 * completed or callbacks run.
 */
#include "appcontext/QxWebMessagingBridge.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "foundation/diagnostics/QxLog.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/task/QxTask.h"
#include "signal/thread/QxThread.h"

namespace {

constexpr const char* kWebMessagingTag = "CQXWebMessagingBridge";
constexpr const char* kMessageId = "messageId";
constexpr const char* kClassName = "className";
constexpr const char* kFunctionName = "functionName";
constexpr const char* kFunctionArguments = "functionArguments";
constexpr const char* kAccessorName = "instanceAccessorName";
constexpr const char* kAccessorArguments = "instanceAccessorArguments";
constexpr const char* kDisconnected = "Web page disconnected.";

// Shared by every bridge of the process; the first call gets 1.
std::atomic<uint64_t> g_nextMessageId{1};
uint64_t g_nextHandlerId = 1;

// A static value, because GetData returns a reference and needs something that outlives the call
// when there is no data to point to.
const rapidjson::Value& NullJsonValue() {
  static const rapidjson::Value null;
  return null;
}

std::string JsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

const char* JsonTypeName(const rapidjson::Value& value) {
  // Indexed by RapidJSON's Type enumeration, so the order has to stay the same as there: kNullType
  // is 0 and kNumberType is 6.
  static const char* const kNames[] = {"Null", "False", "True", "Object", "Array", "String", "Number"};
  return kNames[value.GetType()];
}

rapidjson::Value JsonString(const CQXString& text, rapidjson::Document::AllocatorType& allocator) {
  // The allocator makes RapidJSON copy the bytes, so the value does not depend on the CQXString
  // staying alive.
  return rapidjson::Value(text.GetCString(), static_cast<rapidjson::SizeType>(text.GetByteLength()), allocator);
}

// The reply that stands for a call the page never answered: {"error": {"message": text, "stack": ""}}.
CQXWebMessagingBridge::Response ErrorReply(const std::string& text) {
  // Built in the shape of a page's own error reply, so the Response constructor reads both alike
  // and callers need one error path.
  rapidjson::Document reply(rapidjson::kObjectType);
  auto& allocator = reply.GetAllocator();
  rapidjson::Value error(rapidjson::kObjectType);
  error.AddMember("message", rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator),
                  allocator);
  error.AddMember("stack", rapidjson::Value("", allocator), allocator);
  reply.AddMember("error", error, allocator);
  return CQXWebMessagingBridge::Response(std::move(reply));
}

CQXFuture<CQXWebMessagingBridge::Response> FailedCall(const std::string& text, bool* sent) {
  QX_LOG(kWebMessagingTag, CQXLogSeverity::Error, "%s", text.c_str());
  if (sent != nullptr) *sent = false;
  // The future is completed before it is returned: a call that could not be sent reports its
  // reason the same way as one the page failed.
  CQXFuture<CQXWebMessagingBridge::Response> future;
  future.GetState().SetValue(ErrorReply(text));
  return future;
}

std::string MissingMember(const char* name) {
  return std::string("Invalid message, message object missing '") + name + "' member.";
}

std::string WrongMember(const char* name, const char* expected) {
  return std::string("Invalid message, message object has '") + name + "' member but it is not " + expected + ".";
}

bool IsNonEmptyString(const rapidjson::Value& value) { return value.IsString() && value.GetStringLength() != 0; }

// Empty when the call message may go to the page, else the reason.
std::string CallProblem(const rapidjson::Value& message) {
  // The accessor name marks an instance call and is optional; its arguments are checked only when
  // it is present.
  const auto accessor = message.FindMember(kAccessorName);
  if (accessor != message.MemberEnd()) {
    if (!IsNonEmptyString(accessor->value)) return WrongMember(kAccessorName, "a non-empty string");
    const auto arguments = message.FindMember(kAccessorArguments);
    if (arguments != message.MemberEnd() && !arguments->value.IsArray())
      return WrongMember(kAccessorArguments, "an array");
  }
  const auto arguments = message.FindMember(kFunctionArguments);
  if (arguments != message.MemberEnd() && !arguments->value.IsArray())
    return WrongMember(kFunctionArguments, "an array");
  // Both names are required, the class being checked first, and the first problem found is the one
  // reported. An empty className gives "Invalid message, message object has 'className' member but
  // it is not a non-empty string."
  for (const char* name : {kClassName, kFunctionName}) {
    const auto member = message.FindMember(name);
    if (member == message.MemberEnd()) return MissingMember(name);
    if (!IsNonEmptyString(member->value)) return WrongMember(name, "a non-empty string");
  }
  return std::string();
}

void SetMember(rapidjson::Document& message, const char* name, rapidjson::Value value) {
  auto& allocator = message.GetAllocator();
  // AddMember does not look for duplicates, so a member the caller's message already has is
  // overwritten in place rather than added a second time.
  const auto found = message.FindMember(name);
  if (found != message.MemberEnd()) {
    found->value = std::move(value);
  } else {
    // StringRef stores the pointer without copying, so name has to outlive the message; the
    // constants above do.
    message.AddMember(rapidjson::StringRef(name), value, allocator);
  }
}

}  // namespace

// ---- Response ----

CQXWebMessagingBridge::Response::Response() = default;

CQXWebMessagingBridge::Response::Response(rapidjson::Document&& message) {
  // Held by shared pointer, so copies of a Response share one document instead of copying the
  // JSON.
  auto owned = std::make_shared<rapidjson::Document>(std::move(message));
  if (owned->IsObject()) {
    const auto error = owned->FindMember("error");
    if (error != owned->MemberEnd()) {
      // The presence of the member alone makes the reply an error. With {"error": null} the flag
      // is set while message and stack keep their defaults.
      m_hasError = true;
      if (error->value.IsObject()) {
        const auto text = error->value.FindMember("message");
        if (text != error->value.MemberEnd() && text->value.IsString()) m_error.message = text->value.GetString();
        const auto stack = error->value.FindMember("stack");
        if (stack != error->value.MemberEnd() && stack->value.IsString()) m_error.stack = stack->value.GetString();
      }
    }
  }
  m_message = std::move(owned);
}

// The reference points into the document this response shares, so it must not be used after the
// last copy of the response is gone.
const rapidjson::Value& CQXWebMessagingBridge::Response::GetData() const {
  if (m_message == nullptr || !m_message->IsObject()) return NullJsonValue();
  const auto data = m_message->FindMember("data");
  return data != m_message->MemberEnd() ? data->value : NullJsonValue();
}

// ---- Event handlers ----

CQXWebMessagingBridge::EventHandlerBase::EventHandlerBase(std::unique_ptr<rapidjson::Document> filter)
    : m_filter(std::move(filter)), m_id(g_nextHandlerId++) {}

CQXWebMessagingBridge::EventHandlerBase::~EventHandlerBase() = default;

bool CQXWebMessagingBridge::EventHandlerBase::Matches(const rapidjson::Value& event) const {
  if (!event.IsObject()) return false;
  // Each filter member has to be in the event, while extra event members are ignored: {"context":
  // "a"} matches {"context": "a", "name": "b"}. An empty filter would match any object.
  for (const auto& wanted : m_filter->GetObject()) {
    const auto found = event.FindMember(wanted.name);
    // RapidJSON's equality is the one wanted: same type, strings by bytes, numbers as doubles when
    // either is one, arrays and objects member by member.
    if (found == event.MemberEnd() || found->value != wanted.value) return false;
  }
  return true;
}

CQXWebMessagingBridge::EventHandler::EventHandler(std::unique_ptr<rapidjson::Document> filter, EventCallback callback)
    : EventHandlerBase(std::move(filter)), m_callback(std::move(callback)) {}

bool CQXWebMessagingBridge::EventHandler::TryHandle(const rapidjson::Value& event) {
  if (!Matches(event)) return false;
  // The event belongs to the caller and may be gone before a posted callback runs, so the callback
  // gets its own copy, kept alive by the shared pointer.
  auto copy = std::make_shared<rapidjson::Document>();
  copy->CopyFrom(event, copy->GetAllocator());
  if (CQXThread::ThreadId() == CQXThread::GetMainThreadId()) {
    if (m_callback) m_callback(*copy);
    return true;
  }
  // The callback is copied as well, so the posted task does not refer to this handler, which may
  // be destroyed before it runs.
  EventCallback callback = m_callback;
  auto run = [callback, copy]() {
    if (callback) callback(*copy);
  };
  const std::shared_ptr<CQXEventDispatcher> dispatcher = CQXEventDispatcher::GetDefaultDispatcher();
  if (dispatcher != nullptr) {
    CQXFuture<void> done;
    std::unique_ptr<CQXTaskBase> task = QxMakeTask(done, std::move(run));
    if (task->MarkPendingExecution()) {
      std::unique_ptr<CQXEvent> posted = std::make_unique<CQXTaskEvent>(std::move(task));
      dispatcher->PostEvent(posted, dispatcher->GetTaskEventHandler(), 0, false);
    }
    // True means that this handler claimed the event, not that its callback has already run.
    return true;
  }
  QX_LOG(kWebMessagingTag, CQXLogSeverity::Warning,
         "Default dispatcher is not available. Event handler callback will not run on engine thread. Event: %s",
         JsonText(event).c_str());
  run();
  return true;
}

// ---- Bridge ----

CQXWebMessagingBridge::CQXWebMessagingBridge() = default;

CQXWebMessagingBridge::~CQXWebMessagingBridge() {
  // The platform layer's part is gone: a completion that makes the next call gets the
  // disconnection at once instead of a message posted through it.
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // Set under the lock that SendCall holds while it tests the flag and adds its future. A
    // concurrent call is thus either in m_pending already, to be completed below, or refused.
    m_closed = true;
  }
  CompletePendingWithDisconnection();
  std::lock_guard<std::mutex> lock(m_handlerMutex);
  m_handlers.clear();
}

CQXFuture<CQXWebMessagingBridge::Response> CQXWebMessagingBridge::CallFunction(
    rapidjson::Document&& message, const CQXString& className, const CQXString& functionName,
    const rapidjson::Value& functionArguments, bool* sent) {
  if (!functionArguments.IsArray())
    return FailedCall("Attempting to call function with non-array type provided for the function arguments.", sent);
  rapidjson::Document call(std::move(message));
  // Members of an object passed in are kept and travel with the call; anything else is replaced by
  // an empty object, since members can be added only to an object.
  if (!call.IsObject()) call.SetObject();
  // A deep copy into the call's own allocator, because the arguments belong to another document.
  SetMember(call, kFunctionArguments, rapidjson::Value(functionArguments, call.GetAllocator()));
  return AddCallTarget(call, className, functionName, sent);
}

CQXFuture<CQXWebMessagingBridge::Response> CQXWebMessagingBridge::CallInstanceFunction(
    rapidjson::Document&& message, const CQXString& className, const CQXString& accessorName,
    const rapidjson::Value& accessorArguments, const CQXString& functionName, const rapidjson::Value& functionArguments,
    bool* sent) {
  if (!functionArguments.IsArray())
    return FailedCall("Attempting to call instance function with non-array type provided for the function arguments.",
                      sent);
  if (!accessorArguments.IsArray())
    return FailedCall(
        "Attempting to call instance function with non-array type provided for the instance accessor arguments.", sent);
  rapidjson::Document call(std::move(message));
  if (!call.IsObject()) call.SetObject();
  auto& allocator = call.GetAllocator();
  SetMember(call, kFunctionArguments, rapidjson::Value(functionArguments, allocator));
  SetMember(call, kAccessorArguments, rapidjson::Value(accessorArguments, allocator));
  // This member is what makes CallProblem treat the message as an instance call; an empty accessor
  // name is rejected there.
  SetMember(call, kAccessorName, JsonString(accessorName, allocator));
  return AddCallTarget(call, className, functionName, sent);
}

CQXFuture<CQXWebMessagingBridge::Response> CQXWebMessagingBridge::AddCallTarget(rapidjson::Document& message,
                                                                                const CQXString& className,
                                                                                const CQXString& functionName,
                                                                                bool* sent) {
  auto& allocator = message.GetAllocator();
  // Set after the caller's members, so className and functionName from the parameters win over
  // members of the same name in the message.
  SetMember(message, kClassName, JsonString(className, allocator));
  SetMember(message, kFunctionName, JsonString(functionName, allocator));
  return SendCall(message, sent);
}

CQXFuture<CQXWebMessagingBridge::Response> CQXWebMessagingBridge::SendCall(rapidjson::Document& message, bool* sent) {
  const std::string problem = CallProblem(message);
  if (!problem.empty()) return FailedCall(problem, sent);
  // Taken only after the check, so a malformed call uses up no id. The counter is atomic because
  // bridges share it.
  const uint64_t id = g_nextMessageId.fetch_add(1);
  SetMember(message, kMessageId, rapidjson::Value(id));
  CQXFuture<Response> future;
  bool closed = false;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    closed = m_closed;
    // Stored before the message is posted, because the reply may arrive before PostMessage returns
    // and would find no pending call. The stored future and the returned one stand for the same
    // result.
    if (!closed) m_pending.emplace(id, future);
  }
  if (closed) return FailedCall(kDisconnected, sent);
  if (sent != nullptr) *sent = true;
  // Called with the lock released: a reply delivered from inside PostMessage locks m_pendingMutex
  // again, which would deadlock on a std::mutex.
  PostMessage(message);
  return future;
}

uint64_t CQXWebMessagingBridge::RegisterEventHandler(const CQXString& context, EventCallback callback) {
  auto filter = std::make_unique<rapidjson::Document>(rapidjson::kObjectType);
  filter->AddMember("context", JsonString(context, filter->GetAllocator()), filter->GetAllocator());
  auto handler = std::make_shared<EventHandler>(std::move(filter), std::move(callback));
  // Read before the handler is moved into the map, after which the local pointer is null.
  const uint64_t id = handler->GetId();
  std::lock_guard<std::mutex> lock(m_handlerMutex);
  m_handlers.emplace(id, std::move(handler));
  return id;
}

uint64_t CQXWebMessagingBridge::RegisterEventHandler(const CQXString& context, const CQXString& name,
                                                     EventCallback callback) {
  auto filter = std::make_unique<rapidjson::Document>(rapidjson::kObjectType);
  auto& allocator = filter->GetAllocator();
  // Two members make a narrower filter than the overload above: both context and name have to be
  // equal in the event.
  filter->AddMember("context", JsonString(context, allocator), allocator);
  filter->AddMember("name", JsonString(name, allocator), allocator);
  auto handler = std::make_shared<EventHandler>(std::move(filter), std::move(callback));
  const uint64_t id = handler->GetId();
  std::lock_guard<std::mutex> lock(m_handlerMutex);
  m_handlers.emplace(id, std::move(handler));
  return id;
}

void CQXWebMessagingBridge::OnMessageReceived(const rapidjson::Value& message) {
  if (!message.IsObject()) return;
  const auto id = message.FindMember(kMessageId);
  if (id == message.MemberEnd()) {
    // The handlers are tried outside the lock, so that a callback may register another.
    std::vector<std::shared_ptr<EventHandler>> handlers;
    {
      std::lock_guard<std::mutex> lock(m_handlerMutex);
      handlers.reserve(m_handlers.size());
      // Copying the shared pointers keeps these handlers alive through the loop below, whatever
      // happens to the map meanwhile.
      for (const auto& [key, handler] : m_handlers) handlers.push_back(handler);
    }
    for (const std::shared_ptr<EventHandler>& handler : handlers) {
      // The first match ends the search. If a context-only handler and a context-and-name handler
      // both fit an event, just one of them gets it.
      if (handler->TryHandle(message)) return;
    }
    return;
  }
  // Accepts whole numbers from 0 up, such as 12; -1, 1.5 and the string "12" are logged and
  // dropped.
  if (!id->value.IsUint64()) {
    QX_LOG(kWebMessagingTag, CQXLogSeverity::Error,
           "Expected an integer type for '%s', received %s. JSON string for event '%s': '%s'.", kMessageId,
           JsonTypeName(id->value), kMessageId, JsonText(message).c_str());
    return;
  }
  CQXFuture<Response> future;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    const auto found = m_pending.find(id->value.GetUint64());
    // An id that is not pending is dropped silently, for example a second reply to one call or a
    // reply that comes after the disconnection completed it.
    if (found == m_pending.end()) return;
    future = found->second;
    m_pending.erase(found);
  }
  // Completed outside the lock: a completion may send the next call.
  rapidjson::Document reply;
  reply.CopyFrom(message, reply.GetAllocator());
  future.GetState().SetValue(Response(std::move(reply)));
}

// m_closed stays false here, so the bridge still accepts calls after a disconnection; only the
// destructor closes it for good.
void CQXWebMessagingBridge::OnPageDisconnected() { CompletePendingWithDisconnection(); }

void CQXWebMessagingBridge::CompletePendingWithDisconnection() {
  std::map<uint64_t, CQXFuture<Response>> pending;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // The swap empties m_pending in one step under the lock. A completion that sends a new call
    // adds it to the emptied map, so the loop below does not touch that call.
    pending.swap(m_pending);
  }
  if (pending.empty()) return;
  const Response disconnected = ErrorReply(kDisconnected);
  for (auto& [id, future] : pending) {
    // SetValue is given an rvalue, so each future needs its own Response; the copies share the one
    // error document built above.
    Response copy = disconnected;
    future.GetState().SetValue(std::move(copy));
  }
}

size_t CQXWebMessagingBridge::GetPendingCallCount() const {
  // The answer is a snapshot: replies and new calls on other threads may change the count as soon
  // as the lock is released.
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  return m_pending.size();
}

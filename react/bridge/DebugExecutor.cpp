#include "bridge/DebugExecutor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge/ExecutorStateDelegate.h"
#include "bridge/InProcessExecutor.h"
#include "cxxreact/JSBigString.h"
#include "cxxreact/ModuleRegistry.h"
#include "dynamic/QxDynErrors.h"
#include "dynamic/QxDynJson.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPService.h"
#include "network/socket/QxWebSocket.h"
#include "signal/signal/QxCondition.h"
#include "signal/signal/QxSignal.h"
#include "signal/time/QxTimer.h"

namespace qx::react {

namespace {

constexpr const char* kDebugExecutorTag = "qx::react::DebugExecutor";
constexpr uint64_t kDebugExecutorPrepareIntervalMs = 1000;
// The error screen shows from the attempt after this many.
constexpr int kDebugExecutorQuietAttempts = 9;

// Shared by every remote executor of the process and never reset, so ids keep growing across
// reloads; taken on the JavaScript thread and on the main thread.
std::atomic<uint64_t> g_debugExecutorRequestCount{0};

uint64_t NextDebugRequestId() { return g_debugExecutorRequestCount.fetch_add(1) + 1; }

}  // namespace

// The executor DebugExecutorFactory makes (see DebugExecutor.h). Made and destroyed on the
// JavaScript thread while the main thread waits; its operations are called on the JavaScript
// thread; its slots run on the main thread, from the default event dispatcher, as the JavaScript
// thread runs none.
class DebugExecutor : public facebook::react::JSExecutor, public CQXSignalHandler {
 public:
  using ReplyHandler = std::function<void(qx::dyn::Value&&)>;

  // (request id, message, reply handler); its slot sends the message on the main thread.
  CQXSignal<unsigned long long, qx::dyn::Value, ReplyHandler> SendRequest;

  DebugExecutor(ExecutorStateDelegate* stateDelegate, std::shared_ptr<facebook::react::ExecutorDelegate> delegate,
                std::shared_ptr<facebook::react::MessageQueueThread> jsQueue);
  ~DebugExecutor() override;

  void loadApplicationScript(std::unique_ptr<const facebook::react::JSBigString> script,
                             std::string sourceURL) override;
  void setBundleRegistry(std::unique_ptr<facebook::react::RAMBundleRegistry>) override {}
  void registerBundle(uint32_t, const std::string&) override {}
  void callFunction(const std::string& moduleId, const std::string& methodId, const qx::dyn::Value& arguments) override;
  void invokeCallback(double callbackId, const qx::dyn::Value& arguments) override;
  void setGlobalVariable(std::string propName, std::unique_ptr<const facebook::react::JSBigString> jsonValue) override;
  void* javaScriptContext() override { return nullptr; }
  std::string description() override { return "qx::react::DebugExecutor"; }
  void handleMemoryPressure(int) override {}
  void destroy() override {}

 private:
  // Any thread: draws an id and has the send slot send the message.
  void Request(qx::dyn::Value message, ReplyHandler handler);
  // Any thread: a call whose reply carries a flushed queue.
  void ExecuteJsCall(const std::string& method, qx::dyn::Value arguments);
  // The following run on the main thread.
  void OnSendRequest(unsigned long long id, const qx::dyn::Value& message, const ReplyHandler& handler);
  void OnConnectFinished(CQXWebSocket* socket, int32_t result);
  void OnMessageReceived(CQXWebSocket* socket, CQXWebSocket::MessageType type, unsigned int size);
  void OnDisconnected();
  void TryPrepareJsRuntime();
  void OnScriptReceived(const std::string& sourceUrl);
  void OnReadyToExecuteApplicationScript();
  void OnExecuteJsCallReply(qx::dyn::Value&& reply);
  void ShowError(const std::string& line);
  // Hands the queue to the core on the JavaScript thread.
  void OnExecuteJsCallComplete(qx::dyn::Value queue);

  ExecutorStateDelegate* m_stateDelegate;
  std::shared_ptr<facebook::react::ExecutorDelegate> m_delegate;
  std::shared_ptr<facebook::react::MessageQueueThread> m_jsQueue;
  std::unique_ptr<CQXWebSocket> m_socket;
  // While the socket connects (on a worker of its own), the requests made meanwhile wait here, in
  // order; set before the main thread runs any slot of this executor, cleared by the outcome.
  bool m_connecting = false;
  std::vector<std::string> m_unsent;
  std::unordered_map<uint64_t, ReplyHandler> m_pendingReplies;
  std::string m_receiveBuffer;
  // Written on the JavaScript thread, copied into "executeApplicationScript" on the main thread.
  std::mutex m_injectedGlobalsMutex;
  qx::dyn::Value m_injectedGlobals = qx::dyn::Value::makeObject();
  std::string m_sourceUrl;
  CQXCondition m_runtimePrepared;
  CQXCondition m_scriptReceived;
  CQXConditionEvaluator m_evaluator;
  CQXTimer m_retryTimer;
  int m_prepareAttempts = 0;
  // From the JavaScript thread to the main thread: the loaded script's URL, and an error line.
  CQXSignal<std::string> m_scriptLoaded;
  CQXSignal<std::string> m_errorRaised;
};

DebugExecutor::DebugExecutor(ExecutorStateDelegate* stateDelegate,
                             std::shared_ptr<facebook::react::ExecutorDelegate> delegate,
                             std::shared_ptr<facebook::react::MessageQueueThread> jsQueue)
    : m_stateDelegate(stateDelegate), m_delegate(std::move(delegate)), m_jsQueue(std::move(jsQueue)) {
  m_evaluator.AddCondition(&m_runtimePrepared);
  m_evaluator.AddCondition(&m_scriptReceived);
  m_evaluator.AllConditionsMet.Connect(*this, &DebugExecutor::OnReadyToExecuteApplicationScript, CQXSignalBase::Queued);
  // Both conditions are set on the main thread, where the evaluator fires, so that the two never
  // race and the script is executed exactly once.
  m_scriptLoaded.Connect(*this, &DebugExecutor::OnScriptReceived, CQXSignalBase::Queued);
  m_errorRaised.Connect(*this, &DebugExecutor::ShowError, CQXSignalBase::Queued);

  {
    const std::lock_guard<std::mutex> lock(m_injectedGlobalsMutex);
    m_injectedGlobals.insert("__fbBatchedBridgeConfig", BuildModuleConfigJson(m_delegate->moduleRegistry()));
  }

  m_socket = CQXWebSocket::Create(m_stateDelegate->GetDebuggerProxyUrl().ToString(CQXUrl::All, false));
  CQXHTTPService::GetInstance()->EnqueueRequest(
      std::make_shared<CQXHTTPRequest>(m_stateDelegate->GetDevToolsLaunchUrl(), CQXHTTPRequest::GET));
  m_socket->ConnectFinished.Connect(*this, &DebugExecutor::OnConnectFinished);
  m_socket->MessageReceived.Connect(*this, &DebugExecutor::OnMessageReceived);
  m_socket->Disconnected.Connect(*this, &DebugExecutor::OnDisconnected);
  SendRequest.Connect(*this, &DebugExecutor::OnSendRequest, CQXSignalBase::Queued);
  // The main thread waits for this constructor: a debugger that is slow to answer must not hold
  // its frames and keys up.
  m_connecting = m_socket->StartConnect() == CQXWebSocket::Success;

  // The main thread waits for this constructor, so the timer may join the engine clock here.
  m_retryTimer.SetSingleShot(false);
  m_retryTimer.SetInterval(kDebugExecutorPrepareIntervalMs);
  m_retryTimer.TimedOut.Connect(*this, &DebugExecutor::TryPrepareJsRuntime);
  m_retryTimer.Start();
}

// Pending deliveries to this executor are cut off before any member goes; the main thread waits
// for this destructor, so none of them is running meanwhile. The socket's own destructor closes
// the connection; pending reply handlers go without being called.
DebugExecutor::~DebugExecutor() { DisconnectAll(); }

void DebugExecutor::loadApplicationScript(std::unique_ptr<const facebook::react::JSBigString> /*script*/,
                                          std::string sourceURL) {
  m_scriptLoaded.Emit(sourceURL);
}

void DebugExecutor::callFunction(const std::string& moduleId, const std::string& methodId,
                                 const qx::dyn::Value& arguments) {
  ExecuteJsCall("callFunctionReturnFlushedQueue", qx::dyn::Value::makeArray(moduleId, methodId, arguments));
}

void DebugExecutor::invokeCallback(double callbackId, const qx::dyn::Value& arguments) {
  ExecuteJsCall("invokeCallbackAndReturnFlushedQueue", qx::dyn::Value::makeArray(callbackId, arguments));
}

void DebugExecutor::setGlobalVariable(std::string propName,
                                      std::unique_ptr<const facebook::react::JSBigString> jsonValue) {
  std::string text = jsonValue ? std::string(jsonValue->c_str(), jsonValue->size()) : std::string();
  const std::lock_guard<std::mutex> lock(m_injectedGlobalsMutex);
  m_injectedGlobals.insert(propName, text);
}

void DebugExecutor::Request(qx::dyn::Value message, ReplyHandler handler) {
  const uint64_t id = NextDebugRequestId();
  SendRequest.Emit(id, message, handler);
}

void DebugExecutor::ExecuteJsCall(const std::string& method, qx::dyn::Value arguments) {
  Request(qx::dyn::Value::makeObject({{"method", method}, {"arguments", std::move(arguments)}}),
          [this](qx::dyn::Value&& reply) { OnExecuteJsCallReply(std::move(reply)); });
}

void DebugExecutor::OnSendRequest(unsigned long long id, const qx::dyn::Value& message, const ReplyHandler& handler) {
  m_pendingReplies.emplace(id, handler);
  qx::dyn::Value sent = message;
  sent.insert("id", static_cast<int64_t>(id));
  std::string text = qx::dyn::toRelaxedJson(sent);
  if (m_connecting) {
    m_unsent.push_back(std::move(text));
    return;
  }
  // Not retried: an unanswered request keeps its handler.
  m_socket->Send(CQXWebSocket::Text, text.data(), static_cast<uint32_t>(text.size()));
}

void DebugExecutor::OnConnectFinished(CQXWebSocket* /*socket*/, int32_t result) {
  m_connecting = false;
  const std::vector<std::string> unsent = std::move(m_unsent);
  m_unsent.clear();
  if (result != CQXWebSocket::Success) {
    // As a send to a socket that is not open: the requests keep their handlers, unanswered.
    QX_LOG(kDebugExecutorTag, CQXLogSeverity::Warning, "Debugger web socket could not connect (%d).", result);
    return;
  }
  for (const std::string& text : unsent) {
    m_socket->Send(CQXWebSocket::Text, text.data(), static_cast<uint32_t>(text.size()));
  }
}

void DebugExecutor::OnMessageReceived(CQXWebSocket* /*socket*/, CQXWebSocket::MessageType /*type*/, unsigned int size) {
  m_receiveBuffer.resize(size);
  CQXWebSocket::MessageType type = CQXWebSocket::Text;
  uint32_t read = 0;
  if (m_socket->ReadMessage(&type, m_receiveBuffer.data(), size, &read) != CQXWebSocket::Success) return;
  m_receiveBuffer.resize(read);

  // Only a reply to a pending request is used; anything else the debugger sends is dropped.
  qx::dyn::Value reply;
  uint64_t id = 0;
  try {
    reply = qx::dyn::parseJson(m_receiveBuffer);
    if (!reply.isObject()) return;
    const qx::dyn::Value* replyId = reply.find("replyID");
    if (replyId == nullptr) return;
    id = static_cast<uint64_t>(replyId->asInt());
  } catch (const std::exception&) {
    return;
  }
  const auto pending = m_pendingReplies.find(id);
  if (pending == m_pendingReplies.end()) return;
  ReplyHandler handler = std::move(pending->second);
  m_pendingReplies.erase(pending);
  handler(std::move(reply));
}

void DebugExecutor::OnDisconnected() {
  QX_LOG(kDebugExecutorTag, CQXLogSeverity::Warning, "Debugger web socket disconnected.");
}

void DebugExecutor::TryPrepareJsRuntime() {
  // A tick queued before a reply stopped the timer comes too late.
  if (m_retryTimer.IsRunning() == 0) return;
  QX_LOG(kDebugExecutorTag, CQXLogSeverity::Info, "Attempting to prepare JS runtime for debugging");
  ++m_prepareAttempts;
  const char* const function = __func__;
  Request(qx::dyn::Value::makeObject({{"method", "prepareJSRuntime"}}), [this, function](qx::dyn::Value&&) {
    QX_LOG_FROM(function, kDebugExecutorTag, CQXLogSeverity::Info, "JS runtime for debugging prepared");
    m_retryTimer.Stop();
    m_runtimePrepared.SetSatisfied();
  });
  if (!m_runtimePrepared.IsSatisfied() && m_prepareAttempts > kDebugExecutorQuietAttempts) {
    ShowError("Failed to prepare JS runtime for debugging!");
  }
}

void DebugExecutor::OnScriptReceived(const std::string& sourceUrl) {
  m_sourceUrl = sourceUrl;
  m_scriptReceived.SetSatisfied();
}

void DebugExecutor::OnReadyToExecuteApplicationScript() {
  qx::dyn::Value inject;
  {
    const std::lock_guard<std::mutex> lock(m_injectedGlobalsMutex);
    inject = m_injectedGlobals;
  }
  Request(qx::dyn::Value::makeObject(
              {{"method", "executeApplicationScript"}, {"url", m_sourceUrl}, {"inject", std::move(inject)}}),
          [this](qx::dyn::Value&&) {
            ExecuteJsCall("flushedQueue", qx::dyn::Value::makeArray());
            m_stateDelegate->OnApplicationScriptLoaded();
          });
}

void DebugExecutor::OnExecuteJsCallReply(qx::dyn::Value&& reply) {
  // A reply without a readable queue counts as an empty one, so that the core still sees the call
  // end.
  qx::dyn::Value queue;
  bool readable = false;
  const qx::dyn::Value* result = reply.find("result");
  if (result != nullptr && result->isString()) {
    try {
      queue = qx::dyn::parseJson(result->getString());
      readable = true;
    } catch (const qx::dyn::JsonParseError&) {
    }
  }
  if (!readable) {
    QX_LOG(kDebugExecutorTag, CQXLogSeverity::Warning, "The debugger's reply has no flushed queue: %s",
           qx::dyn::toRelaxedJson(reply).c_str());
  }
  if (const qx::dyn::Value* error = reply.find("error")) {
    ShowError("An error has occurred while executing JS: " +
              (error->isString() ? std::string(error->getString()) : qx::dyn::toRelaxedJson(*error)));
  }
  OnExecuteJsCallComplete(std::move(queue));
}

void DebugExecutor::OnExecuteJsCallComplete(qx::dyn::Value queue) {
  // The core destroys this executor in a task of the same queue, after which no task runs.
  m_jsQueue->runOnQueue([this, queue = std::move(queue)]() mutable {
    try {
      m_delegate->dispatchNativeCalls(*this, std::move(queue), true);
    } catch (const std::invalid_argument& error) {
      m_errorRaised.Emit(std::string("Caught invalid argument exception: ") + error.what());
    }
  });
}

void DebugExecutor::ShowError(const std::string& line) {
  if (IBridge* bridge = m_stateDelegate->GetBridge()) bridge->ShowErrorScreen({line});
}

DebugExecutorFactory::DebugExecutorFactory(ExecutorStateDelegate* stateDelegate, qx::dyn::Value configuration)
    : m_stateDelegate(stateDelegate), m_configuration(std::move(configuration)) {}

std::unique_ptr<facebook::react::JSExecutor> DebugExecutorFactory::createExecutor(
    std::shared_ptr<facebook::react::ExecutorDelegate> delegate,
    std::shared_ptr<facebook::react::MessageQueueThread> jsQueue) {
  return std::make_unique<DebugExecutor>(m_stateDelegate, std::move(delegate), std::move(jsQueue));
}

}  // namespace qx::react

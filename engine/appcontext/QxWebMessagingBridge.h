#pragma once
// Native code talking to the JavaScript of a page that the platform shows. A call names a class of
// the page and a function of it (static, or of the instance an accessor function of the class
// returns); the caller gets the page's reply through a future. Events that the page sends reach the
// first registered handler whose filter they match, on the engine thread. Every message is a JSON
// object:
//   call  {"className", "functionName", "functionArguments"?, "instanceAccessorName"?,
//          "instanceAccessorArguments"?, "messageId"}
//   reply {"messageId", "data"?, "error"?: {"message", "stack"}}
//   event any object without "messageId", usually with "context" and "name"
//
// The platform layer subclasses the bridge: PostMessage delivers one message to the page, and every
// message the page sends goes to OnMessageReceived. When the page goes away the platform calls
// OnPageDisconnected. No call waits for ever: a call that cannot be sent completes at once with
// the error it logged, and calls still pending when the page or the bridge goes complete with the
// error "Web page disconnected.".
//
// Threads: calls, replies and events may come from any thread. Handlers and completions always
// run with no lock of the bridge held, so a handler may register another and a completion may make
// the next call. Event callbacks run on the engine's main thread: at once when the event arrives
// there, else through the default event dispatcher. Register handlers from one thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <rapidjson/fwd.h>

#include "foundation/string/QxString.h"
#include "signal/task/QxFuture.h"

class CQXWebMessagingBridge {
 public:
  // The page's error: each field empty when the reply lacks it.
  struct ErrorInfo {
    CQXString message;
    CQXString stack;
  };

  // One reply (the whole message) and the error it carries.
  class Response {
   public:
    Response();
    explicit Response(rapidjson::Document&& message);
    // The reply's "data", or a null value.
    const rapidjson::Value& GetData() const;
    // Null when the reply has no "error".
    const ErrorInfo* GetError() const { return m_hasError ? &m_error : nullptr; }
    // The reply as received; null in a default response.
    const rapidjson::Document* GetMessage() const { return m_message.get(); }

   private:
    std::shared_ptr<const rapidjson::Document> m_message;
    ErrorInfo m_error;
    bool m_hasError = false;
  };

  using EventCallback = std::function<void(const rapidjson::Document& event)>;

  class EventHandlerBase {
   public:
    // filter: an object; its id comes from the process-wide handler counter.
    explicit EventHandlerBase(std::unique_ptr<rapidjson::Document> filter);
    virtual ~EventHandlerBase();
    EventHandlerBase(const EventHandlerBase&) = delete;
    EventHandlerBase& operator=(const EventHandlerBase&) = delete;

    uint64_t GetId() const { return m_id; }
    // True when every member of the filter has an equal member in event (numbers compare as
    // numbers: 1 matches 1.0).
    bool Matches(const rapidjson::Value& event) const;

   private:
    std::unique_ptr<rapidjson::Document> m_filter;
    uint64_t m_id;
  };

  class EventHandler : public EventHandlerBase {
   public:
    EventHandler(std::unique_ptr<rapidjson::Document> filter, EventCallback callback);
    // When the event matches: runs the callback with a copy of it on the main thread (at once when
    // called there, else through the default dispatcher, or here with a warning without one) and
    // answers true.
    bool TryHandle(const rapidjson::Value& event);

   private:
    EventCallback m_callback;
  };

  CQXWebMessagingBridge();
  // Completes every pending call with the disconnection error; drops the handlers.
  virtual ~CQXWebMessagingBridge();
  CQXWebMessagingBridge(const CQXWebMessagingBridge&) = delete;
  CQXWebMessagingBridge& operator=(const CQXWebMessagingBridge&) = delete;

  // Calls className.functionName(functionArguments...) in the page. message carries any further
  // members (it becomes an empty object when it is not one); the arguments are copied in. sent
  // tells whether the call went to the page; when it did not, the future is already completed with
  // the logged error.
  CQXFuture<Response> CallFunction(rapidjson::Document&& message, const CQXString& className,
                                   const CQXString& functionName, const rapidjson::Value& functionArguments,
                                   bool* sent = nullptr);
  // Calls functionName on what className.accessorName(accessorArguments...) returns.
  CQXFuture<Response> CallInstanceFunction(rapidjson::Document&& message, const CQXString& className,
                                           const CQXString& accessorName, const rapidjson::Value& accessorArguments,
                                           const CQXString& functionName, const rapidjson::Value& functionArguments,
                                           bool* sent = nullptr);

  // Events whose "context" (and "name") equal these reach callback; handlers are offered events in
  // the order they were registered and the first that matches takes it. Returns the handler's id.
  uint64_t RegisterEventHandler(const CQXString& context, EventCallback callback);
  uint64_t RegisterEventHandler(const CQXString& context, const CQXString& name, EventCallback callback);

  // For the platform layer: a message from the page (any thread).
  void OnMessageReceived(const rapidjson::Value& message);
  // For the platform layer: the page is gone; its pending calls complete with the disconnection
  // error.
  void OnPageDisconnected();

  size_t GetPendingCallCount() const;

 protected:
  // Delivers one message to the page. Called with no lock of the bridge held.
  virtual void PostMessage(const rapidjson::Value& message) = 0;

 private:
  CQXFuture<Response> AddCallTarget(rapidjson::Document& message, const CQXString& className,
                                    const CQXString& functionName, bool* sent);
  CQXFuture<Response> SendCall(rapidjson::Document& message, bool* sent);
  void CompletePendingWithDisconnection();

  mutable std::mutex m_pendingMutex;
  std::map<uint64_t, CQXFuture<Response>> m_pending;
  // Set as the bridge is destroyed: no call is posted any more.
  bool m_closed = false;
  std::mutex m_handlerMutex;
  // Ordered by id, which is the order of registration.
  std::map<uint64_t, std::shared_ptr<EventHandler>> m_handlers;
};

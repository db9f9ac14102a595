// The web messaging bridge against a page written here in JavaScript and run by JavaScriptCore on a
// thread of its own: calls with their ids, static and instance functions, the page's errors, events
// and their filters, invalid calls, replies that match nothing, the page going away, and the two
// re-entrant cases (a handler that registers a handler, a completion that makes the next call),
// which must not run under the bridge's locks.

#include <gtest/gtest.h>

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "../signal/task/QxPoolsTestSupport.h"
#include "QxLogCapture.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "appcontext/QxWebMessagingBridge.h"
#include "signal/thread/QxThread.h"

namespace {

using MessagingResponse = CQXWebMessagingBridge::Response;

// Milliseconds, so 20 seconds. It only bounds a failing run, since a wait ends as soon as the
// reply is there.
constexpr uint64_t kMessagingWaitMs = 20000;

// Classes of the page, and the two ends of its transport: __receive takes one call as JSON text,
// __send (native) hands one message back. "Silent" calls are kept and never answered.
const char* const kMessagingPageScript = R"JS(
var Calculator = {
  add: function (a, b) { return a + b; },
  fail: function (text) { throw new Error(text); },
  counter: function (start) { return { plus: function (n) { return start + n; } }; }
};
function __receive(text) {
  var m = JSON.parse(text);
  if (m.className === "Silent") return;
  var reply = { messageId: m.messageId };
  try {
    var owner = globalThis[m.className];
    var target = m.instanceAccessorName
        ? owner[m.instanceAccessorName].apply(owner, m.instanceAccessorArguments || []) : owner;
    reply.data = target[m.functionName].apply(target, m.functionArguments || []);
  } catch (e) {
    reply.error = { message: e.message, stack: String(e.stack) };
  }
  __send(JSON.stringify(reply));
}
function emit(context, name, value) {
  __send(JSON.stringify({ context: context, name: name, value: value }));
}
)JS";

// The writer adds no spaces and keeps the members in document order, so the expected texts in the
// tests can be compared byte for byte.
std::string MessagingJsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// A parse error marks the test as failed and shows the text, but does not stop it; the document is
// returned either way.
rapidjson::Document MessagingJson(const char* text) {
  rapidjson::Document document;
  document.Parse(text);
  EXPECT_FALSE(document.HasParseError()) << text;
  return document;
}

// One JavaScriptCore context on its own thread; scripts and deliveries run there in order.
class JscMessagingPage {
 public:
  using Sink = std::function<void(const std::string& json)>;

  // The thread starts in the constructor's body, when the mutex, queue and flags it uses already
  // exist. The script is copied into the lambda, so the caller's pointer need not outlive the
  // constructor.
  JscMessagingPage(const char* script, Sink sink) : m_sink(std::move(sink)) {
    m_thread = std::thread([this, text = std::string(script)] { Run(text); });
  }
  // The flag is set under the lock so that the page thread cannot miss it between testing its
  // condition and going to sleep. Work already queued still runs before the join returns.
  ~JscMessagingPage() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

  // Calls __receive with the text.
  void Deliver(const std::string& json) {
    // The text is captured by value because the work runs later, on the page's thread, when the
    // caller's string may be gone.
    Post([json](JSContextRef context) {
      JSObjectRef global = JSContextGetGlobalObject(context);
      JSStringRef name = JSStringCreateWithUTF8CString("__receive");
      JSValueRef function = JSObjectGetProperty(context, global, name, nullptr);
      JSStringRelease(name);
      JSStringRef text = JSStringCreateWithUTF8CString(json.c_str());
      JSValueRef argument = JSValueMakeString(context, text);
      JSStringRelease(text);
      // No exception is collected here: __receive catches what the called function throws and
      // sends it back as the reply's error.
      JSObjectCallAsFunction(context, JSValueToObject(context, function, nullptr), nullptr, 1, &argument, nullptr);
    });
  }
  // Only queues the script and returns at once. An exception thrown by the script is dropped, so a
  // test notices it only through the missing effect.
  void Evaluate(const std::string& script) {
    Post([script](JSContextRef context) {
      JSStringRef text = JSStringCreateWithUTF8CString(script.c_str());
      JSEvaluateScript(context, text, nullptr, nullptr, 1, nullptr);
      JSStringRelease(text);
    });
  }
  // Blocks until the page's thread has run the page script and stored its id; before that
  // m_threadId is still Null.
  CQXThread::ThreadId GetThreadId() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_started; });
    return m_threadId;
  }

 private:
  void Post(std::function<void(JSContextRef)> work) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_work.push_back(std::move(work));
    }
    // Both the page's loop and callers of GetThreadId wait on this one condition variable, so
    // waking a single waiter could pick the wrong one.
    m_wake.notify_all();
  }

  // JavaScriptCore takes a plain function pointer here, which carries no object, so the page is
  // found through the thread-local s_current.
  static JSValueRef Send(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                         JSValueRef*) {
    if (count == 1 && s_current != nullptr) {
      JSStringRef text = JSValueToStringCopy(context, arguments[0], nullptr);
      std::string json(JSStringGetMaximumUTF8CStringSize(text), '\0');
      // The count returned includes the terminating zero, hence the minus one: for the text {}
      // three bytes are written and the string is cut to two.
      json.resize(JSStringGetUTF8CString(text, json.data(), json.size()) - 1);
      JSStringRelease(text);
      // The sink runs on the page's thread, inside the script's call to __send, so a completion it
      // triggers runs there too, before __receive has returned.
      s_current->m_sink(json);
    }
    return JSValueMakeUndefined(context);
  }

  // The context is created, used and released on this one thread. Deliveries posted early just
  // wait in the queue: the loop starts after the page script has been evaluated, so __receive
  // exists by then.
  void Run(const std::string& script) {
    s_current = this;
    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    JSStringRef name = JSStringCreateWithUTF8CString("__send");
    // Has to be in place before the page script and any later work run, as the page's only way out
    // is __send.
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), name,
                        JSObjectMakeFunctionWithCallback(context, name, &JscMessagingPage::Send),
                        kJSPropertyAttributeNone, nullptr);
    JSStringRelease(name);
    JSStringRef source = JSStringCreateWithUTF8CString(script.c_str());
    JSValueRef exception = nullptr;
    JSEvaluateScript(context, source, nullptr, nullptr, 1, &exception);
    JSStringRelease(source);
    EXPECT_EQ(exception, nullptr) << "the page script failed";
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // A default-made ThreadId names the calling thread, so this must run here and not in the
      // constructor.
      m_threadId = CQXThread::ThreadId();
      m_started = true;
    }
    m_wake.notify_all();
    for (;;) {
      std::function<void(JSContextRef)> work;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stopping || !m_work.empty(); });
        // The wait ends with an empty queue only when the page is stopping. Testing the queue and
        // not the flag lets remaining work drain first.
        if (m_work.empty()) break;
        work = std::move(m_work.front());
        m_work.pop_front();
      }
      // Runs with the mutex released. A reply can complete a call whose completion makes the next
      // call, which comes back to Post on this same thread and would deadlock on a held mutex.
      work(context);
    }
    JSGlobalContextRelease(context);
    s_current = nullptr;
  }

  // One value per thread, so two pages alive at the same time, as when AttachPage replaces one,
  // each find themselves.
  static thread_local JscMessagingPage* s_current;

  Sink m_sink;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void(JSContextRef)>> m_work;
  // This flag, m_started, m_threadId and the queue are read and written under m_mutex by the
  // page's thread and its callers.
  bool m_stopping = false;
  bool m_started = false;
  CQXThread::ThreadId m_threadId = CQXThread::ThreadId::Null();
  std::thread m_thread;
};

thread_local JscMessagingPage* JscMessagingPage::s_current = nullptr;

// The platform layer of the test: what the bridge posts goes to the page (when one is attached)
// and is recorded; what the page sends is parsed and fed back on the page's thread.
class PageMessagingBridge : public CQXWebMessagingBridge {
 public:
  // Joins the page's thread while the rest of the bridge still exists, because work that drains
  // during the join may still call OnMessageReceived and PostMessage.
  ~PageMessagingBridge() override { m_page.reset(); }

  // May be called again: the new page is built first, then the assignment destroys the old one and
  // joins its thread. A test that never calls it has a bridge whose posts are only recorded.
  void AttachPage() {
    m_page = std::make_unique<JscMessagingPage>(kMessagingPageScript, [this](const std::string& json) {
      rapidjson::Document message;
      message.Parse(json.c_str());
      OnMessageReceived(message);
    });
  }
  JscMessagingPage& Page() { return *m_page; }
  // Returns a copy made under the lock, since a completion on the page's thread can post while the
  // test reads.
  std::vector<std::string> Posted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posted;
  }

 protected:
  // Records the text before delivering it, so a call is in Posted by the time its reply can
  // arrive. The lock covers the list alone and is released before the page is involved.
  void PostMessage(const rapidjson::Value& message) override {
    const std::string json = MessagingJsonText(message);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_posted.push_back(json);
    }
    // Without a page nothing answers, and the call stays pending until the test feeds a reply by
    // hand or the bridge disconnects.
    if (m_page != nullptr) m_page->Deliver(json);
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_posted;
  std::unique_ptr<JscMessagingPage> m_page;
};

class WebMessagingBridge : public ::testing::Test {
 protected:
  // Makes the test's thread the main thread, the one that event handlers are expected to run on.
  void SetUp() override { CQXThread::SetMainThreadId(); }

  // Blocking the test's thread does not hold the reply up, because the page answers from its own
  // thread.
  static MessagingResponse Reply(const CQXFuture<MessagingResponse>& future) {
    EXPECT_TRUE(future.WaitFor(kMessagingWaitMs));
    return future.GetValue();
  }

  // Declared before the bridge so that it is destroyed after it: the page's thread has been joined
  // by the time the dispatcher goes.
  qxtest::MainDispatcher m_dispatcher;
  PageMessagingBridge m_bridge;
};

// First in the file: the process's first call gets id 1.
TEST_F(WebMessagingBridge, CallsTakeIdsFromOneAndReachStaticAndInstanceFunctionsOfThePage) {
  m_bridge.AttachPage();
  bool sent = false;
  // The default document is a JSON null, which means the caller adds no members of its own to the
  // message.
  const CQXFuture<MessagingResponse> sum = m_bridge.CallFunction(rapidjson::Document(), CQXString("Calculator"),
                                                                 CQXString("add"), MessagingJson("[2, 3]"), &sent);
  EXPECT_TRUE(sent);
  // The page first calls Calculator.counter(40) to get the instance, then plus(2) on what it
  // returned, which gives 42.
  const CQXFuture<MessagingResponse> plus =
      m_bridge.CallInstanceFunction(MessagingJson(R"({"extra": true})"), CQXString("Calculator"), CQXString("counter"),
                                    MessagingJson("[40]"), CQXString("plus"), MessagingJson("[2]"), &sent);
  EXPECT_TRUE(sent);

  const MessagingResponse sumReply = Reply(sum);
  EXPECT_EQ(sumReply.GetError(), nullptr);
  // GetDouble also converts integers, so the check holds whether the 5 was parsed as an integer or
  // as a floating-point number.
  ASSERT_TRUE(sumReply.GetData().IsNumber());
  EXPECT_EQ(sumReply.GetData().GetDouble(), 5.0);
  const MessagingResponse plusReply = Reply(plus);
  ASSERT_TRUE(plusReply.GetData().IsNumber());
  EXPECT_EQ(plusReply.GetData().GetDouble(), 42.0);

  const std::vector<std::string> posted = m_bridge.Posted();
  ASSERT_EQ(posted.size(), 2u);
  const rapidjson::Document first = MessagingJson(posted[0].c_str());
  const rapidjson::Document second = MessagingJson(posted[1].c_str());
  EXPECT_EQ(first["messageId"].GetUint64(), 1u);
  EXPECT_EQ(second["messageId"].GetUint64(), 2u);
  EXPECT_EQ(std::string(first["className"].GetString()), "Calculator");
  // A static call must leave the accessor out, because the page decides by this member whether to
  // fetch an instance first.
  EXPECT_FALSE(first.HasMember("instanceAccessorName"));
  EXPECT_TRUE(second["extra"].GetBool()) << "the caller's own members travel along";
  EXPECT_EQ(std::string(second["instanceAccessorName"].GetString()), "counter");
  EXPECT_EQ(m_bridge.GetPendingCallCount(), 0u);
}

TEST_F(WebMessagingBridge, AThrownErrorArrivesAsMessageAndStackAndStillCompletesTheCall) {
  m_bridge.AttachPage();
  const MessagingResponse reply = Reply(m_bridge.CallFunction(rapidjson::Document(), CQXString("Calculator"),
                                                              CQXString("fail"), MessagingJson(R"(["no luck"])")));
  ASSERT_NE(reply.GetError(), nullptr);
  EXPECT_EQ(reply.GetError()->message.GetStdString(), "no luck");
  EXPECT_FALSE(reply.GetError()->stack.IsEmpty());
  // When the function throws, the page never sets data, so the reply has no such member and
  // GetData reads as null.
  EXPECT_TRUE(reply.GetData().IsNull());

  // A reply written by hand: an error without a stack, and an error that is not an object.
  m_bridge.AttachPage();
  const std::vector<std::string> before = m_bridge.Posted();
  // The page drops calls to "Silent" without replying, which leaves the hand-written reply below
  // as the only one.
  const CQXFuture<MessagingResponse> silent =
      m_bridge.CallFunction(rapidjson::Document(), CQXString("Silent"), CQXString("f"), MessagingJson("[]"));
  // Ids keep counting across the tests of the process, so the id is read from the posted message
  // and not assumed.
  const uint64_t id = MessagingJson(m_bridge.Posted().back().c_str())["messageId"].GetUint64();
  const std::string reply1 = R"({"messageId": )" + std::to_string(id) + R"(, "error": {"message": "m"}})";
  m_bridge.OnMessageReceived(MessagingJson(reply1.c_str()));
  const MessagingResponse handWritten = Reply(silent);
  ASSERT_NE(handWritten.GetError(), nullptr);
  EXPECT_EQ(handWritten.GetError()->message.GetStdString(), "m");
  EXPECT_TRUE(handWritten.GetError()->stack.IsEmpty());

  // Built directly, without a bridge. An error of any type counts as an error: the 7 gives a
  // non-null GetError with an empty message, and the data beside it is kept.
  const MessagingResponse plain(MessagingJson(R"({"messageId": 1, "error": 7, "data": [1]})"));
  ASSERT_NE(plain.GetError(), nullptr);
  EXPECT_TRUE(plain.GetError()->message.IsEmpty());
  EXPECT_TRUE(plain.GetData().IsArray());
}

TEST_F(WebMessagingBridge, PageEventsReachTheFirstMatchingHandlerOnTheMainThread) {
  m_bridge.AttachPage();
  // Needs no lock, since the handlers run on the main thread while ProcessUntil is pumping. The
  // counter is atomic so that a handler wrongly run elsewhere can still be counted.
  std::vector<std::string> heard;
  std::atomic<int> offMainThread{0};
  auto record = [&](const char* who) {
    return [&heard, &offMainThread, who](const rapidjson::Document& event) {
      if (CQXThread::ThreadId() != CQXThread::GetMainThreadId()) ++offMainThread;
      heard.push_back(std::string(who) + " " + MessagingJsonText(event));
    };
  };
  // The order matters: a player tick matches this filter and the wider one below, and only the
  // handler registered first is called. Swapping the two would give every player event to
  // "player".
  m_bridge.RegisterEventHandler(CQXString("player"), CQXString("tick"), record("tick"));
  m_bridge.RegisterEventHandler(CQXString("player"), record("player"));
  m_bridge.RegisterEventHandler(CQXString("menu"), CQXString("open"), record("open"));

  // Four events for three calls: "seek" falls through to the context-only handler, and "close" has
  // no match. If "close" were delivered, the comparison with the expected list would fail.
  m_bridge.Page().Evaluate(
      "emit('player', 'tick', 1.5); emit('player', 'seek', 2); emit('menu', 'close', 0);" "emit('menu', 'open', [1]);");
  ASSERT_TRUE(m_dispatcher.ProcessUntil([&] { return heard.size() == 3; }));
  const std::vector<std::string> expected = {
      R"(tick {"context":"player","name":"tick","value":1.5})",
      R"(player {"context":"player","name":"seek","value":2})",
      R"(open {"context":"menu","name":"open","value":[1]})",
  };
  EXPECT_EQ(heard, expected) << "the unmatched menu event is dropped";
  EXPECT_EQ(offMainThread.load(), 0);
}

TEST_F(WebMessagingBridge, FiltersCompareValuesAsJson) {
  struct FilterCase {
    const char* filter;
    const char* event;
    bool matches;
  };
  // Each member of the filter must be in the event with an equal value, and extra members at the
  // top level are ignored. Below that, equality is complete: {"x": null} does not match {"x":
  // null, "y": 1}, and arrays must agree in length. Numbers compare by value, so 1 equals 1.0 but
  // not "1".
  const FilterCase cases[] = {
      {R"({"n": 1})", R"({"n": 1.0})", true},
      {R"({"n": 1.0})", R"({"n": 1})", true},
      {R"({"n": 1})", R"({"n": 1.5})", false},
      {R"({"n": 1})", R"({"n": "1"})", false},
      {R"({"s": "ab"})", R"({"s": "ab", "t": 0})", true},
      {R"({"s": "ab"})", R"({"s": "abc"})", false},
      {R"({"a": [1, {"b": true}]})", R"({"a": [1.0, {"b": true}]})", true},
      {R"({"a": [1, 2]})", R"({"a": [1]})", false},
      {R"({"o": {"x": null}})", R"({"o": {"x": null, "y": 1}})", false},
      {R"({"missing": 0})", R"({})", false},
      {R"({})", R"({"anything": 1})", true},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " against " + c.event);
    // The handler takes ownership of its filter, so each case builds a new one.
    auto filter = std::make_unique<rapidjson::Document>(MessagingJson(c.filter));
    const CQXWebMessagingBridge::EventHandlerBase handler(std::move(filter));
    EXPECT_EQ(handler.Matches(MessagingJson(c.event)), c.matches);
  }
}

TEST_F(WebMessagingBridge, InvalidCallsAreLoggedNeverPostedAndCompleteAtOnceWithTheLoggedText) {
  struct InvalidCase {
    const char* what;
    std::function<CQXFuture<MessagingResponse>(bool*)> call;
    const char* line;
  };
  CQXWebMessagingBridge& bridge = m_bridge;
  // The first three rows break the type of an argument list and name the kind of call in the text.
  // The others fail the check of the finished message, which also covers members the caller put
  // in: the last row gives a valid accessor name so that only its arguments are wrong.
  const InvalidCase cases[] = {
      {"object as function arguments",
       [&](bool* sent) {
         return bridge.CallFunction(rapidjson::Document(), CQXString("C"), CQXString("f"), MessagingJson("{}"), sent);
       },
       "Attempting to call function with non-array type provided for the function arguments."},
      {"instance call, string as function arguments",
       [&](bool* sent) {
         return bridge.CallInstanceFunction(rapidjson::Document(), CQXString("C"), CQXString("get"),
                                            MessagingJson("[]"), CQXString("f"), MessagingJson(R"("x")"), sent);
       },
       "Attempting to call instance function with non-array type provided for the function arguments."},
      {"instance call, null as accessor arguments",
       [&](bool* sent) {
         return bridge.CallInstanceFunction(rapidjson::Document(), CQXString("C"), CQXString("get"),
                                            MessagingJson("null"), CQXString("f"), MessagingJson("[]"), sent);
       },
       "Attempting to call instance function with non-array type provided for the instance accessor arguments."},
      {"empty class name",
       [&](bool* sent) {
         return bridge.CallFunction(rapidjson::Document(), CQXString(""), CQXString("f"), MessagingJson("[]"), sent);
       },
       "Invalid message, message object has 'className' member but it is not a non-empty string."},
      {"empty function name",
       [&](bool* sent) {
         return bridge.CallFunction(rapidjson::Document(), CQXString("C"), CQXString(""), MessagingJson("[]"), sent);
       },
       "Invalid message, message object has 'functionName' member but it is not a non-empty string."},
      {"empty accessor name",
       [&](bool* sent) {
         return bridge.CallInstanceFunction(rapidjson::Document(), CQXString("C"), CQXString(""), MessagingJson("[]"),
                                            CQXString("f"), MessagingJson("[]"), sent);
       },
       "Invalid message, message object has 'instanceAccessorName' member but it is not a non-empty string."},
      {"the caller's message names an accessor of the wrong type",
       [&](bool* sent) {
         return bridge.CallFunction(MessagingJson(R"({"instanceAccessorName": 3})"), CQXString("C"), CQXString("f"),
                                    MessagingJson("[]"), sent);
       },
       "Invalid message, message object has 'instanceAccessorName' member but it is not a non-empty string."},
      {"the caller's message has accessor arguments that are no array",
       [&](bool* sent) {
         return bridge.CallFunction(MessagingJson(R"({"instanceAccessorName": "get", "instanceAccessorArguments": 1})"),
                                    CQXString("C"), CQXString("f"), MessagingJson("[]"), sent);
       },
       "Invalid message, message object has 'instanceAccessorArguments' member but it is not an array."},
  };
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.what);
    qxtest::LogCapture log;
    // Starts as true, so the check below passes only if the call itself writes false.
    bool sent = true;
    const CQXFuture<MessagingResponse> future = c.call(&sent);
    EXPECT_FALSE(sent);
    // No page is attached and nothing is dispatched in between, so the future must already be
    // complete when the call returns.
    ASSERT_TRUE(future.IsCompleted()) << "the caller never waits for a call that was not sent";
    const MessagingResponse response = future.GetValue();
    ASSERT_NE(response.GetError(), nullptr);
    EXPECT_EQ(response.GetError()->message.GetStdString(), c.line);
    const std::vector<qxtest::CapturedLine> lines = log.Lines();
    // Exactly one line, with the same text as the response: a rejected call is reported once and
    // not again by a later check.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, "CQXWebMessagingBridge");
    EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error);
    EXPECT_EQ(lines[0].message, c.line);
  }
  EXPECT_TRUE(m_bridge.Posted().empty());
  EXPECT_EQ(m_bridge.GetPendingCallCount(), 0u);
}

TEST_F(WebMessagingBridge, RepliesThatMatchNoCallChangeNothing) {
  // With no page attached nothing can answer this call, so any completion would come from the
  // messages fed in below.
  const CQXFuture<MessagingResponse> pending =
      m_bridge.CallFunction(rapidjson::Document(), CQXString("Silent"), CQXString("f"), MessagingJson("[]"));
  const uint64_t id = MessagingJson(m_bridge.Posted().back().c_str())["messageId"].GetUint64();
  qxtest::LogCapture log;
  // The right number in the wrong type: for id 7 this is "7" in quotes, which is logged and must
  // not be converted into a match.
  const std::string stringId = R"({"messageId": ")" + std::to_string(id) + R"(", "data": 1})";
  m_bridge.OnMessageReceived(MessagingJson(stringId.c_str()));
  // Of the three messages from here on only this one is logged: a negative number is no valid id.
  // A bare number is not an object, and 999999999 is a valid id that no call has; both are passed
  // over in silence.
  m_bridge.OnMessageReceived(MessagingJson(R"({"messageId": -4})"));
  m_bridge.OnMessageReceived(MessagingJson(std::to_string(id).c_str()));
  m_bridge.OnMessageReceived(MessagingJson(R"({"messageId": 999999999, "data": 1})"));
  EXPECT_FALSE(pending.IsCompleted());
  EXPECT_EQ(m_bridge.GetPendingCallCount(), 1u);
  const std::vector<qxtest::CapturedLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The log quotes the message rewritten without spaces, so the blanks in the text fed in above do
  // not show up.
  EXPECT_EQ(
      lines[0].message,
      "Expected an integer type for 'messageId', received String. JSON string for event " "'messageId': '{\"messageId\":\"" +
          std::to_string(id) + "\",\"data\":1}'.");
  EXPECT_EQ(
      lines[1].message,
      "Expected an integer type for 'messageId', received Number. JSON string for event 'messageId': " "'{\"messageId\":-4}'.");
}

TEST_F(WebMessagingBridge, PendingCallsCompleteWithADisconnectionWhenThePageOrTheBridgeGoes) {
  m_bridge.AttachPage();
  const CQXFuture<MessagingResponse> first =
      m_bridge.CallFunction(rapidjson::Document(), CQXString("Silent"), CQXString("f"), MessagingJson("[]"));
  // Completes the pending calls before it returns, so the checks need neither a wait nor the
  // dispatcher.
  m_bridge.OnPageDisconnected();
  ASSERT_TRUE(first.IsCompleted());
  ASSERT_NE(first.GetValue().GetError(), nullptr);
  EXPECT_EQ(first.GetValue().GetError()->message.GetStdString(), "Web page disconnected.");
  EXPECT_EQ(m_bridge.GetPendingCallCount(), 0u);

  // A bridge that the teardown deletes through the locator.
  EXPECT_EQ(CQXPlatformBridgeLocator::GetWebMessagingBridge(), nullptr);
  auto owned = std::make_unique<PageMessagingBridge>();
  // The pointer is kept for the comparisons and the call, since the locator takes over the
  // ownership.
  PageMessagingBridge* bridge = owned.get();
  ASSERT_TRUE(CQXPlatformBridgeLocator::SetWebMessagingBridge(std::move(owned)));
  // The locator holds one bridge at a time: a second one is refused and the first stays in place,
  // as the next line checks.
  EXPECT_FALSE(CQXPlatformBridgeLocator::SetWebMessagingBridge(std::make_unique<PageMessagingBridge>()));
  EXPECT_EQ(CQXPlatformBridgeLocator::GetWebMessagingBridge(), bridge);
  // Asked twice on purpose: repeated requests must not enter the bridge for deletion more than
  // once.
  EXPECT_EQ(CQXPlatformBridgeLocator::GetWebMessagingBridge(), bridge);
  const CQXFuture<MessagingResponse> second =
      bridge->CallFunction(rapidjson::Document(), CQXString("Silent"), CQXString("f"), MessagingJson("[]"));
  EXPECT_FALSE(second.IsCompleted());
  // Deletes the bridge, so the raw pointer is dead from here on. The future outlives it and
  // carries the disconnection.
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(CQXPlatformBridgeLocator::GetWebMessagingBridge(), nullptr) << "queued once, deleted once";
  ASSERT_TRUE(second.IsCompleted());
  EXPECT_EQ(second.GetValue().GetError()->message.GetStdString(), "Web page disconnected.");
}

// Names are UTF-8 texts: a call and a filter carry every byte of them.
TEST_F(WebMessagingBridge, NamesOutsideAsciiTravelWhole) {
  m_bridge.CallInstanceFunction(rapidjson::Document(), CQXString("Caf\u00e9"), CQXString("acc\u00e8s"),
                                MessagingJson("[]"), CQXString("\u00fcber"), MessagingJson("[]"));
  const rapidjson::Document posted = MessagingJson(m_bridge.Posted().back().c_str());
  EXPECT_EQ(std::string(posted["className"].GetString()), "Caf\u00e9");
  EXPECT_EQ(std::string(posted["instanceAccessorName"].GetString()), "acc\u00e8s");
  EXPECT_EQ(std::string(posted["functionName"].GetString()), "\u00fcber");

  std::vector<std::string> heard;
  m_bridge.RegisterEventHandler(CQXString("men\u00fc"), CQXString("\u00f6ffnen"),
                                [&](const rapidjson::Document& event) { heard.push_back(event["name"].GetString()); });
  // Fed in on the main thread, so the handler has already run when the call returns and no
  // dispatcher is needed.
  m_bridge.OnMessageReceived(MessagingJson("{\"context\": \"men\u00fc\", \"name\": \"\u00f6ffnen\"}"));
  EXPECT_EQ(heard, (std::vector<std::string>{"\u00f6ffnen"}));
}

// The bridge's own part ends first: a completion that calls again while the bridge goes gets the
// disconnection at once, and nothing is posted through the platform part already destroyed.
TEST_F(WebMessagingBridge, ACompletionCallingAgainWhileTheBridgeGoesIsAnsweredAtOnce) {
  auto bridge = std::make_unique<PageMessagingBridge>();
  // The completion needs this raw pointer: reset empties the unique_ptr before it deletes the
  // object, so "bridge" is already null when the completion runs.
  PageMessagingBridge* going = bridge.get();
  std::vector<std::string> errors;
  CQXFuture<MessagingResponse> again;
  const CQXFuture<MessagingResponse> first =
      bridge->CallFunction(rapidjson::Document(), CQXString("Silent"), CQXString("f"), MessagingJson("[]"));
  // Connected for the test's own thread, so the completion runs directly inside the bridge's
  // destruction and not later through a dispatcher.
  first.GetCompletedSignal().Connect(
      [&](const CQXFuture<MessagingResponse>& done) {
        errors.push_back(done.GetValue().GetError()->message.GetStdString());
        again = going->CallFunction(rapidjson::Document(), CQXString("Silent"), CQXString("g"), MessagingJson("[]"));
      },
      CQXThread::ThreadId());
  qxtest::LogCapture log;
  bridge.reset();
  // One entry only: the second call has no completion connected, so its disconnection does not
  // lead to a further call.
  EXPECT_EQ(errors, (std::vector<std::string>{"Web page disconnected."}));
  ASSERT_TRUE(again.IsCompleted());
  EXPECT_EQ(again.GetValue().GetError()->message.GetStdString(), "Web page disconnected.");
}

// Under the bridge's locks either case would deadlock (and ThreadSanitizer would report the lock
// taken twice on one thread).
TEST_F(WebMessagingBridge, HandlersAndCompletionsMayCallBackIntoTheBridge) {
  std::vector<std::string> heard;
  // Registers while the bridge is still handing out the "setup" event. The new handler must be in
  // place for the next message, which is the one that proves it.
  m_bridge.RegisterEventHandler(CQXString("setup"), [&](const rapidjson::Document&) {
    heard.push_back("setup");
    m_bridge.RegisterEventHandler(CQXString("later"), [&](const rapidjson::Document&) { heard.push_back("later"); });
  });
  m_bridge.OnMessageReceived(MessagingJson(R"({"context": "setup"})"));
  m_bridge.OnMessageReceived(MessagingJson(R"({"context": "later"})"));
  EXPECT_EQ(heard, (std::vector<std::string>{"setup", "later"}));

  // The page answers on its own thread; each completion there (or, when the reply came before the
  // connection, on the main thread) sends the next call.
  m_bridge.AttachPage();
  // Atomic because the completions may run on the page's thread while the test's thread reads the
  // count.
  std::atomic<int> answered{0};
  // The completions hold this function by reference, so it must outlive them. It does: the test
  // waits for the third answer, and that completion makes no further call.
  std::function<void(int)> next = [&](int left) {
    CQXFuture<MessagingResponse> future = m_bridge.CallFunction(rapidjson::Document(), CQXString("Calculator"),
                                                                CQXString("add"), MessagingJson("[1, 1]"));
    // "left" is captured by value, as the parameter is gone when the reply comes. GetThreadId
    // blocks until the page has started, so the connection is made for a real thread.
    future.GetCompletedSignal().Connect(
        [&, left](const CQXFuture<MessagingResponse>&) {
          ++answered;
          if (left > 1) next(left - 1);
        },
        m_bridge.Page().GetThreadId());
  };
  // Runs with left at 3, 2 and 1, each answer starting the next call, so three answers are
  // expected.
  next(3);
  // A reply that beat the connection is delivered late through the main thread's dispatcher.
  EXPECT_TRUE(m_dispatcher.ProcessUntil([&] { return answered.load() == 3; }));
  // Read as soon as the third completion has counted itself, so a call has to leave the pending
  // ones before its completion runs.
  EXPECT_EQ(m_bridge.GetPendingCallCount(), 0u);
}

}  // namespace

// "LinkingManager" on the running bridge, driven by a hand-written bundle: without a deep-link
// bridge (this system's case) and with a test bridge installed through the factory, which opens
// "good:" URLs and refuses the others, answering on a thread of its own as a platform may.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../bridge/ReactHostTestSupport.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxDeepLinkBridge.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "dynamic/QxDynJson.h"

namespace {

class LinkingTestDeepLinkBridge : public CQXDeepLinkBridge {
 public:
  // The URL is read once, when the bridge is constructed, so a test has to assign s_initialUrl
  // before the factory can run.
  LinkingTestDeepLinkBridge() { SetInitialUrl(CQXUrl(CQXString(s_initialUrl))); }
  ~LinkingTestDeepLinkBridge() override {
    // Destroying a thread that is still joinable ends the process, so each one is joined first.
    // Joining also means that every done callback has returned before the bridge is gone.
    for (std::thread& answer : m_answers) answer.join();
  }

  bool CanOpenUrl(const CQXUrl& url) override { return url.GetScheme() == CQXString("good"); }

  // Static because the factory is a plain function without parameters, which leaves no other way
  // to hand a URL to the bridge it makes. The value stays from one test to the next, so each test
  // that installs the factory assigns it anew.
  static std::string s_initialUrl;

 protected:
  void OpenUrlOnPlatform(const CQXUrl& url, std::function<void(bool opened)> done) override {
    // Worked out before the thread starts: url is a reference that need not outlive this call, so
    // the thread gets only the result and the callback.
    const bool opened = url.GetScheme() == CQXString("good");
    m_answers.emplace_back([done = std::move(done), opened] { done(opened); });
  }

 private:
  // Finished threads stay here until the destructor joins them; one is added for each request to
  // open a URL.
  std::vector<std::thread> m_answers;
};

std::string LinkingTestDeepLinkBridge::s_initialUrl;

CQXDeepLinkBridge* MakeLinkingTestDeepLinkBridge() { return new LinkingTestDeepLinkBridge(); }

// "ask" calls a method with its arguments and, for the promise methods, two callbacks; each answer
// is said as "<method> resolved|rejected <arguments>", each "url" event as "url <payload>".
const char* const kLinkingManagerBundleBody = R"JS(
  function say(text) { global.nativeLoggingHook(text, 0); }
  var pending = {};
  var nextCallbackId = 1;
  global.__fbBatchedBridge.invokeCallbackAndReturnFlushedQueue = function (id, args) {
    say(pending[id] + ' ' + JSON.stringify(args));
    return takeQueue();
  };
  callable.RCTDeviceEventEmitter = {
    emit: function (name, payload) { say(name + ' ' + JSON.stringify(payload)); },
  };
  callable.AppRegistry = { runApplication: function () {} };
  callable.LinkingTest = {
    ask: function (method, args) {
      var linking = global.nativeModuleProxy.LinkingManager;
      if (method === 'setUrlTransform') {
        linking.setUrlTransform.apply(null, args);
        return;
      }
      var resolveId = nextCallbackId++;
      var rejectId = nextCallbackId++;
      pending[resolveId] = method + ' resolved';
      pending[rejectId] = method + ' rejected';
      linking[method].apply(null, args.concat([resolveId, rejectId]));
    },
  };
)JS";

class LinkingManagerOnTheBridge : public qxtest::ReactHostTest {
 protected:
  void TearDown() override {
    // Printed before anything is torn down, so the output shows the log as the failed test left
    // it.
    if (HasFailure()) {
      for (const qxtest::CapturedLine& line : log.Lines()) {
        std::fprintf(stderr, "  log: %s: %s\n", line.tag.c_str(), line.message.c_str());
      }
    }
    // As a member of the fixture the controller would otherwise live until after the base class's
    // TearDown, so it is released by hand first. Calls still deferred for its modules are cleared
    // next.
    controller.reset();
    qx::react::NativeModuleBase::ClearDeferredCalls();
    qxtest::ReactHostTest::TearDown();
    CQXAppLifecycleDeleteQueue::Destroy();
    // The factory is global. Left in place it would give a bridge to the following test, and the
    // one that expects no deep-link bridge would depend on the order of the tests.
    CQXDeepLinkBridge::SetFactory(nullptr);
  }

  void Start() {
    controller = std::make_unique<CQXReactNativeViewController>();
    controller->Init(
        nullptr,
        std::make_unique<qx::react::JsBundleLoaderInlineString>(
            std::make_unique<facebook::react::JSBigStdString>(QxBatchedBridgeScript(kLinkingManagerBundleBody))));
    controller->Start();
  }

  // Only lines tagged "JavaScript" count, and each is cut after its first ": ", which removes the
  // prefix the logging puts before the text. Later occurrences, inside an answer, stay.
  std::vector<std::string> Said() const {
    std::vector<std::string> lines;
    for (const qxtest::CapturedLine& line : log.Lines()) {
      if (line.tag == "JavaScript") lines.push_back(line.message.substr(line.message.find(": ") + 2));
    }
    return lines;
  }
  // Calls a method with the arguments (a JSON array) and returns what JavaScript was told next;
  // "" for setUrlTransform, which answers nothing.
  std::string Ask(const std::string& method, const std::string& arguments) {
    // The count taken before the call is also the index of the first new line, so with 3 lines
    // said so far the answer is Said()[3], even if more lines have followed by the time it is
    // read.
    const size_t before = Said().size();
    // The bundle's ask receives the method's name and the parsed array, and appends the two
    // callback ids itself, so the arguments given here must not contain them.
    controller->GetBridge()->CallJSFunction("LinkingTest", "ask",
                                            qx::dyn::Value::makeArray(method, qx::dyn::parseJson(arguments)));
    // Returns without waiting, so the transform may not be in place yet. A later Ask is still
    // answered with it, as calls are run in order.
    if (method == "setUrlTransform") return "";
    // A check that lets the test go on, because the asserting form cannot be used in a function
    // that returns a value. After a timeout the empty string is returned, and the caller's
    // comparison fails with the method's name.
    EXPECT_TRUE(PumpUntil([&] { return Said().size() > before; }));
    return Said().size() > before ? Said()[before] : std::string();
  }
  // Runs update passes for a while, so that anything still on its way arrives.
  void Settle() {
    // Fifty passes with a pause of 2 ms each give at least 100 ms, time for answers from other
    // threads to arrive and be delivered.
    for (int i = 0; i < 50; ++i) {
      app->Update(true, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  qxtest::LogCapture log;
  std::unique_ptr<CQXReactNativeViewController> controller;
};

// The answer is the whole line said by the bundle, starting with the method's name and "resolved"
// or "rejected", so settling the wrong way fails as well.
struct LinkingManagerAsk {
  const char* method;
  const char* arguments;
  const char* answer;
};

TEST_F(LinkingManagerOnTheBridge, WithoutADeepLinkBridgeNothingOpensAndThereIsNoInitialUrl) {
  Start();
  // The lack of a bridge is reported before the argument is looked at: 42 and a missing URL are
  // refused with the same message as a proper URL. With a bridge those two get the invalid input
  // message.
  const std::vector<LinkingManagerAsk> asks = {
      {"getInitialURL", "[]", "getInitialURL resolved [null]"},
      {"canOpenURL", R"(["good://x"])", "canOpenURL resolved [false]"},
      {"canOpenURL", "[]", "canOpenURL resolved [false]"},
      {"openURL", R"(["good://x"])",
       R"(openURL rejected [{"message":"This platform does not support openning deep links."}])"},
      {"openURL", "[42]", R"(openURL rejected [{"message":"This platform does not support openning deep links."}])"},
      {"openURL", "[]", R"(openURL rejected [{"message":"This platform does not support openning deep links."}])"},
  };
  for (const LinkingManagerAsk& ask : asks) {
    EXPECT_EQ(Ask(ask.method, ask.arguments), ask.answer) << ask.method << ask.arguments;
  }
}

TEST_F(LinkingManagerOnTheBridge, WithADeepLinkBridgeUrlsOpenAndArriveThroughTheTransform) {
  // Contains escapes on purpose: without a transform the URL must come back exactly as written,
  // while a transform yields decoded text.
  LinkingTestDeepLinkBridge::s_initialUrl = "qorvex://show/a%20b?id=42&name=J%C3%BCrgen";
  CQXDeepLinkBridge::SetFactory(&MakeLinkingTestDeepLinkBridge);
  Start();
  // The order matters, because a transform stays in force for the rows after it.
  // "{HOST}:{QUERY:name}" takes the host "show" and the decoded query value of name, giving
  // "show:Jürgen". Setting null removes it. Near the end "{HOST}" is set and then 42, and the
  // untouched URL comes back, so a value that is not a string removes a transform too.
  const std::vector<LinkingManagerAsk> asks = {
      {"getInitialURL", "[]", R"(getInitialURL resolved ["qorvex://show/a%20b?id=42&name=J%C3%BCrgen"])"},
      {"setUrlTransform", R"(["{HOST}:{QUERY:name}"])", ""},
      {"getInitialURL", "[]", R"(getInitialURL resolved ["show:Jürgen"])"},
      // Opening never uses the transform; the refusal names the URL as written.
      {"openURL", R"(["bad://x%20y?q=1"])", R"(openURL rejected [{"message":"Cannot open URL bad://x%20y?q=1"}])"},
      {"openURL", R"(["good://x"])", "openURL resolved [true]"},
      {"openURL", "[42]", R"(openURL rejected [{"message":"Invalid URL string input in LinkingManager.openUrl"}])"},
      {"openURL", "[]", R"(openURL rejected [{"message":"Invalid URL string input in LinkingManager.openUrl"}])"},
      {"canOpenURL", R"(["good://x"])", "canOpenURL resolved [true]"},
      {"canOpenURL", R"(["bad://x"])", "canOpenURL resolved [false]"},
      {"canOpenURL", "[42]", "canOpenURL resolved [false]"},
      {"canOpenURL", "[]", "canOpenURL resolved [false]"},
      {"setUrlTransform", "[null]", ""},
      {"getInitialURL", "[]", R"(getInitialURL resolved ["qorvex://show/a%20b?id=42&name=J%C3%BCrgen"])"},
      {"setUrlTransform", R"(["{HOST}"])", ""},
      {"setUrlTransform", "[42]", ""},
      {"getInitialURL", "[]", R"(getInitialURL resolved ["qorvex://show/a%20b?id=42&name=J%C3%BCrgen"])"},
  };
  for (const LinkingManagerAsk& ask : asks) {
    EXPECT_EQ(Ask(ask.method, ask.arguments), ask.answer) << ask.method << ask.arguments;
  }

  // URLs that reach the running application, untransformed and transformed.
  CQXDeepLinkBridge* bridge = CQXPlatformBridgeLocator::GetDeepLinkBridge();
  // Stops the test on null, since the pointer is used directly below.
  ASSERT_NE(bridge, nullptr);
  size_t before = Said().size();
  bridge->UrlReceived.Emit(CQXUrl(CQXString("qorvex://play?name=A%20B")));
  ASSERT_TRUE(PumpUntil([&] { return Said().size() > before; }));
  // The URL arrives as sent because the last transform set by the table, 42, left none in force.
  EXPECT_EQ(Said().back(), R"(url {"url":"qorvex://play?name=A%20B"})");
  Ask("setUrlTransform", R"(["{HOST}:{QUERY:name}"])");
  // Calls run in order: once this is answered, the transform is in place.
  EXPECT_EQ(Ask("getInitialURL", "[]"), R"(getInitialURL resolved ["show:Jürgen"])");
  // Counted again because the answer to getInitialURL above has added a line.
  before = Said().size();
  bridge->UrlReceived.Emit(CQXUrl(CQXString("qorvex://play?name=A%20B")));
  ASSERT_TRUE(PumpUntil([&] { return Said().size() > before; }));
  // The same transform applies to events: the host "play", the colon, and name with %20 decoded to
  // a space.
  EXPECT_EQ(Said().back(), R"(url {"url":"play:A B"})");

  // Every open was answered once: nothing more arrives.
  before = Said().size();
  // An answer given twice would show up as an extra line during these passes and change the count.
  Settle();
  EXPECT_EQ(Said().size(), before);
}

TEST_F(LinkingManagerOnTheBridge, AnEmptyInitialUrlResolvesNull) {
  LinkingTestDeepLinkBridge::s_initialUrl = "";
  CQXDeepLinkBridge::SetFactory(&MakeLinkingTestDeepLinkBridge);
  Start();
  EXPECT_EQ(Ask("getInitialURL", "[]"), "getInitialURL resolved [null]");
}

}  // namespace

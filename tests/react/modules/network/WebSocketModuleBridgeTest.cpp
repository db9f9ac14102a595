// "WebSocketModule" on the running bridge, driven by a hand-written bundle, against python3-websockets
// on 127.0.0.1 (tests/tools/websocket_peer.py), a plain-socket server that sends a message with
// the handshake's answer (tests/tools/websocket_eager_peer.py) and one that never answers
// (tests/tools/silent_peer.py). The bridge has no root view, so its error-screen reports land in
// the log, where the test reads them next to what JavaScript was told.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../bridge/ReactHostTestSupport.h"
#include "QxLoopback.h"
#include "QxPeerProcess.h"
#include "QxSilentPeer.h"
#include "QxTestFixtures.h"
#include "QxWebSocketPeer.h"
#include "dynamic/QxDynJson.h"
#include "foundation/string/QxBase64.h"
#include "modules/network/WebSocketModule.h"

namespace {

// "run" makes the calls of its list ([method, [arguments]] each) in one batch; every event is said
// as "<name> <payload>". "busy" keeps the script busy for the given milliseconds.
const char* const kWebSocketModuleBundleBody = R"JS(
  function say(text) { global.nativeLoggingHook(text, 0); }
  callable.RCTDeviceEventEmitter = {
    emit: function (name, payload) { say(name + ' ' + JSON.stringify(payload)); },
  };
  callable.AppRegistry = { runApplication: function () {} };
  callable.WebSocketTest = {
    run: function (calls) {
      var ws = global.nativeModuleProxy.WebSocketModule;
      calls.forEach(function (call) { ws[call[0]].apply(null, call[1]); });
    },
    busy: function (ms) {
      var end = Date.now() + ms;
      while (Date.now() < end) {}
    },
    config: function () {
      var entry = global.__fbBatchedBridgeConfig.remoteModuleConfig.filter(function (module) {
        return module && module[0] === 'WebSocketModule';
      })[0];
      say('constants ' + JSON.stringify(entry[1]));
      say('methods ' + JSON.stringify(entry[2]));
    },
  };
)JS";

// Gives each test a controller and bridge of its own, started from the inline bundle. A test calls
// into JavaScript through the bridge and learns what came of it from the captured log, where the
// tag tells apart what the script said, what the error screen was given and what the module wrote
// itself.
class WebSocketModuleOnTheBridge : public qxtest::ReactHostTest {
 protected:
  void SetUp() override {
    qxtest::ReactHostTest::SetUp();
    controller = std::make_unique<CQXReactNativeViewController>();
    controller->Init(
        nullptr,
        std::make_unique<qx::react::JsBundleLoaderInlineString>(
            std::make_unique<facebook::react::JSBigStdString>(QxBatchedBridgeScript(kWebSocketModuleBundleBody))));
    controller->Start();
  }
  // The log is printed before the controller goes, so a failed test shows the lines of its own run
  // and none from the teardown. The base fixture is taken down last, after everything the
  // controller owned.
  void TearDown() override {
    if (HasFailure()) {
      for (const qxtest::CapturedLine& line : log.Lines()) {
        std::fprintf(stderr, "  log: %s: %s\n", line.tag.c_str(), line.message.c_str());
      }
    }
    // Connections still open go with the module, without events.
    controller.reset();
    // The deferred calls are static and so outlive the module. They are dropped once the
    // controller is gone, so that none left by this test runs during the next one.
    qx::react::NativeModuleBase::ClearDeferredCalls();
    qxtest::ReactHostTest::TearDown();
  }

  // The log lines under tag (the bundle's without their level).
  std::vector<std::string> Lines(const std::string& tag) const {
    std::vector<std::string> lines;
    for (const qxtest::CapturedLine& line : log.Lines()) {
      if (line.tag != tag) continue;
      // Only the first ": " ends the level, so the same two characters inside a message stay in
      // the text.
      lines.push_back(tag == "JavaScript" ? line.message.substr(line.message.find(": ") + 2) : line.message);
    }
    return lines;
  }
  // These three read the whole log from the start of the test each time. A caller that wants the
  // lines of one step notes the size beforehand and cuts the list there with
  // WebSocketModuleLinesFrom.
  std::vector<std::string> Said() const { return Lines("JavaScript"); }
  std::vector<std::string> ErrorScreen() const { return Lines("qx::react::ReactBridge"); }
  std::vector<std::string> ModuleLog() const { return Lines("WebSocketModule"); }

  qx::react::WebSocketModule* Module() const {
    return qx::react::FindNativeModule<qx::react::WebSocketModule>(controller->GetBridge());
  }

  // Built with the fixture and so before SetUp, which means that lines logged while the bridge
  // starts are captured too.
  qxtest::LogCapture log;
  std::unique_ptr<CQXReactNativeViewController> controller;
};

// The lines of list from index from on.
std::vector<std::string> WebSocketModuleLinesFrom(const std::vector<std::string>& list, size_t from) {
  // The index is held to the size of the list, so one past the end gives an empty list instead of
  // an iterator out of range: from 5 on a list of 3 yields nothing.
  return std::vector<std::string>(list.begin() + static_cast<std::ptrdiff_t>(std::min(from, list.size())), list.end());
}

std::string WebSocketModuleFilled(std::string text, const std::string& name, const std::string& value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

// One step: calls made in one batch, then everything JavaScript is told, the error screen shows
// and the module logs until the next step.
struct WebSocketModuleStep {
  // JSON text of the list that "run" takes, with placeholders such as {ws} or {eager}, because the
  // ports are known only once the servers run.
  std::string calls;
  std::vector<std::string> events;
  // The empty defaults are expectations as well: a step that names no error-screen or module lines
  // fails when one shows up.
  std::vector<std::string> errorScreen = {};
  std::vector<std::string> logged = {};
};

// The steps of a case share their connections, and so do the cases: all of them run in order on
// one bridge, so an id opened in one may be used or closed in a later one.
struct WebSocketModuleCase {
  const char* name;
  std::vector<WebSocketModuleStep> steps;
};

// Walks a table of steps. Each step sends its calls as one batch, pumps until the expected number
// of lines is there, and then compares all that was added to the three lists. The servers are
// started before the table is used, since their ports go into the addresses.
TEST_F(WebSocketModuleOnTheBridge, ConnectionsOpenEchoCloseFailAndReportMisuseAsJavaScriptSeesThem) {
  qxtest::WebSocketPeer peer({});
  ASSERT_NE(peer.Port("ws"), 0u);
  qxtest::SilentListener silent;
  qxtest::PeerProcess eager("websocket_eager_peer.py", {});
  ASSERT_NE(eager.Port(), 0u);
  qxtest::SilentPeer hanging;
  ASSERT_NE(hanging.Port(), 0u);
  // What the error screen shows for a send on id 3 after its close; the id is free again by then,
  // so it counts as unknown.
  const std::string unknown3 = "Cannot send a message. Unknown WebSocket id 3";

  // Twenty sends in one batch, "m0" to "m19", each with the echo it must bring back. The events
  // are compared as an ordered list, so an echo that is lost, doubled or overtaken fails the step.
  // The comma goes before each call but the first, which keeps the joined text valid JSON.
  std::string burstCalls;
  std::vector<std::string> burstEvents;
  for (int i = 0; i < 20; ++i) {
    burstCalls += std::string(i == 0 ? "" : ",") + R"(["send", ["m)" + std::to_string(i) + R"(", 3]])";
    burstEvents.push_back(R"(websocketMessage {"id":3,"type":"text","data":"m)" + std::to_string(i) + R"("})");
  }

  // The order of the cases matters: id 3 is opened for the echo case, still serves the burst, and
  // is closed only by the case after it. In the echo case the ping brings an event of its own, the
  // fifth, an empty binary message. Misuse is told in different ways: bad options or subprotocols
  // give a failure event and a module log line, headers of one's own and unknown ids go to the
  // error screen without an event.
  const std::vector<WebSocketModuleCase> cases = {
      {"subprotocols are offered in order; the server's choice, or none, is reported",
       {{R"([["connect", ["{ws}/request", ["a", "b"], {"headers": null}, 1]]])",
         {R"(websocketOpen {"id":1,"protocol":""})",
          R"(websocketMessage {"id":1,"type":"text","data":"host=127.0.0.1:{port};offered=a, b"})"}},
        {R"([["connect", ["{ws}/echo", ["x", "chat.v1"], {"headers": {}}, 2]]])",
         {R"(websocketOpen {"id":2,"protocol":"chat.v1"})"}}}},
      {"a message that comes with the handshake's answer follows the open",
       {{R"([["connect", ["ws://127.0.0.1:{eager}/", null, {"headers": null}, 10]]])",
         {R"(websocketOpen {"id":10,"protocol":""})", R"(websocketMessage {"id":10,"type":"text","data":"early"})"}}}},
      {"text and binary messages go out and come back as sent, one event each, in order",
       {{R"([["connect", ["{ws}/echo", null, {"headers": ""}, 3]]])", {R"(websocketOpen {"id":3,"protocol":""})"}},
        {R"([["send", ["héllo €", 3]], ["send", ["", 3]], ["sendBinary", ["AAEC/w==", 3]], ["sendBinary", ["", 3]],
            ["ping", [3]]])",
         {R"(websocketMessage {"id":3,"type":"text","data":"héllo €"})",
          R"(websocketMessage {"id":3,"type":"text","data":""})",
          R"(websocketMessage {"id":3,"type":"binary","data":"AAEC/w=="})",
          R"(websocketMessage {"id":3,"type":"binary","data":""})",
          R"(websocketMessage {"id":3,"type":"binary","data":""})"}},
        {"[" + burstCalls + "]", burstEvents},
        // A NUL is text like any other character, both ways.
        {R"([["send", ["a\u0000b\u0000", 3]]])",
         {R"(websocketMessage {"id":3,"type":"text","data":"a\u0000b\u0000"})"}}}},
      {"close ends with 1000 and frees the id; closing it again does nothing",
       {{R"([["close", [3]]])", {R"(websocketClosed {"id":3,"code":1000})"}},
        {R"([["close", [3]], ["send", ["x", 3]], ["close", [99]]])", {}, {unknown3}}}},
      {"a close by the server ends with 1005 and frees the id",
       {{R"([["connect", ["{ws}/echo", null, {"headers": null}, 4]]])", {R"(websocketOpen {"id":4,"protocol":""})"}},
        {R"([["send", ["close", 4]]])", {R"(websocketClosed {"id":4,"code":1005})"}},
        {R"([["sendBinary", ["AA==", 4]], ["ping", [4]], ["addSubprotocol", ["chat.v1", 4]]])",
         {},
         {"Cannot send a message. Unknown WebSocket id 4", "Cannot send a message. Unknown WebSocket id 4"},
         {"Assertion failed: Cannot send a message. Unknown WebSocket id 4"}}}},
      {"a reused id ends its open connection with a failure and no close",
       {{R"([["connect", ["{ws}/echo", null, {"headers": null}, 5]]])", {R"(websocketOpen {"id":5,"protocol":""})"}},
        {R"([["connect", ["{ws}/echo", null, {"headers": null}, 5]]])",
         {R"(websocketFailed {"id":5,"message":"WebSocket already connected."})"}},
        {R"([["send", ["x", 5]]])", {}, {"Cannot send a message. Unknown WebSocket id 5"}}}},
      {"headers of one's own are refused before anything is made",
       {{R"([["connect", ["{ws}/echo", null, {"headers": {"X-Token": "1"}}, 6]], ["send", ["x", 6]]])",
         {},
         {"WebSocket user defined headers are not supported.", "Cannot send a message. Unknown WebSocket id 6"}}}},
      {"options without headers and subprotocols that are no texts fail the id before anything is made",
       {{R"([["connect", ["{ws}/echo", [1], {"headers": null}, 9]], ["connect", ["{ws}/echo", null, {}, 9]],
            ["connect", ["{ws}/echo", null, "options", 9]], ["connect", ["{ws}/echo", null, {"headers": 5}, 9]],
            ["send", ["x", 9]]])",
         {R"(websocketFailed {"id":9,"message":"WebSocket subprotocols must be texts."})",
          R"(websocketFailed {"id":9,"message":"WebSocket options need \"headers\" (null, text, array or object)."})",
          R"(websocketFailed {"id":9,"message":"WebSocket options need \"headers\" (null, text, array or object)."})",
          R"(websocketFailed {"id":9,"message":"WebSocket options need \"headers\" (null, text, array or object)."})"},
         {"Cannot send a message. Unknown WebSocket id 9"},
         {"connect: a subprotocol of WebSocket id 9 is not a text",
          "connect: the options of WebSocket id 9 need \"headers\" (null, text, array or object)",
          "connect: the options of WebSocket id 9 need \"headers\" (null, text, array or object)",
          "connect: the options of WebSocket id 9 need \"headers\" (null, text, array or object)"}}}},
      {"a refused handshake and a server that never answers fail and free the id",
       {{R"([["connect", ["{ws}/reject", null, {"headers": null}, 7]]])",
         {R"(websocketFailed {"id":7,"message":"WebSocket could not connect."})"}},
        {R"([["send", ["x", 7]], ["connect", ["ws://127.0.0.1:{silent}/", null, {"headers": null}, 8]]])",
         {R"(websocketFailed {"id":8,"message":"WebSocket connect timeout."})"},
         {"Cannot send a message. Unknown WebSocket id 7"}},
        {R"([["send", ["x", 8]]])", {}, {"Cannot send a message. Unknown WebSocket id 8"}}}},
      {"a connect that waits on a silent server holds up nothing else, and a close ends it quietly",
       {{R"([["connect", ["ws://127.0.0.1:{hanging}/", null, {"headers": null}, 11]],
            ["connect", ["{ws}/echo", null, {"headers": null}, 12]]])",
         {R"(websocketOpen {"id":12,"protocol":""})"}},
        {R"([["send", ["meanwhile", 12]]])", {R"(websocketMessage {"id":12,"type":"text","data":"meanwhile"})"}},
        // Sending before the connection is open fails that message only.
        {R"([["send", ["early", 11]]])", {R"(websocketFailed {"id":11,"message":"WebSocket not connected."})"}},
        {R"([["close", [11]]])", {R"(websocketClosed {"id":11,"code":1000})"}},
        {R"([["send", ["x", 11]]])", {}, {"Cannot send a message. Unknown WebSocket id 11"}}}},
  };

  for (const WebSocketModuleCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    for (const WebSocketModuleStep& step : testCase.steps) {
      SCOPED_TRACE(step.calls);
      // The sizes are taken before the call, so that everything the call causes lies behind them.
      const size_t said = Said().size();
      const size_t shown = ErrorScreen().size();
      const size_t logged = ModuleLog().size();
      // {ws} has to be filled before {port}, because its value brings a {port} of its own. The
      // other placeholders do not depend on each other.
      std::string calls = WebSocketModuleFilled(step.calls, "{ws}", "ws://127.0.0.1:{port}");
      calls = WebSocketModuleFilled(calls, "{port}", std::to_string(peer.Port("ws")));
      calls = WebSocketModuleFilled(calls, "{silent}", std::to_string(silent.Port()));
      calls = WebSocketModuleFilled(calls, "{eager}", std::to_string(eager.Port()));
      calls = WebSocketModuleFilled(calls, "{hanging}", std::to_string(hanging.Port()));
      // The parsed list is wrapped in one more array, since the outer array holds the arguments of
      // "run" and the list is its single argument.
      controller->GetBridge()->CallJSFunction("WebSocketTest", "run",
                                              qx::dyn::Value::makeArray(qx::dyn::parseJson(calls)));
      // Waits for all three lists, as a step may expect lines in just one of them. The counts are
      // lower bounds, so surplus lines do not hang the wait but fail the exact comparisons below.
      ASSERT_TRUE(PumpUntil([&] {
        return Said().size() >= said + step.events.size() && ErrorScreen().size() >= shown + step.errorScreen.size() &&
               ModuleLog().size() >= logged + step.logged.size();
      }));
      // Expected events can name the port too: the "/request" answer repeats the host that the
      // client sent.
      std::vector<std::string> events;
      for (const std::string& event : step.events) {
        events.push_back(WebSocketModuleFilled(event, "{port}", std::to_string(peer.Port("ws"))));
      }
      EXPECT_EQ(WebSocketModuleLinesFrom(Said(), said), events);
      EXPECT_EQ(WebSocketModuleLinesFrom(ErrorScreen(), shown), step.errorScreen);
      EXPECT_EQ(WebSocketModuleLinesFrom(ModuleLog(), logged), step.logged);
    }
  }
  // Connections 1, 2 and the server's side of 5 stay quiet, and the connect that "close" gave up has
  // ended without a word: nothing more arrives.
  ASSERT_TRUE(hanging.WaitFor("closed", 1));
  ASSERT_TRUE(qxtest::WaitForWebSocketConnects());
  const size_t said = Said().size();
  // Fifty updates with 2 ms between them leave at least 100 ms for a late event to come through
  // before silence is taken as the result.
  for (int i = 0; i < 50; ++i) {
    app->Update(true, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(WebSocketModuleLinesFrom(Said(), said), std::vector<std::string>());
}

// More messages than may wait for a busy script: those past the bound wait in the socket's queue
// and, past its own, in TCP, and reach the script once it has taken the first ones, all of them and
// in order.
TEST_F(WebSocketModuleOnTheBridge, MessagesPastTheBoundReachABusyScriptOnceItTakesTheFirst) {
  qxtest::WebSocketPeer peer({});
  ASSERT_NE(peer.Port("ws"), 0u);
  // Three times the bound, so that two thirds of the messages cannot be waiting for the script at
  // once and have to be held back on the way.
  constexpr size_t kCount = 3 * qx::react::WebSocketModule::kJavaScriptMessages;
  const size_t said = Said().size();
  controller->GetBridge()->CallJSFunction(
      "WebSocketTest", "run",
      qx::dyn::Value::makeArray(qx::dyn::parseJson(
          R"([["connect", ["ws://127.0.0.1:)" + std::to_string(peer.Port("ws")) +
          "/flood?count=" + std::to_string(kCount) + R"(&bytes=1", null, {"headers": null}, 1]]])")));
  // Called right after the connect with no pumping in between, so the script spins for 1.5 seconds
  // while the server floods the connection.
  controller->GetBridge()->CallJSFunction("WebSocketTest", "busy", qx::dyn::Value::makeArray(1500));
  // The extra one is the open event, which comes ahead of the messages and is events[0].
  ASSERT_TRUE(PumpUntil([&] { return Said().size() >= said + 1 + kCount; }));
  const std::vector<std::string> events = WebSocketModuleLinesFrom(Said(), said);
  EXPECT_EQ(events.front(), R"(websocketOpen {"id":1,"protocol":""})");
  for (size_t i = 0; i < kCount; ++i) {
    // Message i carries the single byte i modulo 256, so message 300 carries 44. A lost or swapped
    // message therefore shows at its first wrong place, where the assertion stops and names i.
    const uint8_t byte = static_cast<uint8_t>(i % 256);
    const std::vector<char> data = QxBase64Encode(&byte, 1);
    ASSERT_EQ(events[1 + i],
              R"(websocketMessage {"id":1,"type":"binary","data":")" + std::string(data.begin(), data.end()) + R"("})")
        << i;
  }
}

// The bridge goes (a reload, the application's end) while connects wait on a server that never
// answers: they end at once, and nothing of theirs runs later.
TEST_F(WebSocketModuleOnTheBridge, ConnectsUnderWayEndWithTheModule) {
  qxtest::SilentPeer hanging;
  ASSERT_NE(hanging.Port(), 0u);
  const std::string port = std::to_string(hanging.Port());
  // Two connects that wait at different points: the "ws" one has sent its request and gets no
  // answer, the "wss" one is still in its TLS handshake.
  controller->GetBridge()->CallJSFunction("WebSocketTest", "run",
                                          qx::dyn::Value::makeArray(qx::dyn::parseJson(
                                              R"([["connect", ["ws://127.0.0.1:)" + port +
                                              R"(/", null, {"headers": null}, 1]], ["connect", ["wss://127.0.0.1:)" +
                                              port + R"(/", null, {"headers": null}, 2]]])")));
  // Both must have reached the server first; otherwise the bridge could go before there is a
  // connect under way to end.
  ASSERT_TRUE(PumpUntil([&] { return hanging.Count("accepted") == 2; }));
  const size_t said = Said().size();
  // Destroys the controller and the bridge with it, in the middle of the test. The reset in
  // TearDown then finds a null pointer and does nothing.
  controller.reset();
  ASSERT_TRUE(hanging.WaitFor("closed", 2));
  ASSERT_TRUE(qxtest::WaitForWebSocketConnects());
  // Gives anything the connects may still have queued for the main thread a chance to run, so that
  // it would show up in the log.
  for (int i = 0; i < 10; ++i) app->Update(true, true);
  EXPECT_EQ(WebSocketModuleLinesFrom(Said(), said), std::vector<std::string>());
  // The connects have to end because the module goes, not because they ran into their time limit.
  EXPECT_FALSE(log.Contains("timed out"));
}

// Reads the module's entry in the configuration the bridge hands to JavaScript. Both lines are
// compared as exact text, so the order of the methods counts: the batched bridge calls a native
// method by its position in this list. The two listener methods follow the module's own six.
TEST_F(WebSocketModuleOnTheBridge, JavaScriptSeesTheVersionTheServerHostAndTheSixMethods) {
  const size_t said = Said().size();
  controller->GetBridge()->CallJSFunction("WebSocketTest", "config", qx::dyn::Value::makeArray());
  ASSERT_TRUE(PumpUntil([&] { return Said().size() >= said + 2; }));
  EXPECT_EQ(
      WebSocketModuleLinesFrom(Said(), said),
      (std::vector<std::string>{
          R"(constants {"ServerHost":"127.0.0.1:8081","Version":10})",
          R"(methods ["connect","close","send","sendBinary","ping","addSubprotocol",)" R"("addListener","removeListeners"])"}));
}

}  // namespace

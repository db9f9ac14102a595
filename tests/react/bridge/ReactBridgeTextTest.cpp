// Text with NULs between JavaScript and native modules on the running bridge: a value stored through
// "AsyncLocalStorage" comes back whole, to the bridge that stored it and to the next one.
// (A WebSocket text with NULs is in WebSocketModuleBridgeTest.)

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QxBatchedBridgeScript.h"
#include "QxTestFixtures.h"
#include "ReactHostTestSupport.h"

namespace {

// "store" and "load" call the storage module; every callback is said as "callback <id> <arguments
// as JSON>", and the text of the value loaded, as char codes.
const char* const kReactBridgeTextBundleBody = R"JS(
  function say(text) { global.nativeLoggingHook(text, 0); }
  global.__fbBatchedBridge.invokeCallbackAndReturnFlushedQueue = function (id, args) {
    say('callback ' + id + ' ' + JSON.stringify(args));
    var pairs = args[1];
    if (pairs && pairs.length && typeof pairs[0][1] === 'string') {
      var codes = [];
      for (var i = 0; i < pairs[0][1].length; ++i) codes.push(pairs[0][1].charCodeAt(i));
      say('codes ' + codes.join(','));
    }
    return takeQueue();
  };
  callable.AppRegistry = { runApplication: function () {} };
  callable.TextTest = {
    store: function () {
      global.nativeModuleProxy.AsyncLocalStorage.multiSet([['text', 'a' + String.fromCharCode(0) + 'b']], 1);
    },
    load: function () { global.nativeModuleProxy.AsyncLocalStorage.multiGet(['text'], 2); },
  };
)JS";

class ReactBridgeText : public qxtest::ReactHostTest {
 protected:
  void SetUp() override {
    qxtest::ReactHostTest::SetUp();
    app->SetDataPath(qxtest::PathText(dataFolder.Path()) + CQXString("/"));
    StartBridge();
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const qxtest::CapturedLine& line : log.Lines()) {
        std::fprintf(stderr, "  log: %s: %s\n", line.tag.c_str(), line.message.c_str());
      }
    }
    controller.reset();
    qx::react::NativeModuleBase::ClearDeferredCalls();
    qxtest::ReactHostTest::TearDown();
  }
  void StartBridge() {
    controller = std::make_unique<CQXReactNativeViewController>();
    controller->Init(
        nullptr,
        std::make_unique<qx::react::JsBundleLoaderInlineString>(
            std::make_unique<facebook::react::JSBigStdString>(QxBatchedBridgeScript(kReactBridgeTextBundleBody))));
    controller->Start();
  }

  std::vector<std::string> Said() const {
    std::vector<std::string> lines;
    for (const qxtest::CapturedLine& line : log.Lines()) {
      if (line.tag == "JavaScript") lines.push_back(line.message.substr(line.message.find(": ") + 2));
    }
    return lines;
  }
  // Calls TextTest.<function> and gives the count lines JavaScript says next.
  std::vector<std::string> Run(const std::string& function, size_t count) {
    const size_t before = Said().size();
    controller->GetBridge()->CallJSFunction("TextTest", function, qx::dyn::Value::makeArray());
    EXPECT_TRUE(PumpUntil([&] { return Said().size() >= before + count; }));
    const std::vector<std::string> lines = Said();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  }

  qxtest::TempDir dataFolder;
  qxtest::LogCapture log;
  std::unique_ptr<CQXReactNativeViewController> controller;
};

TEST_F(ReactBridgeText, AStoredValueKeepsItsNulToTheBridgeThatStoredItAndToTheNext) {
  const std::vector<std::string> loaded = {R"(callback 2 [null,[["text","a\u0000b"]]])", "codes 97,0,98"};
  EXPECT_EQ(Run("store", 1), std::vector<std::string>{"callback 1 [null]"});
  EXPECT_EQ(Run("load", 2), loaded);

  controller.reset();
  qx::react::NativeModuleBase::ClearDeferredCalls();
  StartBridge();
  EXPECT_EQ(Run("load", 2), loaded);
}

}  // namespace

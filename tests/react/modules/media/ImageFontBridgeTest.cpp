// The "FontRegistry" and "ImageViewManager" modules called from a hand-written bundle on the real
// bridge: promises answered into JavaScript, which reports what it got through the logging hook;
// and a reload, which starts with an empty font registry.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../bridge/ReactHostTestSupport.h"
#include "QxBatchedBridgeScript.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "modules/core/NativeModuleBase.h"
#include "utility/FontRegistry.h"

namespace qxtest {
namespace {

// promise() calls a promise method with two callback ids and logs "<label> resolved <values>" or
// "<label> rejected <values>" when the native side answers.
const char* const kImageFontBundleBody = R"JS(
  var nextCallbackId = 1;
  var waiting = {};
  function promise(module, method, args, label) {
    var resolveId = nextCallbackId++;
    var rejectId = nextCallbackId++;
    waiting[resolveId] = function (values) { report(label + ' resolved ' + JSON.stringify(values)); };
    waiting[rejectId] = function (values) { report(label + ' rejected ' + JSON.stringify(values)); };
    global.nativeModuleProxy[module][method].apply(null, args.concat([resolveId, rejectId]));
  }
  function report(text) { global.nativeLoggingHook('answer: ' + text, 1); }
  global.__fbBatchedBridge.invokeCallbackAndReturnFlushedQueue = function (id, values) {
    var answer = waiting[id];
    if (answer) answer(values);
    return takeQueue();
  };
  callable.ImageFontTest = {
    addTitle: function () {
      global.nativeModuleProxy.FontRegistry.add({family: 'Title', file: 'Title-Bold.ttf', style: 'Bold'});
    },
    exists: function (label) { promise('FontRegistry', 'exists', ['Title'], label); },
    getSize: function (url, label) { promise('ImageViewManager', 'getSize', [url], label); },
  };
  callable.RCTDeviceEventEmitter = { emit: function () {} };
  callable.AppRegistry = { runApplication: function () {} };
)JS";

class ImageFontBridgeFixture : public ReactScreenHostTest {
 protected:
  void SetUp() override {
    ReactScreenHostTest::SetUp();
    StageScreen(kImageFontBundleBody);
    controller->Start();
  }

  void Call(const std::string& method, qx::dyn::Value arguments = qx::dyn::Value::makeArray()) {
    controller->GetBridge()->CallJSFunction("ImageFontTest", method, std::move(arguments));
  }
  // Runs the application until JavaScript reported an answer that starts with label; that answer.
  std::string Answer(const std::string& label) {
    const std::string prefix = "1: answer: " + label + " ";
    std::string found;
    EXPECT_TRUE(PumpUntil([&] {
      for (const CapturedLine& line : log.Lines()) {
        if (line.message.rfind(prefix, 0) == 0) found = line.message.substr(prefix.size());
      }
      return !found.empty();
    })) << label;
    return found;
  }
};

class FontRegistryBridgeTest : public ImageFontBridgeFixture {};
class ImageViewManagerBridgeTest : public ImageFontBridgeFixture {};

TEST_F(FontRegistryBridgeTest, AFamilyAddedFromJavaScriptExistsAndAReloadForgetsIt) {
  Call("exists", qx::dyn::Value::makeArray("before"));
  EXPECT_EQ(Answer("before"), R"(resolved [{"exists":false,"family":"Title"}])");
  Call("addTitle");
  Call("exists", qx::dyn::Value::makeArray("added"));
  EXPECT_EQ(Answer("added"), R"(resolved [{"exists":true,"family":"Title"}])");

  // A reload starts with an empty registry, which the new module edits. (The inline bundle runs
  // only once, so the new start is driven from here.)
  qx::react::ReactBridge* bridge = controller->GetBridge();
  bridge->Reload();
  ASSERT_NE(bridge->GetFontRegistry(), nullptr);
  EXPECT_FALSE(bridge->GetFontRegistry()->HasFont("Title"));
  for (qx::react::NativeModuleBase* module : *bridge->GetNativeModules()) {
    if (module->moduleName() != "FontRegistry") continue;
    module->CallMethod(
        "add", qx::dyn::Value::makeArray(qx::dyn::Value::makeObject({{"family", "Title"}, {"file", "Other.ttf"}})));
  }
  EXPECT_EQ(bridge->GetFontRegistry()->GetFontInfo("Title").file, "Other.ttf");
}

TEST_F(ImageViewManagerBridgeTest, JavaScriptGetsTheSizeOfAFileImage) {
  TempDir files;
  // Files are loaded only below the application's folders.
  app->SetDataPath(CQXString(files.Path().string()));
  ASSERT_EQ(qxtest::Run("convert -size 23x7 xc:'#cc3366' " + ShellQuote((files / "strip.png").string())).status, 0);
  Call("getSize", qx::dyn::Value::makeArray("file://" + (files / "strip.png").string(), "strip"));
  EXPECT_EQ(Answer("strip"), R"(resolved [{"width":23,"height":7}])");
  Call("getSize", qx::dyn::Value::makeArray("file://" + (files / "missing.png").string(), "missing"));
  EXPECT_EQ(Answer("missing"), "rejected []");
}

}  // namespace
}  // namespace qxtest

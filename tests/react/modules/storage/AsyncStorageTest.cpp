#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../core/NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "dynamic/QxDynJson.h"
#include "modules/storage/AsyncStorageModule.h"

namespace qxtest::async_storage {
namespace {

using qx::dyn::Value;
using qx::react::AsyncStorageModule;

class AsyncStorageApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

// An application whose data path is a fresh folder, and the module over it on a recording bridge.
class AsyncStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<AsyncStorageApp>();
    app->SetDataPath(PathText(dir.Path()) + CQXString("/"));
    MakeModule();
  }
  void TearDown() override {
    module.reset();
    app.reset();
    CQXAppContext::Destroy();
  }
  void MakeModule() {
    module.reset();
    module = std::make_unique<AsyncStorageModule>();
    module->Initialize(&bridge);
  }
  // Calls the method with the arguments (JSON array text, without the callback) and gives the
  // callback's arguments as JSON; "" when the callback did not run, "twice" when it ran twice.
  std::string Call(const std::string& method, const std::string& arguments) {
    Value args = qx::dyn::parseJson(arguments);
    const uint64_t id = ++lastCallbackId;
    args.append(Value(static_cast<int64_t>(id)));
    bridge.callbacks.clear();
    module->CallMethod(method, std::move(args));
    if (bridge.callbacks.empty()) return "";
    if (bridge.callbacks.size() > 1) return "twice";
    EXPECT_EQ(bridge.callbacks[0].first, id);
    return bridge.callbacks[0].second;
  }

  TempDir dir;
  std::unique_ptr<AsyncStorageApp> app;
  RecordingBridge bridge;
  std::unique_ptr<AsyncStorageModule> module;
  uint64_t lastCallbackId = 0;
};

TEST_F(AsyncStorage, ExportsTheSixMethodsInOrderEachWithOneCallback) {
  EXPECT_EQ(module->moduleName(), "AsyncLocalStorage");
  std::vector<std::string> names;
  for (const NativeModuleBase::Method& method : module->exportedMethods()) {
    names.push_back(method.name);
    EXPECT_EQ(method.callbackCount, 1u) << method.name;
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"multiGet", "multiSet", "multiRemove", "multiMerge", "getAllKeys", "clear"}));
  EXPECT_TRUE(module->exportedConstants().empty());
}

TEST_F(AsyncStorage, RequestsInSequence) {
  struct Case {
    const char* method;
    const char* arguments;
    const char* answer;
  };
  const Case cases[] = {
      {"getAllKeys", "[]", R"([null,[]])"},
      {"multiGet", R"([["a", "b"]])", R"([null,[]])"},
      {"multiSet", "[[]]", "[null]"},
      {"multiSet", R"([[["k", "first"], ["k", "second"]]])", "[null]"},
      {"multiSet", R"([{"n": 2.5, "t": true, "f": false}])", "[null]"},
      {"multiGet", R"([["missing", "t", "k", "n", "f"]])", R"([null,[["t","1"],["k","first"],["n","2.5"],["f","0"]]])"},
      {"multiGet", R"([[["k"], ["n"]]])", R"([null,[["k","first"]]])"},
      {"multiSet", R"([{"o": "{\"x\": {\"z\": 2}, \"w\": 3}", "arr": "[1, 2]"}])", "[null]"},
      {"multiMerge", R"([[["o", "{\"x\": {\"y\": 1}}"], ["arr", "{\"b\": 1}"], ["new", "{ \"s\" : 1 }"]]])", "[null]"},
      {"multiGet", R"([["o", "arr", "new"]])",
       R"([null,[["o","{\"x\":{\"z\":2,\"y\":1},\"w\":3}"],["arr","{\"b\":1}"],["new","{\"s\":1}"]]])"},
      {"multiRemove", R"([["k", "missing"]])", "[null]"},
      {"getAllKeys", "[]", R"([null,["arr","f","n","new","o","t"]])"},
      {"clear", "[]", "[null]"},
      {"getAllKeys", "[]", R"([null,[]])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
    EXPECT_EQ(Call(c.method, c.arguments), c.answer);
  }
}

TEST_F(AsyncStorage, BadArgumentsAnswerTheCallbackWithTheReasonAndStoreNothing) {
  struct Case {
    const char* method;
    const char* arguments;
    const char* reason;
  };
  const Case cases[] = {
      {"multiSet", R"([[["k", "a", "b"]]])", "array (size 2) or object (size 1)"},
      {"multiMerge", R"([[["k"]]])", "array (size 2) or object (size 1)"},
      {"multiSet", R"(["k"])", "object or array"},
      {"multiGet", "[null]", "object or array"},
      {"multiRemove", R"([{"k": 1}])", "array"},
      {"multiGet", "[]", "Bad arguments passed to method 'multiGet'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
    LogCapture log;
    const std::string answer = Call(c.method, c.arguments);
    ASSERT_FALSE(answer.empty()) << "the callback was not answered";
    const Value arguments = qx::dyn::parseJson(answer);
    ASSERT_EQ(arguments.size(), 1u);
    ASSERT_TRUE(arguments[0].isString());
    EXPECT_NE(std::string(arguments[0].getString()).find(c.reason), std::string::npos) << answer;
    EXPECT_TRUE(log.Contains("Bad arguments passed to method '" + std::string(c.method) + "'"));
  }
  EXPECT_EQ(Call("getAllKeys", "[]"), R"([null,[]])");
}

TEST_F(AsyncStorage, TheStoreOutlivesTheModuleOverTheSameFile) {
  EXPECT_EQ(Call("multiSet", R"([[["kept", "value"]]])"), "[null]");
  MakeModule();
  EXPECT_EQ(Call("multiGet", R"([["kept"]])"), R"([null,[["kept","value"]]])");
  EXPECT_TRUE(std::filesystem::exists(dir / "AsyncStorage.txt"));
}

TEST_F(AsyncStorage, TheLogNamesKeysButNoValueAtEverySeverity) {
  LogCapture log;
  Call("multiSet", R"([[["user", "secret-password"]]])");
  Call("multiMerge", R"([[["profile", "{\"pin\": \"secret-pin\"}"]]])");
  Call("multiGet", R"([["user", "profile"]])");
  Call("multiMerge", R"([[["user", "secret-bad", "x"]]])");
  Call("multiRemove", R"([["user"]])");
  MakeModule();
  Call("getAllKeys", "[]");
  Call("clear", "[]");
  EXPECT_TRUE(log.Contains(R"(multiSet: ["user"])"));
  EXPECT_TRUE(log.Contains(R"(multiMerge: ["profile"])"));
  for (const CapturedLine& line : log.Lines()) {
    EXPECT_EQ(line.message.find("secret"), std::string::npos) << line.tag << ": " << line.message;
  }
}

TEST_F(AsyncStorage, TheStoreFileLiesInTheDataPathWithOneSeparator) {
  const std::string folder = dir.Path().string();
  app->SetDataPath(CQXString(folder));
  EXPECT_EQ(AsyncStorageModule::GetStorePath(), CQXString(folder + "/AsyncStorage.txt"));
  app->SetDataPath(CQXString(folder + "/"));
  EXPECT_EQ(AsyncStorageModule::GetStorePath(), CQXString(folder + "/AsyncStorage.txt"));

  app->SetDataPath(CQXString(folder + "/sub"));
  ASSERT_TRUE(std::filesystem::create_directory(dir / "sub"));
  MakeModule();
  EXPECT_EQ(Call("multiSet", R"([{"k": "v"}])"), "[null]");
  EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "AsyncStorage.txt"));
}

}  // namespace
}  // namespace qxtest::async_storage

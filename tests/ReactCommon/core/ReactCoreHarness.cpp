// Starts an instance on a bundle file with the toy Echo module and prints the round trip: the
// calls from script that reached the module, in order. Exits with 1 if a leg is missing.
//
// Usage: qx_reactcore_harness BUNDLE.js

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ReactCoreTestSupport.h"
#include "TestMessageQueueThread.h"
#include "cxxreact/CxxNativeModule.h"
#include "cxxreact/Instance.h"
#include "dynamic/QxDynJson.h"
#include "jsi/JSCRuntime.h"
#include "jsireact/JSIExecutor.h"

using namespace facebook;
using namespace facebook::react;

namespace {

// Task errors are only printed and set no flag. The exit status rests on the records in the
// EchoLog, so an error leads to exit code 1 only by keeping a record from arriving.
class PrintingCallback : public InstanceCallback {
 public:
  void onJsTaskError(std::exception_ptr error) override {
    std::printf("error: %s\n", describeException(error).c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s BUNDLE.js\n", argv[0]);
    return 2;
  }
  auto queue = std::make_shared<qxtest::TestMessageQueueThread>();
  auto echo = std::make_shared<qxtest::EchoLog>();
  auto instance = std::make_shared<Instance>();

  std::vector<std::unique_ptr<NativeModule>> modules;
  modules.push_back(std::make_unique<CxxNativeModule>(
      instance, "Echo", [echo] { return std::make_unique<qxtest::EchoModule>(echo); }, queue));
  auto registry = std::make_shared<ModuleRegistry>(std::move(modules));
  qx::dyn::Value remoteModuleConfig = qx::dyn::Value::makeArray();
  // A module without a config still gets an empty entry, so entry i keeps matching name i.
  for (const auto& name : registry->registeredModuleNames()) {
    auto entry = registry->moduleConfigFor(name);
    remoteModuleConfig.append(entry ? entry->config : qx::dyn::Value());
  }

  auto factory = std::make_shared<JSIExecutorFactory>(
      jsc::makeJSCRuntime(),
      [](const std::string& message, unsigned int level) { std::printf("log %u: %s\n", level, message.c_str()); },
      nullptr);
  try {
    instance->initializeBridge(std::make_unique<PrintingCallback>(), factory, queue, registry);
    // Set before the bundle is loaded, so that the config is there when the bundle's code first
    // runs.
    instance->setGlobalVariable("__fbBatchedBridgeConfig",
                                std::make_unique<JSBigStdString>(qx::dyn::toJson(
                                    qx::dyn::Value::makeObject({{"remoteModuleConfig", remoteModuleConfig}}))));
    instance->loadBundleText(JSBigFileString::fromFilePath(argv[1]), argv[1], false);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "cannot start: %s\n", error.what());
    return 1;
  }
  instance->callJsModuleFunction("EchoTest", "start", qx::dyn::Value::makeArray());

  // The promise's record leaves script with the queue of a later call.
  bool complete = false;
  // At most ten pings, each followed by a wait for the pong with the same number. Old records stay
  // in the log, so the number tells this turn's pong from earlier ones: if the promise's record
  // comes with turn 1, the loop ends after pongs 0 and 1.
  for (int64_t turn = 0; turn < 10 && !complete; ++turn) {
    instance->callJsModuleFunction("EchoTest", "ping", qx::dyn::Value::makeArray(turn));
    echo->waiter.WaitFor([&] {
      for (const auto& record : echo->records) {
        if (record.first == "pong" && record.second.asInt() == turn) return true;
      }
      return false;
    });
    // Record takes the waiter's mutex itself and gives null for a tag that has not arrived, so a
    // missing leg, or one whose value is no string, leaves complete false.
    complete = echo->Record("callback").isString() && echo->Record("promise").isString();
  }

  // Held while iterating, since a late record could still grow the vector. Calling echo->Record in
  // this scope would lock the same mutex twice.
  std::lock_guard<std::mutex> lock(echo->waiter.Mutex());
  for (const auto& [tag, value] : echo->records) {
    if (tag != "pong") std::printf("%s: %s\n", tag.c_str(), qx::dyn::toJson(value).c_str());
  }
  std::printf(complete ? "round trip complete\n" : "round trip incomplete\n");
  std::fflush(stdout);
  return complete ? 0 : 1;
}

/*
 * Runs native modules behind the ModuleRegistry of React Native's core, with a second thread in
 * the role of the JavaScript thread. An asynchronous call goes from that thread to the event loop
 * of the test's thread, from there to the deferred queue, and runs in RunDeferredCalls(); a
 * synchronous one answers on the calling thread. The tests read a module's config first, because
 * that creates the module on the test's thread. After that they invoke by index, wait for the
 * deliveries, process events and run the queue, in this order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NativeModuleTestSupport.h"
#include "TestMessageQueueThread.h"
#include "cxxreact/CxxNativeModule.h"
#include "cxxreact/ModuleRegistry.h"
#include "dynamic/QxDynJson.h"
#include "foundation/string/QxUrl.h"
#include "modules/system/SourceCodeModule.h"

namespace qxtest {
namespace {

using qx::dyn::Value;

// The core's view of modules made by the bridge's factories: each registry entry creates its
// module on first use and initialises it with the bridge, on the thread that asks first.
class NativeModuleOnTheCore : public ::testing::Test {
 protected:
  std::unique_ptr<facebook::react::ModuleRegistry> MakeRegistry(std::vector<qx::react::ModuleFactory> factories) {
    std::vector<std::unique_ptr<facebook::react::NativeModule>> modules;
    for (qx::react::ModuleFactory& factory : factories) {
      // Makes a throwaway module just to read its name. This must come before the factory is moved
      // into the lambda below; the module the registry uses is made later by that lambda and is
      // the one noted in created.
      const std::string name = factory()->moduleName();
      modules.push_back(std::make_unique<facebook::react::CxxNativeModule>(
          std::weak_ptr<facebook::react::Instance>(), name,
          [this, factory = std::move(factory)]() -> std::unique_ptr<facebook::xplat::module::CxxModule> {
            std::unique_ptr<NativeModuleBase> module = factory();
            module->Initialize(&bridge);
            // The registry owns the module, so this pointer dangles once the registry is
            // destroyed.
            created.push_back(module.get());
            return module;
          },
          jsQueue));
    }
    return std::make_unique<facebook::react::ModuleRegistry>(std::move(modules));
  }

  // Asking for the config is what creates the module, so the thread that calls this becomes the
  // module's thread. An unknown module gives "none".
  std::string Config(facebook::react::ModuleRegistry& registry, const std::string& name) {
    const auto entry = registry.moduleConfigFor(name);
    return entry ? qx::dyn::toJson(entry->config) : "none";
  }

  // Waits until the JavaScript thread has posted `count` deliveries to this thread.
  bool WaitForDeliveries(size_t count) {
    // Gives up after 5000 sleeps of at least 1 ms, about five seconds or more. The final
    // comparison is for equality, so a surplus delivery fails as well.
    for (int attempt = 0; attempt < 5000 && loop.QueuedEvents() < count; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return loop.QueuedEvents() == count;
  }

  MainLoop loop;
  RecordingBridge bridge;
  std::shared_ptr<TestMessageQueueThread> jsQueue = std::make_shared<TestMessageQueueThread>();
  std::vector<NativeModuleBase*> created;
};

TEST_F(NativeModuleOnTheCore, ABatchFromTheJavaScriptThreadRunsInOrderAtTheDeferredStepOnly) {
  std::vector<std::string> journal;
  auto registry = MakeRegistry({qx::react::MakeModuleFactory<ProbeModule>(&journal)});
  const std::string config = Config(*registry, "Probe");
  ASSERT_EQ(created.size(), 1u);
  // After the constants come the method names, whose positions are the ids used below, then the
  // ids of the promise methods (11 is rawWithCallbacks, 13 answerTwice) and of the synchronous
  // ones (16 is twice).
  EXPECT_EQ(
      config,
      R"(["Probe",{"alpha":"a","version":2},["tagged","narrow","width","offset","scale","flag","delay","label",)" R"("optionals","keyed","raw","rawWithCallbacks","answer","answerTwice","ping","fail","twice"],[11,13],[16]])");

  // The arguments are the module's index, the method's id, the parameters and a call id; method 14
  // is ping.
  jsQueue->runOnQueueSync([&registry]() {
    registry->invokeMethod(0, 0, Value::makeArray(5, "create"), 1);
    registry->invokeMethod(0, 0, Value::makeArray(5, "update"), 2);
    registry->invokeMethod(0, 14, Value::makeArray(), 3);
  });
  ASSERT_TRUE(WaitForDeliveries(3));
  EXPECT_TRUE(journal.empty());
  loop.ProcessEvents();
  // Processing the events has only filled the deferred queue, so the journal is still empty here.
  EXPECT_TRUE(journal.empty());
  NativeModuleBase::RunDeferredCalls();
  EXPECT_EQ(journal, (std::vector<std::string>{"tagged(5, create)", "tagged(5, update)", "ping()"}));
  EXPECT_TRUE(jsQueue->EscapedErrors().empty());
}

TEST_F(NativeModuleOnTheCore, ASynchronousMethodAnswersOnTheJavaScriptThread) {
  std::vector<std::string> journal;
  auto registry = MakeRegistry({qx::react::MakeModuleFactory<ProbeModule>(&journal)});
  ASSERT_NE(Config(*registry, "Probe"), "none");
  std::optional<Value> answer;
  std::optional<Value> refused;
  // The call blocks until the function has run, so capturing the locals by reference is sound and
  // both results can be read right after it.
  jsQueue->runOnQueueSync([&]() {
    answer = registry->invokeMethodSync(0, 16, Value::makeArray(21));
    refused = registry->invokeMethodSync(0, 16, Value::makeArray("x"));
  });
  EXPECT_EQ(answer, Value(42));
  // The refused call yields a null value, not an empty optional, which would compare unequal here.
  EXPECT_EQ(refused, Value());
  EXPECT_EQ(journal, std::vector<std::string>{"twice(21)"});
  EXPECT_EQ(loop.QueuedEvents(), 0u);
}

TEST_F(NativeModuleOnTheCore, DestroyingTheRegistryDropsItsModulesQueuedCalls) {
  std::vector<std::string> journal;
  auto registry = MakeRegistry({qx::react::MakeModuleFactory<ProbeModule>(&journal)});
  ASSERT_NE(Config(*registry, "Probe"), "none");
  jsQueue->runOnQueueSync([&registry]() { registry->invokeMethod(0, 14, Value::makeArray(), 1); });
  ASSERT_TRUE(WaitForDeliveries(1));
  // Moves the call from the loop into the deferred queue, so that destroying the registry has a
  // queued call to drop.
  loop.ProcessEvents();
  registry.reset();
  NativeModuleBase::RunDeferredCalls();
  EXPECT_TRUE(journal.empty());
}

using SourceCodeModuleOnTheCore = NativeModuleOnTheCore;

TEST_F(SourceCodeModuleOnTheCore, ExportsTheBundleUrlOfEachStartAsWritten) {
  CQXUrl bundleUrl;
  // Captures the URL by reference, so a module gets the value it has when the registry creates
  // that module, at the first Config call.
  const auto factory = [&bundleUrl]() { return qx::react::SourceCodeModule::Create(bundleUrl); };
  auto inlineStart = MakeRegistry({factory});
  EXPECT_EQ(Config(*inlineStart, "SourceCode"), R"(["SourceCode",{"scriptURL":""}])");

  bundleUrl = CQXUrl("file:///opt/app/assets/jsbundles/index.qorvex.bundle");
  auto assetStart = MakeRegistry({factory});
  EXPECT_EQ(Config(*assetStart, "SourceCode"),
            R"(["SourceCode",{"scriptURL":"file:///opt/app/assets/jsbundles/index.qorvex.bundle"}])");

  bundleUrl = CQXUrl("http://127.0.0.1:8081/index.bundle?platform=qorvex&dev=true#top%20x");
  auto remoteStart = MakeRegistry({factory});
  EXPECT_EQ(Config(*remoteStart, "SourceCode"),
            R"(["SourceCode",{"scriptURL":"http://127.0.0.1:8081/index.bundle?platform=qorvex&dev=true#top%20x"}])");
  // The URL has changed since, but this module keeps the one it was created with. Asking again
  // also creates no further module, as the count of three below confirms.
  EXPECT_EQ(Config(*assetStart, "SourceCode"),
            R"(["SourceCode",{"scriptURL":"file:///opt/app/assets/jsbundles/index.qorvex.bundle"}])");
  ASSERT_EQ(created.size(), 3u);
  EXPECT_TRUE(created[2]->exportedMethods().empty());
}

}  // namespace
}  // namespace qxtest

// Round trips native → JavaScript → native through the whole core with a small payload: the
// benchmark thread calls a JavaScript module function through the instance; on the JavaScript
// thread the bridge hands it to script, script queues a call of the native module "Bench", the
// returned queue is dispatched through the registry, and the module's method body (a task on the
// JavaScript queue) wakes the benchmark thread. items_per_second is round trips per second.
//
// The floor: the same two-thread hand-off with nothing in between, a bare mutex and condition
// variable ping-pong between the benchmark thread and one worker thread.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/MessageQueueThread.h"
#include "cxxreact/CxxModule.h"
#include "cxxreact/CxxNativeModule.h"
#include "cxxreact/Instance.h"
#include "cxxreact/ModuleRegistry.h"
#include "jsi/JSCRuntime.h"
#include "jsireact/JSIExecutor.h"

namespace {

using namespace facebook;
using namespace facebook::react;
using facebook::xplat::module::CxxModule;

// A batched bridge reduced to one callable module whose "ping" calls native "pong" with the same
// arguments.
constexpr const char* kBundle = R"JS(
(function (global) {
  var queue = [[], [], [], 0];
  function take() {
    if (queue[0].length === 0) return null;
    var taken = queue;
    queue = [[], [], [], taken[3] + taken[0].length];
    return taken;
  }
  var pong = null;
  global.__fbGenNativeModule = function (config, moduleId) {
    var module = {};
    config[2].forEach(function (name, methodId) {
      module[name] = function () {
        queue[0].push(moduleId); queue[1].push(methodId); queue[2].push(Array.prototype.slice.call(arguments));
      };
    });
    return { module: module };
  };
  var callable = {
    Bench: { ping: function (id, label, size) { (pong || (pong = global.nativeModuleProxy.Bench)).pong(id, label, size); } },
  };
  global.__fbBatchedBridge = {
    callFunctionReturnFlushedQueue: function (m, f, a) { callable[m][f].apply(null, a); return take(); },
    invokeCallbackAndReturnFlushedQueue: function () { return take(); },
    flushedQueue: function () { return take(); },
    callFunctionReturnResultAndFlushedQueue: function () { return null; },
  };
})(globalThis);
)JS";

// Counts the pongs; the benchmark thread waits for each.
struct PongCounter {
  std::mutex mutex;
  std::condition_variable condition;
  int64_t count = 0;
  int64_t lastId = -1;
  std::string error;
};

class BenchModule : public CxxModule {
 public:
  explicit BenchModule(std::shared_ptr<PongCounter> counter) : m_counter(std::move(counter)) {}
  std::string moduleName() override { return "Bench"; }
  std::vector<Method> exportedMethods() override {
    return {Method(
        "pong",
        [counter = m_counter](qx::dyn::Value args, Callback, Callback) {
          {
            std::lock_guard<std::mutex> lock(counter->mutex);
            ++counter->count;
            counter->lastId = static_cast<int64_t>(args[0].asDouble());
          }
          counter->condition.notify_one();
        },
        0)};
  }

 private:
  std::shared_ptr<PongCounter> m_counter;
};

// A failed task ends the wait, so a broken round trip reports instead of hanging.
class FailureReporter : public InstanceCallback {
 public:
  explicit FailureReporter(std::shared_ptr<PongCounter> counter) : m_counter(std::move(counter)) {}
  void onJsTaskError(std::exception_ptr error) override {
    {
      std::lock_guard<std::mutex> lock(m_counter->mutex);
      m_counter->error = describeException(error);
    }
    m_counter->condition.notify_one();
  }

 private:
  std::shared_ptr<PongCounter> m_counter;
};

void BM_BridgeRoundTrip(benchmark::State& state) {
  auto queue = std::make_shared<qx::react::MessageQueueThread>();
  auto counter = std::make_shared<PongCounter>();
  auto instance = std::make_shared<Instance>();
  std::vector<std::unique_ptr<NativeModule>> modules;
  modules.push_back(std::make_unique<CxxNativeModule>(
      instance, "Bench", [counter] { return std::make_unique<BenchModule>(counter); }, queue));
  auto registry = std::make_shared<ModuleRegistry>(std::move(modules));
  registry->moduleConfigFor("Bench");
  auto factory = std::make_shared<JSIExecutorFactory>(jsc::makeJSCRuntime(), nullptr, nullptr);
  instance->initializeBridge(std::make_unique<FailureReporter>(counter), factory, queue, registry);
  instance->loadBundleText(std::make_unique<JSBigStdString>(kBundle), "bench.js", false);

  int64_t sent = 0;
  for (auto _ : state) {
    instance->callJsModuleFunction("Bench", "ping", qx::dyn::Value::makeArray(sent, "focus", 320.5));
    ++sent;
    std::unique_lock<std::mutex> lock(counter->mutex);
    counter->condition.wait(lock, [&] { return counter->count == sent || !counter->error.empty(); });
    if (!counter->error.empty()) {
      state.SkipWithError(counter->error.c_str());
      break;
    }
  }
  if (counter->error.empty() && counter->lastId != sent - 1) state.SkipWithError("the pongs did not match the pings");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeRoundTrip)->UseRealTime();

// One worker thread answering each ping under one mutex and two condition variables.
void BM_PingPongFloor(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable toWorker;
  std::condition_variable toCaller;
  int64_t pings = 0;
  int64_t pongs = 0;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      toWorker.wait(lock, [&] { return stop || pings > pongs; });
      if (stop) return;
      ++pongs;
      toCaller.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    ++pings;
    toWorker.notify_one();
    toCaller.wait(lock, [&] { return pongs == pings; });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  toWorker.notify_one();
  worker.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingPongFloor)->UseRealTime();

}  // namespace

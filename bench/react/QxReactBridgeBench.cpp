// The React bridge's whole path, in the same run as its baselines:
// - batches of 1,000 calls from JavaScript to a no-op member of a module made with the module
//   template (JavaScript thread, signal to the main thread, deferred-call step, argument
//   conversion, member), against the same 1,000 calls from JavaScript made to a bare host
//   function of the same runtime, on the same trip (the main thread calls into JavaScript, script
//   makes the calls, one module call ends the burst and is waited for on the main thread);
//   items_per_second is calls per second; and the same 1,000 calls made to a module id no module
//   has, which the bridge refuses (the first ten of each batch reported, in the output too, the rest
//   counted);
// - native → JavaScript → native round trips through the bridge (CallJSFunction, JavaScript,
//   module call, deferred-call step on the main thread), against the core's own round trip and
//   the bare two-thread ping-pong floor of QxBridgeRoundTripBench.cpp, linked into this program.
//
// The benchmark thread is the main thread: it pumps its event dispatcher until each batch or
// round trip is done.
//
//   build/bench/qx_bench_react_bridge

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxBatchedBridgeScript.h"
#include "QxBridgeBenchThread.h"
#include "bridge/InProcessExecutor.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "cxxreact/JSBigString.h"
#include "jsi/jsi.h"
#include "modules/core/NativeModule.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

constexpr int64_t kBridgeBenchBatchCalls = 1000;

// The bundle's own part: the probe module's calls in a burst, and a ping answered by a pong.
constexpr const char* kBridgeBenchBundleBody = R"JS(
  var probe = null;
  function bench() { return probe || (probe = global.nativeModuleProxy.BenchProbe); }
  callable.AppRegistry = { runApplication: function () { bench().started(); } };
  callable.BenchTest = {
    burst: function (count) {
      var module = bench();
      for (var i = 0; i < count; ++i) module.noop(i);
      module.done(count);
    },
    refusedBurst: function (count) {
      for (var i = 0; i < count; ++i) {
        queue[0].push(100000);
        queue[1].push(0);
        queue[2].push([i]);
      }
      bench().done(count);
    },
    hostBurst: function (count) {
      for (var i = 0; i < count; ++i) __benchHostCall(i);
      bench().done(count);
    },
    ping: function (id) { bench().pong(id); },
  };
)JS";

struct BridgeBenchCounts {
  int64_t started = 0;
  int64_t noops = 0;
  // Written on the JavaScript thread, read on the main thread once the burst's last call is there.
  std::atomic<int64_t> hostCalls{0};
  int64_t batches = 0;
  int64_t pongs = 0;
};

BridgeBenchCounts& BenchCounts() {
  static BridgeBenchCounts counts;
  return counts;
}

class BenchProbeModule : public qx::react::NativeModule<BenchProbeModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "BenchProbe";
    return NAME;
  }

  virtual void noop(int value) { BenchCounts().noops += value >= 0 ? 1 : 0; }
  virtual void done(int count) { BenchCounts().batches += count > 0 ? 1 : 0; }
  virtual void pong(int64_t id) { BenchCounts().pongs = id + 1; }
  virtual void started() { ++BenchCounts().started; }
};

QX_REACT_METHOD(BenchProbeModule, noop);
QX_REACT_METHOD(BenchProbeModule, done);
QX_REACT_METHOD(BenchProbeModule, pong);
QX_REACT_METHOD(BenchProbeModule, started);

// A bridge whose runtime also has the baseline's bare host function, "__benchHostCall", which
// only counts its calls.
class BridgeWithHostFunction : public qx::react::ReactBridge {
 public:
  using ReactBridge::ReactBridge;
  void OnJSExecutorAvailable(qx::react::JsExecutor* executor) override {
    ReactBridge::OnJSExecutorAvailable(executor);
    auto& runtime = *static_cast<facebook::jsi::Runtime*>(executor->javaScriptContext());
    runtime.globalObject().setProperty(
        runtime, "__benchHostCall",
        facebook::jsi::Function::createFromHostFunction(
            runtime, facebook::jsi::PropertyName::forAscii(runtime, "__benchHostCall"), 1,
            [](facebook::jsi::Runtime&, const facebook::jsi::Value&, const facebook::jsi::Value*, unsigned int count) {
              BenchCounts().hostCalls.fetch_add(count == 1 ? 1 : 0, std::memory_order_relaxed);
              return facebook::jsi::Value();
            }));
  }
};

void ResetBenchCounts() {
  BridgeBenchCounts& counts = BenchCounts();
  counts.started = counts.noops = counts.batches = counts.pongs = 0;
  counts.hostCalls = 0;
}

// The bench thread as the main thread, with a started bridge.
class BridgeBenchHost {
 public:
  BridgeBenchHost() {
    ResetBenchCounts();
    bridge = std::make_unique<BridgeWithHostFunction>(std::make_unique<qx::react::JsBundleLoaderInlineString>(
        std::make_unique<facebook::react::JSBigStdString>(QxBatchedBridgeScript(kBridgeBenchBundleBody))));
    bridge->AddModule<BenchProbeModule>();
    bridge->InitAndStart();
    ready = thread.PumpUntil([] { return BenchCounts().started == 1; });
  }
  // First, so that the bridge goes before it.
  QxBridgeBenchThread thread;
  std::unique_ptr<qx::react::ReactBridge> bridge;
  bool ready = false;
};

// Runs the bundle's burst of that name once per iteration; false when a burst did not end.
bool RunBursts(benchmark::State& state, BridgeBenchHost& host, const char* burst) {
  if (!host.ready) {
    state.SkipWithError("the bridge did not start");
    return false;
  }
  for (auto _ : state) {
    const int64_t batches = BenchCounts().batches;
    host.bridge->CallJSFunction("BenchTest", burst, qx::dyn::Value::makeArray(kBridgeBenchBatchCalls));
    if (!host.thread.PumpUntil([&] { return BenchCounts().batches == batches + 1; })) {
      state.SkipWithError("a batch did not arrive");
      return false;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBridgeBenchBatchCalls);
  return true;
}

void BM_ReactBridgeBatch1000(benchmark::State& state) {
  BridgeBenchHost host;
  if (RunBursts(state, host, "burst") &&
      BenchCounts().noops != static_cast<int64_t>(state.iterations()) * kBridgeBenchBatchCalls) {
    state.SkipWithError("calls went missing");
  }
}
BENCHMARK(BM_ReactBridgeBatch1000)->UseRealTime();

void BM_ReactBridgeRefused1000(benchmark::State& state) {
  BridgeBenchHost host;
  RunBursts(state, host, "refusedBurst");
}
BENCHMARK(BM_ReactBridgeRefused1000)->UseRealTime();

void BM_HostFunctionCalls1000(benchmark::State& state) {
  BridgeBenchHost host;
  if (!host.ready) {
    state.SkipWithError("the bridge did not start");
    return;
  }
  for (auto _ : state) {
    const int64_t batches = BenchCounts().batches;
    host.bridge->CallJSFunction("BenchTest", "hostBurst", qx::dyn::Value::makeArray(kBridgeBenchBatchCalls));
    if (!host.thread.PumpUntil([&] { return BenchCounts().batches == batches + 1; })) {
      state.SkipWithError("a burst did not end");
      return;
    }
  }
  if (BenchCounts().hostCalls.load() != static_cast<int64_t>(state.iterations()) * kBridgeBenchBatchCalls) {
    state.SkipWithError("calls went missing");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBridgeBenchBatchCalls);
}
BENCHMARK(BM_HostFunctionCalls1000)->UseRealTime();

void BM_ReactBridgeRoundTrip(benchmark::State& state) {
  BridgeBenchHost host;
  if (!host.ready) {
    state.SkipWithError("the bridge did not start");
    return;
  }
  int64_t sent = 0;
  for (auto _ : state) {
    host.bridge->CallJSFunction("BenchTest", "ping", qx::dyn::Value::makeArray(sent));
    ++sent;
    if (!host.thread.PumpUntil([&] { return BenchCounts().pongs == sent; })) {
      state.SkipWithError("a pong did not arrive");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReactBridgeRoundTrip)->UseRealTime();

double ItemsPerSecond(const qxbench::MedianReporter& reporter, const std::string& name) {
  return reporter.Counter(name, "items_per_second");
}

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double bridgeCalls = ItemsPerSecond(reporter, "BM_ReactBridgeBatch1000");
  const double hostCalls = ItemsPerSecond(reporter, "BM_HostFunctionCalls1000");
  const double refusedCalls = ItemsPerSecond(reporter, "BM_ReactBridgeRefused1000");
  const double bridgeTrips = ItemsPerSecond(reporter, "BM_ReactBridgeRoundTrip");
  const double coreTrips = ItemsPerSecond(reporter, "BM_BridgeRoundTrip");
  const double floorTrips = ItemsPerSecond(reporter, "BM_PingPongFloor");
  std::printf("\nmedians (items per second, real time):\n");
  std::printf(
      "1,000 calls from JavaScript on one trip: to a module member through the bridge %.0f/s, to a bare host " "function %.0f/s; host function / bridge %.2f\n",
      bridgeCalls, hostCalls, bridgeCalls > 0 ? hostCalls / bridgeCalls : 0.0);
  std::printf("1,000 calls to a module id no module has, refused: %.0f/s; refused / bridge %.2f\n", refusedCalls,
              bridgeCalls > 0 ? refusedCalls / bridgeCalls : 0.0);
  std::printf(
      "round trips: bridge %.0f/s, core %.0f/s, ping-pong floor %.0f/s; floor / bridge %.1f, core / bridge %.2f\n",
      bridgeTrips, coreTrips, floorTrips, bridgeTrips > 0 ? floorTrips / bridgeTrips : 0.0,
      bridgeTrips > 0 ? coreTrips / bridgeTrips : 0.0);
  return 0;
}

// Keys through the scene manager's routing on a started application (null renderer, 1280 × 720
// surface, nothing focused): 1,000 keys (500 presses, each a KeyDown and a KeyUp of ArrowUp) handed
// to the scene manager as the application hands it a posted key, with the "InputModule" listening
// (a handler on the logical root that builds each key's payload, eleven members, and emits it to a
// bridge that counts and drops the calls). Its baseline does the same work the plainest way: the
// same keys routed with no listener, and for each the same payload built directly in libs/dynamic
// and handed to the same bridge. For scale, the routing alone (no listener, nothing emitted). All in
// the same run; the program prints the medians and the ratios after the runs.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxReactBenchSupport.h"
#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxRenderSystem.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxInputEvent.h"
#include "viewmodules/InputModule.h"

namespace {

constexpr int kInputBenchKeys = 1000;

class InputBenchCountingBridge : public qxbench::SilentBridge {
 public:
  void CallJSFunction(const std::string&, const std::string&, qx::dyn::Value) override { ++calls; }
  int64_t calls = 0;
};

struct InputBenchScene {
  InputBenchScene() {
    app.PrepareQuietly(surface);
    if (!app.Init()) return;
    module = std::make_unique<qx::react::InputModule>();
    module->Initialize(&bridge);
    ready = true;
  }
  void Listen(bool listen) {
    if (listen) {
      module->CallMethod("addListener", qx::dyn::Value::makeArray("ArrowUp"));
    } else {
      module->CallMethod("removeListeners", qx::dyn::Value::makeArray(1u));
    }
  }
  // The 1,000 keys, each routed as the application routes a posted key.
  void RouteKeys() {
    CQXSceneManager* manager = app.GetSceneManager();
    for (int index = 0; index < kInputBenchKeys; ++index) {
      CQXKeyEvent key(index % 2 == 0 ? CQXEvent::KeyDown : CQXEvent::KeyUp);
      key.m_eKeyCode = CQXKeyEvent::ArrowUp;
      benchmark::DoNotOptimize(manager->HandleEvent(nullptr, &key));
    }
  }

  qxbench::NullSurface surface;
  qxbench::HeadlessApp app;
  InputBenchCountingBridge bridge;
  std::unique_ptr<qx::react::InputModule> module;
  bool ready = false;
};

InputBenchScene& InputScene() {
  static InputBenchScene scene;
  return scene;
}

void RunKeys(benchmark::State& state, bool listening) {
  InputBenchScene& scene = InputScene();
  if (!scene.ready) {
    state.SkipWithError("the application did not start");
    return;
  }
  scene.Listen(listening);
  const int64_t before = scene.bridge.calls;
  for (auto _ : state) scene.RouteKeys();
  state.counters["emitted_per_key"] = benchmark::Counter(static_cast<double>(scene.bridge.calls - before) /
                                                         static_cast<double>(state.iterations() * kInputBenchKeys));
  if (listening) scene.Listen(false);
}

void BM_KeysWithInputModuleListening(benchmark::State& state) { RunKeys(state, true); }
void BM_KeysWithoutListener(benchmark::State& state) { RunKeys(state, false); }

// A key's event as the module sends it, built member by member.
qx::dyn::Value PlainKeyPayload(bool down) {
  qx::dyn::Value rect = qx::dyn::Value::makeObject();
  rect.reserve(4);
  rect.insert("x", 0);
  rect.insert("y", 0);
  rect.insert("width", 0);
  rect.insert("height", 0);
  qx::dyn::Value payload = qx::dyn::Value::makeObject();
  payload.reserve(11);
  payload.insert("character", "");
  payload.insert("held", false);
  payload.insert("controlHeld", false);
  payload.insert("shiftHeld", false);
  payload.insert("altHeld", false);
  payload.insert("metaHeld", false);
  payload.insert("screenRect", std::move(rect));
  payload.insert("keyLocation", "standard");
  payload.insert("keyCode", "ArrowUp");
  payload.insert("tag", -1);
  payload.insert("eventType", down ? "down" : "up");
  return payload;
}

void BM_KeysWithPlainPayload(benchmark::State& state) {
  InputBenchScene& scene = InputScene();
  if (!scene.ready) {
    state.SkipWithError("the application did not start");
    return;
  }
  scene.Listen(false);
  const int64_t before = scene.bridge.calls;
  for (auto _ : state) {
    scene.RouteKeys();
    for (int index = 0; index < kInputBenchKeys; ++index) {
      scene.bridge.CallJSFunction("RCTDeviceEventEmitter", "emit",
                                  qx::dyn::Value::makeArray("ArrowUp", PlainKeyPayload(index % 2 == 0)));
    }
  }
  state.counters["emitted_per_key"] = benchmark::Counter(static_cast<double>(scene.bridge.calls - before) /
                                                         static_cast<double>(state.iterations() * kInputBenchKeys));
}

BENCHMARK(BM_KeysWithInputModuleListening)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeysWithPlainPayload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeysWithoutListener)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double listening = reporter.Cpu("BM_KeysWithInputModuleListening");
  const double plain = reporter.Cpu("BM_KeysWithPlainPayload");
  const double idle = reporter.Cpu("BM_KeysWithoutListener");
  std::printf("\n1,000 keys through the scene manager (median CPU time):\n");
  std::printf("  InputModule listening:              %10.1f us\n", listening);
  std::printf("  no listener, payload built plainly: %10.1f us\n", plain);
  std::printf("  no listener, nothing emitted:       %10.1f us\n", idle);
  if (plain > 0.0) std::printf("  ratio listening / plain payload: %.2f\n", listening / plain);
  if (idle > 0.0) std::printf("  ratio listening / routing alone: %.2f\n", listening / idle);
  return 0;
}

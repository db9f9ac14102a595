// 1,000 TrackpadMove gestures routed by the scene manager of a started application, with the
// "TrackpadModule" listening (each gesture becomes an event for JavaScript, handed to a bridge that
// drops it) against no module listening.
//
//   build/bench/qx_bench_trackpad_route --benchmark_repetitions=5

#include <benchmark/benchmark.h>

#include <memory>

#include "../react/QxReactBenchSupport.h"
#include "appcontext/QxAppContext.h"
#include "appmodules/TrackpadModule.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxInputEvent.h"

namespace {

constexpr int kTrackpadBenchGestures = 1000;

void RouteTrackpadMoves(benchmark::State& state, bool listening) {
  qxbench::NullSurface surface;
  auto app = std::make_unique<qxbench::HeadlessApp>();
  app->PrepareQuietly(surface);
  if (!app->Init()) {
    state.SkipWithError("the application did not start");
    return;
  }
  qxbench::SilentBridge bridge;
  auto module = std::make_unique<qx::react::TrackpadModule>();
  module->Initialize(&bridge);
  if (listening) module->CallMethod("addListener", qx::dyn::Value::makeArray("TrackpadMove"));
  CQXSceneManager* manager = app->GetSceneManager();
  CQXTrackpadEvent move(CQXEvent::TrackpadMove);
  for (auto _ : state) {
    for (int i = 0; i < kTrackpadBenchGestures; ++i) benchmark::DoNotOptimize(manager->HandleEvent(nullptr, &move));
  }
  state.SetItemsProcessed(state.iterations() * kTrackpadBenchGestures);
  module.reset();
  app.reset();
  CQXAppContext::Destroy();
}

void BM_TrackpadMovesWithTheModuleListening(benchmark::State& state) { RouteTrackpadMoves(state, true); }
BENCHMARK(BM_TrackpadMovesWithTheModuleListening)->Unit(benchmark::kMicrosecond);

void BM_TrackpadMovesWithNoneListening(benchmark::State& state) { RouteTrackpadMoves(state, false); }
BENCHMARK(BM_TrackpadMovesWithNoneListening)->Unit(benchmark::kMicrosecond);

}  // namespace

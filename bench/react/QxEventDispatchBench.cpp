// Delivering 1,000 queued touch moves in one bridge update through the event dispatcher (queue,
// superseding check by key, target check, JavaScript call with the event's arguments) against
// handing the same events' arguments to the bridge one by one, with no queue and no superseding
// check. The moves carry distinct timestamps, so none supersedes another and every one is
// delivered: the check costs its full count of the keys. A third run gives all moves one
// timestamp, so only the last is delivered.
//
// After the runs the program prints each median CPU time against the direct calls.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxReactBenchSupport.h"
#include "component/ReactComponent.h"
#include "component/events/EventDispatcherModule.h"
#include "component/events/TouchEvent.h"
#include "modules/core/IBridge.h"

namespace {

using qx::react::Event;
using qx::react::EventDispatcherModule;
using qx::react::TouchEvent;

constexpr int kMoves = 1000;

// Takes JavaScript calls and keeps nothing but their count.
class CountingBridge : public qxbench::SilentBridge {
 public:
  void CallJSFunction(const std::string&, const std::string&, qx::dyn::Value arguments) override {
    benchmark::DoNotOptimize(arguments);
    ++calls;
  }

  long calls = 0;
};

struct Target {
  Target() { node.Init(&bridge, 7, CQXString("RCTView")); }
  CountingBridge bridge;
  qx::react::ReactComponent node;
};

std::unique_ptr<Event> MakeMove(Target& target, int i, bool sameTimestamp) {
  return std::make_unique<TouchEvent>(TouchEvent::kTouchMove, &target.node, i % 1280, i % 720,
                                      sameTimestamp ? 1000u : 1000u + static_cast<uint64_t>(i));
}

void DispatchMoves(benchmark::State& state, bool sameTimestamp) {
  Target target;
  CountingBridge bridge;
  EventDispatcherModule dispatcher;
  dispatcher.Initialize(&bridge);
  for (auto _ : state) {
    for (int i = 0; i < kMoves; ++i) dispatcher.DispatchEvent(MakeMove(target, i, sameTimestamp));
    dispatcher.DispatchQueuedEvents();
  }
  state.counters["delivered"] = static_cast<double>(bridge.calls) / static_cast<double>(state.iterations());
}

void BM_DispatcherTouchMoves(benchmark::State& state) { DispatchMoves(state, false); }
void BM_DispatcherTouchMovesOneTimestamp(benchmark::State& state) { DispatchMoves(state, true); }

void BM_DirectTouchMoves(benchmark::State& state) {
  Target target;
  CountingBridge bridge;
  const std::string& prefix = EventDispatcherModule::GetEventNamePrefix();
  std::vector<std::unique_ptr<Event>> events;
  events.reserve(kMoves);
  for (auto _ : state) {
    for (int i = 0; i < kMoves; ++i) events.push_back(MakeMove(target, i, false));
    for (const auto& event : events) {
      bridge.CallJSFunction(event->GetModuleName(), event->GetMethodName(), event->GetArguments(prefix));
    }
    events.clear();
  }
  state.counters["delivered"] = static_cast<double>(bridge.calls) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_DispatcherTouchMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DispatcherTouchMovesOneTimestamp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectTouchMoves)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double direct = reporter.Cpu("BM_DirectTouchMoves");
  if (direct <= 0) return 0;
  std::printf("\nmedian CPU times of %d queued touch moves against direct calls (ratio = dispatcher / direct):\n",
              kMoves);
  for (const char* name : {"BM_DispatcherTouchMoves", "BM_DispatcherTouchMovesOneTimestamp"}) {
    const double dispatcher = reporter.Cpu(name);
    if (dispatcher <= 0) continue;
    std::printf("%-36s %9.1f us, direct %9.1f us, ratio %.3f\n", name, dispatcher, direct, dispatcher / direct);
  }
  return 0;
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "device/QxVSyncHandlerSleep.h"
#include "foundation/system/QxMonotonicTime.h"
#include "signal/time/QxTime.h"
#include "signal/time/QxTimer.h"

namespace {

constexpr int kTimerCount = 10000;
constexpr uint64_t kFrameStepUs = 16000;

// Intervals from one frame to about two seconds, spread so that some timers fire every pass.
uint64_t IntervalMs(int i) { return 1 + static_cast<uint64_t>(i * 7919 % 2000); }

// One clock pass with 10,000 running repeating timers on a fixed 16 ms step.
void BM_TimerUpdate(benchmark::State& state) {
  CQXTime clock([] { return uint64_t{0}; });
  QxSetFrameworkTime(&clock);
  clock.SetFixedTimeStep(kFrameStepUs);
  std::vector<std::unique_ptr<CQXTimer>> timers;
  for (int i = 0; i < kTimerCount; ++i) {
    timers.push_back(std::make_unique<CQXTimer>(i));
    timers.back()->SetSingleShot(false);
    timers.back()->Start(IntervalMs(i));
  }
  for (auto _ : state) {
    clock.Update();
  }
  state.SetItemsProcessed(state.iterations() * kTimerCount);
  timers.clear();
  QxSetFrameworkTime(nullptr);
}
BENCHMARK(BM_TimerUpdate);

// The floor: the same deadlines kept in a plain array and advanced by a plain loop.
void BM_PlainDeadlineLoop(benchmark::State& state) {
  struct Deadline {
    uint64_t interval;
    uint64_t elapsed;
  };
  std::vector<Deadline> deadlines;
  for (int i = 0; i < kTimerCount; ++i) deadlines.push_back({IntervalMs(i) * 1000, 0});
  uint64_t fired = 0;
  for (auto _ : state) {
    for (Deadline& deadline : deadlines) {
      deadline.elapsed += kFrameStepUs;
      if (deadline.elapsed >= deadline.interval) {
        deadline.elapsed %= deadline.interval;
        ++fired;
      }
    }
    benchmark::DoNotOptimize(fired);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTimerCount);
}
BENCHMARK(BM_PlainDeadlineLoop);

// 1,000 paced frames, each doing range(0) microseconds of work, on the real clock and nanosleep.
// Counters: the mean frame period and how far periods stray from the pacer's 16,667 µs.
void BM_FramePacerJitter(benchmark::State& state) {
  constexpr int kFrames = 1000;
  constexpr double kPeriodUs = 16667.0;
  const auto workUs = static_cast<uint64_t>(state.range(0));
  const auto pacer = CQXVSyncHandler::Create();
  std::vector<double> periods;
  periods.reserve(kFrames);
  for (auto _ : state) {
    periods.clear();
    uint64_t previous = QxGetMonotonicTimeUs();
    for (int frame = 0; frame < kFrames; ++frame) {
      pacer->MarkFrameStart();
      const uint64_t start = QxGetMonotonicTimeUs();
      while (QxGetMonotonicTimeUs() - start < workUs) {
      }
      pacer->WaitForFrameEnd();
      const uint64_t now = QxGetMonotonicTimeUs();
      periods.push_back(static_cast<double>(now - previous));
      previous = now;
    }
  }
  double sum = 0.0, deviation = 0.0, worst = 0.0;
  for (double period : periods) {
    sum += period;
    deviation += std::fabs(period - kPeriodUs);
    worst = std::max(worst, std::fabs(period - kPeriodUs));
  }
  std::sort(periods.begin(), periods.end());
  state.counters["mean_period_us"] = sum / kFrames;
  state.counters["period_ratio"] = sum / kFrames / kPeriodUs;
  state.counters["mean_abs_jitter_us"] = deviation / kFrames;
  state.counters["p99_period_us"] = periods[kFrames * 99 / 100];
  state.counters["max_abs_jitter_us"] = worst;
}
BENCHMARK(BM_FramePacerJitter)->Arg(0)->Arg(8000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

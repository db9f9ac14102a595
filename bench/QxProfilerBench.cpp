#include <benchmark/benchmark.h>

#include "profiler/QxProfiler.h"

namespace {

// Every benchmark runs batches of this many loop turns, so that the enabled case can start a new
// capture between batches, outside the timing, before its thread's buffer is full.
constexpr int kBatch = 1024;

// The floor: a loop turn that does nothing but keep its counter alive.
void BM_EmptyLoop(benchmark::State& state) {
  CQXProfiler::SetCaptureEnabled(false);
  for (auto _ : state) {
    for (int turn = 0; turn < kBatch; ++turn) {
      benchmark::DoNotOptimize(turn);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EmptyLoop);

// The same loop with a block around each turn while capture is off: must be within noise of the
// floor.
void BM_DisabledBlock(benchmark::State& state) {
  CQXProfiler::SetCaptureEnabled(false);
  for (auto _ : state) {
    for (int turn = 0; turn < kBatch; ++turn) {
      QX_PROFILER_BLOCK("Bench Block");
      benchmark::DoNotOptimize(turn);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_DisabledBlock);

// The same loop while capture is on: two clock reads and one append per block.
void BM_EnabledBlock(benchmark::State& state) {
  constexpr int64_t kBatchesPerCapture = kQxProfilerMaxRecordsPerThread / kBatch;
  int64_t batches = 0;
  CQXProfiler::SetCaptureEnabled(false);
  CQXProfiler::SetCaptureEnabled(true);
  for (auto _ : state) {
    if (++batches == kBatchesPerCapture) {
      state.PauseTiming();
      CQXProfiler::SetCaptureEnabled(false);
      CQXProfiler::SetCaptureEnabled(true);
      batches = 1;
      state.ResumeTiming();
    }
    for (int turn = 0; turn < kBatch; ++turn) {
      QX_PROFILER_BLOCK("Bench Block");
      benchmark::DoNotOptimize(turn);
    }
  }
  CQXProfiler::SetCaptureEnabled(false);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EnabledBlock);

}  // namespace

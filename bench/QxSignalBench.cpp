/*
 * Measures what a signal costs: emitting to 1, 4 or 16 member-function slots, and making and
 * breaking one connection. BM_StdFunctionLoop calls the same Sink method through std::function to
 * give emission a baseline. In both emission benchmarks the sinks are set up before timing and
 * every turn passes a new value to each of them, while the connection benchmarks pair each Connect
 * with its removal, so a turn leaves no extra connection behind.
 */
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "signal/signal/QxSignal.h"

namespace {

class Sink : public CQXSignalHandler {
 public:
  // Hiding the sum from the optimiser keeps the slot's work from being removed.
  void OnValue(int value) { benchmark::DoNotOptimize(m_total += value); }

 private:
  int m_total = 0;
};

// Emission of a Direct signal to member-function slots.
void BM_SignalEmitDirect(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  std::vector<std::unique_ptr<Sink>> sinks;
  CQXSignal<int> signal;
  for (size_t i = 0; i < count; ++i) {
    // Held by pointer so that a sink keeps its address when the vector grows.
    sinks.push_back(std::make_unique<Sink>());
    signal.Connect(*sinks.back(), &Sink::OnValue, CQXSignalBase::Direct);
  }
  int value = 0;
  for (auto _ : state) {
    signal.Emit(++value);
  }
  // Counts slot calls, not emissions: 1000 turns with 16 sinks are 16,000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_SignalEmitDirect)->Arg(1)->Arg(4)->Arg(16);

// The same calls made through std::function in a plain loop: the floor the signal is measured against.
void BM_StdFunctionLoop(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  std::vector<std::unique_ptr<Sink>> sinks;
  std::vector<std::function<void(const int&)>> slots;
  for (size_t i = 0; i < count; ++i) {
    sinks.push_back(std::make_unique<Sink>());
    Sink* sink = sinks.back().get();
    slots.emplace_back([sink](const int& value) { sink->OnValue(value); });
  }
  int value = 0;
  for (auto _ : state) {
    ++value;
    for (const auto& slot : slots) {
      slot(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_StdFunctionLoop)->Arg(1)->Arg(4)->Arg(16);

// Connecting and disconnecting one member-function slot on a signal that already has others.
void BM_SignalConnectDisconnect(benchmark::State& state) {
  CQXSignal<int> signal;
  std::vector<std::unique_ptr<Sink>> others;
  for (int i = 0; i < state.range(0); ++i) {
    others.push_back(std::make_unique<Sink>());
    signal.Connect(*others.back(), &Sink::OnValue, CQXSignalBase::Direct);
  }
  Sink sink;
  for (auto _ : state) {
    signal.Connect(sink, &Sink::OnValue, CQXSignalBase::Direct);
    signal.Disconnect(sink, &Sink::OnValue);
  }
}
BENCHMARK(BM_SignalConnectDisconnect)->Arg(0)->Arg(16);

// A callable connected and removed by id.
void BM_SignalConnectCallableDisconnectById(benchmark::State& state) {
  CQXSignal<int> signal;
  for (auto _ : state) {
    // No receiver is named here, so the returned id is what identifies the connection for removal.
    const CQXSignalConnectionId id = signal.Connect([](int value) { benchmark::DoNotOptimize(value); });
    signal.DisconnectConnection(id);
  }
}
BENCHMARK(BM_SignalConnectCallableDisconnectById);

}  // namespace

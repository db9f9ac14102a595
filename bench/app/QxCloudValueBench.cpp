// The cloud module's engine-to-JavaScript conversion: AnyToDynamic of a CQXAny holding a vector of
// 10,000 maps of three values, against building the same value in libs/dynamic directly. After the
// runs the program prints both medians and the ratio.
//
//   build/bench/qx_bench_cloud_value --benchmark_repetitions=5

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "appmodules/CloudModule.h"
#include "dynamic/QxDynValue.h"
#include "foundation/value/QxAny.h"

namespace {

constexpr int kCloudBenchElements = 10000;

CQXAny CloudBenchValue() {
  std::vector<CQXAny> elements;
  elements.reserve(kCloudBenchElements);
  for (int i = 0; i < kCloudBenchElements; ++i) {
    // Each element has one integer, one string and one floating-point value, under the same keys
    // that BM_BuildInDynamic inserts. The two must stay alike for the ratio to mean anything.
    elements.emplace_back(std::map<CQXString, CQXAny>{{CQXString("id"), CQXAny(i)},
                                                      {CQXString("name"), CQXAny(CQXString("item"))},
                                                      {CQXString("ratio"), CQXAny(i * 0.5)}});
  }
  return CQXAny(std::move(elements));
}

void BM_AnyToDynamic(benchmark::State& state) {
  // Built once outside the loop, so only the conversion is timed.
  const CQXAny value = CloudBenchValue();
  for (auto _ : state) benchmark::DoNotOptimize(AnyToDynamic(value));
  // An item is one map, not one of its three values.
  state.SetItemsProcessed(state.iterations() * kCloudBenchElements);
}
BENCHMARK(BM_AnyToDynamic)->Unit(benchmark::kMicrosecond);

void BM_BuildInDynamic(benchmark::State& state) {
  for (auto _ : state) {
    // Made and destroyed within the turn, as is the temporary that AnyToDynamic returns, so both
    // timings include freeing the result.
    qx::dyn::Value array = qx::dyn::Value::makeArray();
    for (int i = 0; i < kCloudBenchElements; ++i) {
      qx::dyn::Value object = qx::dyn::Value::makeObject();
      object.insert("id", static_cast<int64_t>(i));
      object.insert("name", "item");
      object.insert("ratio", i * 0.5);
      // object is not used after the move; the next turn makes a new one.
      array.append(std::move(object));
    }
    benchmark::DoNotOptimize(array);
  }
  state.SetItemsProcessed(state.iterations() * kCloudBenchElements);
}
BENCHMARK(BM_BuildInDynamic)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double converted = reporter.Cpu("BM_AnyToDynamic");
  const double built = reporter.Cpu("BM_BuildInDynamic");
  // A ratio needs both medians, and built is its divisor, so nothing is printed unless both are
  // above zero. The exit code is 0 either way.
  if (converted > 0 && built > 0) {
    std::printf("\n%d elements (median CPU time): AnyToDynamic %.0f us, built in libs/dynamic %.0f us, ratio %.2f\n",
                kCloudBenchElements, converted, built, converted / built);
  }
  return 0;
}

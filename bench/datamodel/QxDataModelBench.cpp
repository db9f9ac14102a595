// 10,000 rows appended to a data model's root, each followed by reading the new cell's index and
// value back through the model, against the same values appended to and read from a
// std::vector<CQXAny>: what the model's tree of items, its signals and its indexes cost over a
// plain list. Prints the medians and the ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "../QxBenchMedians.h"
#include "datamodel/QxAbstractDataModel.h"
#include "datamodel/QxDataModelItem.h"

namespace {

constexpr int kRows = 10000;

void BM_DataModelAppendRowWithItem(benchmark::State& state) {
  for (auto _ : state) {
    CQXAbstractDataModel model(0, 1);
    CQXDataModelItem* root = model.GetRootItem();
    int64_t total = 0;
    for (int row = 0; row < kRows; ++row) {
      auto* item = new CQXDataModelItem();
      item->SetData(CQXAny(row));
      root->AppendRowWithItem(item);
      const CQXDataModelIndex index = model.GetIndex(row, 0, CQXDataModelIndex());
      total += index.GetRow() + *model.GetItemData(index).Get<int>();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DataModelAppendRowWithItem)->Unit(benchmark::kMicrosecond);

void BM_VectorOfAnyAppend(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<CQXAny> rows;
    int64_t total = 0;
    for (int row = 0; row < kRows; ++row) {
      rows.emplace_back(row);
      const auto index = static_cast<int64_t>(rows.size() - 1);
      total += index + *rows[static_cast<size_t>(index)].Get<int>();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_VectorOfAnyAppend)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double model = reporter.Real("BM_DataModelAppendRowWithItem");
  const double vector = reporter.Real("BM_VectorOfAnyAppend");
  std::printf("10,000 appends with index and value read back: model %.1f us, std::vector<CQXAny> %.1f us", model,
              vector);
  if (vector > 0.0) std::printf(", ratio %.1f", model / vector);
  std::printf("\n");
  return 0;
}

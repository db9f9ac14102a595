// Full and incremental layout of generated trees of 100, 1,000 and 10,000 nodes: rows of columns
// of measured text-like leaves, the shape of a TV screen of rails. The "measures" counter shows
// how many measure callbacks a pass makes, so that the incremental pass proves the cache.

#include "flexbox/QxFlexNode.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct Leaf {
  float natural;
  float lineHeight;
};

long g_measures = 0;

CQXFlexSize MeasureText(CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode, float, EQXFlexMeasureMode) {
  ++g_measures;
  const auto* leaf = static_cast<const Leaf*>(node->GetContext());
  float available = widthMode == EQXFlexMeasureMode::Undefined ? leaf->natural : width;
  float lines = leaf->natural <= available ? 1.0f : std::ceil(leaf->natural / std::fmax(available, 1.0f));
  float w = widthMode == EQXFlexMeasureMode::Exactly ? width : std::fmin(leaf->natural, available);
  return {w, lines * leaf->lineHeight};
}

struct Tree {
  std::vector<std::unique_ptr<CQXFlexNode>> nodes;
  std::vector<std::unique_ptr<Leaf>> leaves;
  CQXFlexNode* root = nullptr;

  CQXFlexNode* Make() {
    nodes.push_back(std::make_unique<CQXFlexNode>());
    return nodes.back().get();
  }

  explicit Tree(int count) {
    root = Make();
    root->SetPadding(EQXFlexEdge::All, 20);
    int made = 1;
    unsigned seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    while (made < count) {
      CQXFlexNode* rail = Make();
      rail->SetFlexDirection(EQXFlexDirection::Row);
      rail->SetFlexWrap(EQXFlexWrap::Wrap);
      rail->SetMargin(EQXFlexEdge::Bottom, 10);
      root->AppendChild(rail);
      ++made;
      for (int i = 0; i < 24 && made + 2 <= count; ++i) {
        CQXFlexNode* tile = Make();
        tile->SetWidth(static_cast<float>(120 + next() % 80));
        tile->SetPadding(EQXFlexEdge::All, 6);
        tile->SetMargin(EQXFlexEdge::Right, 8);
        CQXFlexNode* label = Make();
        leaves.push_back(std::make_unique<Leaf>(Leaf{static_cast<float>(40 + next() % 300), 18}));
        label->SetContext(leaves.back().get());
        label->SetMeasureFunc(&MeasureText);
        tile->AppendChild(label);
        rail->AppendChild(tile);
        made += 2;
      }
    }
  }
};

void BM_FullLayout(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  long measures = 0;
  for (auto _ : state) {
    // A fresh offer each time, so that nothing is served from the cache.
    state.PauseTiming();
    for (auto& node : tree.nodes) node->MarkDirty();
    g_measures = 0;
    state.ResumeTiming();
    tree.root->CalculateLayout(1920, QxFlexUndefined);
    measures = g_measures;
  }
  state.counters["nodes"] = static_cast<double>(tree.nodes.size());
  state.counters["measures"] = static_cast<double>(measures);
}

void BM_IncrementalLayout(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  tree.root->CalculateLayout(1920, QxFlexUndefined);
  Leaf* changed = tree.leaves[tree.leaves.size() / 2].get();
  CQXFlexNode* changedNode = nullptr;
  for (auto& node : tree.nodes) {
    if (node->GetContext() == changed) changedNode = node.get();
  }
  long measures = 0;
  for (auto _ : state) {
    changed->natural = changed->natural == 100 ? 250 : 100;
    changedNode->MarkDirty();
    g_measures = 0;
    tree.root->CalculateLayout(1920, QxFlexUndefined);
    measures = g_measures;
  }
  state.counters["nodes"] = static_cast<double>(tree.nodes.size());
  state.counters["measures"] = static_cast<double>(measures);
}

BENCHMARK(BM_FullLayout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IncrementalLayout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

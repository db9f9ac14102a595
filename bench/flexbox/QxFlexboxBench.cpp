// Full layout and relayouts of generated trees of 100, 1,000 and 10,000 nodes: rows of columns of
// measured text-like leaves, the shape of a TV screen of rails. The "measures" counter is the
// number of measure callbacks per pass, so that a relayout proves the cache. Three relayouts:
// one leaf's text changes; the first rail's height is set and taken off again (a container whose
// items are laid out anew at sizes they had before); the root's width changes back and forth
// (every rail wraps anew, at widths it had before).
//
// After its own runs the program times yoga under node on the same trees and changes
// (tests/tools/flexbox/bench-yoga.mjs, yoga 3 with every erratum, as the library is configured)
// and prints the median CPU time of each pass against yoga's, with the measure callbacks of each.

#include "flexbox/QxFlexNode.h"

#include "../QxBenchMedians.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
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

  CQXFlexNode* NodeOf(const Leaf* leaf) const {
    for (const auto& node : nodes) {
      if (node->GetContext() == leaf) return node.get();
    }
    return nullptr;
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

// Times the relayout after each change; counts the measure callbacks per relayout.
template <class Change>
void Relayout(benchmark::State& state, Change change) {
  Tree tree(static_cast<int>(state.range(0)));
  tree.root->CalculateLayout(1920, QxFlexUndefined);
  long measures = 0;
  long passes = 0;
  for (auto _ : state) {
    change(tree, passes % 2 == 0);
    g_measures = 0;
    tree.root->CalculateLayout(1920, QxFlexUndefined);
    measures += g_measures;
    ++passes;
  }
  state.counters["nodes"] = static_cast<double>(tree.nodes.size());
  state.counters["measures"] = static_cast<double>(measures) / static_cast<double>(passes);
}

void BM_IncrementalLayout(benchmark::State& state) {
  Relayout(state, [](Tree& tree, bool) {
    Leaf* changed = tree.leaves[tree.leaves.size() / 2].get();
    changed->natural = changed->natural == 100 ? 250 : 100;
    tree.NodeOf(changed)->MarkDirty();
  });
}

void BM_RelayoutRailResized(benchmark::State& state) {
  Relayout(state, [](Tree& tree, bool set) {
    CQXFlexNode* rail = tree.root->GetChild(0);
    if (set)
      rail->SetHeight(300);
    else
      rail->SetHeightAuto();
  });
}

void BM_RelayoutRootResized(benchmark::State& state) {
  Relayout(state, [](Tree& tree, bool narrow) { tree.root->SetWidth(narrow ? 1600 : 1920); });
}

BENCHMARK(BM_FullLayout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IncrementalLayout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayoutRailResized)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayoutRootResized)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

struct YogaRun {
  double microseconds;
  double measures;
};

// Runs the yoga benchmark script and reads its "NAME/NODES MICROSECONDS MEASURES" lines; empty
// when node cannot run it.
std::map<std::string, YogaRun> RunYoga() {
  std::map<std::string, YogaRun> runs;
  const std::string command = std::string("node ") + QX_SOURCE_DIR "/tests/tools/flexbox/bench-yoga.mjs --table";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return runs;
  char name[128];
  YogaRun run{};
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (std::sscanf(line, "%127s %lf %lf", name, &run.microseconds, &run.measures) == 3) runs[name] = run;
  }
  pclose(pipe);
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const std::map<std::string, YogaRun> yoga = RunYoga();
  if (yoga.empty()) {
    std::printf("\nyoga under node did not run (node missing?): no comparison\n");
    return 0;
  }
  // CPU time on both sides: a machine busy with other work delays either without it costing them.
  std::printf("\nmedian CPU times against yoga 3 under node (ratio = library / yoga; measure callbacks per pass):\n");
  for (const auto& [name, median] : reporter.medians) {
    const auto found = yoga.find(name);
    if (found == yoga.end()) continue;
    std::printf("%-30s library %9.1f us, yoga %9.1f us, ratio %.3f; measures %.0f against %.0f\n", name.c_str(),
                median.cpu, found->second.microseconds, median.cpu / found->second.microseconds,
                median.counters.count("measures") ? median.counters.at("measures") : -1.0, found->second.measures);
  }
  return 0;
}

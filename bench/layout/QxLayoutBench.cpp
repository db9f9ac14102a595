// The engine's layouts against the flexbox library on equivalent trees, a full relayout per
// iteration: a column of 1,000 and of 10,000 fixed-size children, a wrapping row of 1,000 children
// of which every fourth fills its line's free length, a grid of 100 items (no flexbox counterpart),
// and six nested levels of three children that fill their parent, rows and columns in turn. And
// grids whose arrangement search cannot be satisfied, or only after growing its table many times,
// against 4 ms, the most one layout pass may spend on a grid: a child 10,000,000 cells tall in 3
// columns beside 100 ordinary children, and 101 children of 30 × 30 cells with neither rows nor
// columns set, and a child a million cells tall in a thousand columns, which no table holds. The
// engine's trees are scene views with their layouts over plain nodes, laid out as the scene
// manager's pass does (every node marked, measured under the root's constraints, arranged); the
// flexbox leaves measure through a measure function. Both count measures. Prints µs per child and
// measures per child for each, and the ratio engine / flexbox, from the medians of one run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "flexbox/QxFlexNode.h"
#include "layout/QxGridLayout.h"
#include "layout/QxLayoutTypes.h"
#include "layout/QxLinearLayout.h"
#include "renderer/QxRenderSystem.h"
#include "scene/node/QxSceneNode.h"
#include "scene/transform/QxTransformSystem.h"
#include "view/QxSceneView.h"

namespace {

long g_measures = 0;

class CountingLeaf final : public CQXSceneNode {
 public:
  void Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) override {
    ++g_measures;
    CQXSceneNode::Measure(x, y, z);
  }
};

class CountingView final : public CQXSceneView {
 public:
  void Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) override {
    ++g_measures;
    CQXSceneView::Measure(x, y, z);
  }
};

using Words = std::vector<std::pair<const char*, const char*>>;

// An engine tree: scene views with layouts and plain leaves, in one transform system.
struct EngineTree {
  std::unique_ptr<CQXTransformSystem> system;
  std::unique_ptr<CountingView> root;
  long children = 0;

  EngineTree() { system = std::make_unique<CQXTransformSystem>(&system); }

  template <class Node>
  std::unique_ptr<Node> Make(const Words& words, const glm::vec3& size) {
    auto node = std::make_unique<Node>();
    node->SetTransformSystem(&system);
    node->SetSize(size, false);
    for (const auto& [key, value] : words) node->SetProperty(key, value);
    return node;
  }
  CountingView* View(CQXSceneNode* parent, std::unique_ptr<IQXLayout> layout, const Words& words,
                     const glm::vec3& size = glm::vec3(0.0f, 0.0f, 1.0f)) {
    std::unique_ptr<CountingView> view = Make<CountingView>(words, size);
    view->SetLayout(std::move(layout));
    if (auto* configurable = dynamic_cast<CQXLayout*>(view->GetLayout())) configurable->ConfigureFromAttachedNode();
    CountingView* raw = view.get();
    if (parent == nullptr) {
      root = std::move(view);
    } else {
      parent->AddChild(std::move(view));
      ++children;
    }
    return raw;
  }
  void Leaf(CQXSceneNode* parent, const Words& words, const glm::vec3& size) {
    parent->AddChild(Make<CountingLeaf>(words, size));
    ++children;
  }

  static void Mark(CQXSceneNode& node) {
    node.InvalidateLayout(CQXSceneNode::LayoutMeasure);
    for (size_t i = 0; i < node.GetChildCount(); ++i) Mark(*node.GetChild(static_cast<int32_t>(i)));
  }
  void Pass(float width, float height) {
    Mark(*root);
    root->BeginLayoutPass();
    root->Measure({CQXMeasureSpec::Exactly, width},
                  {height > 0.0f ? CQXMeasureSpec::Exactly : CQXMeasureSpec::Unspecified, height},
                  {CQXMeasureSpec::Unspecified, 0.0f});
    root->Arrange();
  }
};

CQXFlexSize MeasureLeaf(CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode, float height,
                        EQXFlexMeasureMode heightMode) {
  ++g_measures;
  const auto* natural = static_cast<const CQXFlexSize*>(node->GetContext());
  return {widthMode == EQXFlexMeasureMode::Exactly ? width : natural->width,
          heightMode == EQXFlexMeasureMode::Exactly ? height : natural->height};
}

struct FlexTree {
  std::vector<std::unique_ptr<CQXFlexNode>> nodes;
  CQXFlexSize fixed{100.0f, 40.0f};
  CQXFlexSize none{0.0f, 0.0f};

  CQXFlexNode* Node(CQXFlexNode* parent) {
    nodes.push_back(std::make_unique<CQXFlexNode>());
    if (parent != nullptr) parent->AppendChild(nodes.back().get());
    return nodes.back().get();
  }
  CQXFlexNode* Leaf(CQXFlexNode* parent, CQXFlexSize* natural) {
    CQXFlexNode* leaf = Node(parent);
    leaf->SetContext(natural);
    leaf->SetMeasureFunc(&MeasureLeaf);
    return leaf;
  }
  long Children() const { return static_cast<long>(nodes.size()) - 1; }
  void Pass(float width, float height) {
    for (auto& node : nodes) node->MarkDirty();
    nodes.front()->CalculateLayout(width, height > 0.0f ? height : QxFlexUndefined);
  }
};

const glm::vec3 kFixed(100.0f, 40.0f, 1.0f);

// ---- The trees ----

void EngineColumn(EngineTree& tree, int count) {
  CountingView* root = tree.View(nullptr, std::make_unique<CQXColumnLayout>(), {{"reverse-order", "false"}});
  for (int i = 0; i < count; ++i) tree.Leaf(root, {}, kFixed);
}

void FlexColumn(FlexTree& tree, int count) {
  CQXFlexNode* root = tree.Node(nullptr);
  for (int i = 0; i < count; ++i) tree.Leaf(root, &tree.fixed);
}

void EngineWrappingRow(EngineTree& tree, int count) {
  CountingView* root = tree.View(nullptr, std::make_unique<CQXRowLayout>(),
                                 {{"overflow", "wrap"}, {"reverse-order", "false"}, {"spacing", "0"}});
  for (int i = 0; i < count; ++i) tree.Leaf(root, i % 4 == 3 ? Words{{"width", "fill"}} : Words{}, kFixed);
}

void FlexWrappingRow(FlexTree& tree, int count) {
  CQXFlexNode* root = tree.Node(nullptr);
  root->SetFlexDirection(EQXFlexDirection::Row);
  root->SetFlexWrap(EQXFlexWrap::Wrap);
  for (int i = 0; i < count; ++i) {
    CQXFlexNode* leaf = tree.Leaf(root, &tree.fixed);
    if (i % 4 == 3) leaf->SetFlexGrow(1.0f);
  }
}

void EngineGrid(EngineTree& tree, int count) {
  CountingView* root =
      tree.View(nullptr, std::make_unique<CQXGridLayout>(), {{"columns", "10"}, {"reverse-order", "false"}});
  for (int i = 0; i < count; ++i) tree.Leaf(root, {}, kFixed);
}

void EngineGridTooTall(EngineTree& tree, int count) {
  CountingView* root =
      tree.View(nullptr, std::make_unique<CQXGridLayout>(), {{"columns", "3"}, {"reverse-order", "false"}});
  tree.Leaf(root, {{"cell-height", "10000000"}}, kFixed);
  for (int i = 0; i < count; ++i) tree.Leaf(root, {}, kFixed);
}

void EngineGridLargeSpans(EngineTree& tree, int count) {
  CountingView* root = tree.View(nullptr, std::make_unique<CQXGridLayout>(), {{"reverse-order", "false"}});
  for (int i = 0; i < count; ++i) tree.Leaf(root, {{"cell-width", "30"}, {"cell-height", "30"}}, kFixed);
}

// A child a million cells tall in a thousand columns: no table of the size limit holds it.
void EngineGridUnattainable(EngineTree& tree, int count) {
  CountingView* root =
      tree.View(nullptr, std::make_unique<CQXGridLayout>(), {{"columns", "1000"}, {"reverse-order", "false"}});
  tree.Leaf(root, {{"cell-height", "1000000"}}, kFixed);
  for (int i = 0; i < count; ++i) tree.Leaf(root, {}, kFixed);
}

void EngineNested(EngineTree& tree, CountingView* parent, int level) {
  const Words fill{{"width", "fill"}, {"height", "fill"}, {"reverse-order", "false"}};
  for (int i = 0; i < 3; ++i) {
    if (level == 6) {
      tree.Leaf(parent, {{"width", "fill"}, {"height", "fill"}}, kFixed);
      continue;
    }
    std::unique_ptr<IQXLayout> layout;
    if (level % 2 == 0)
      layout = std::make_unique<CQXRowLayout>();
    else
      layout = std::make_unique<CQXColumnLayout>();
    EngineNested(tree, tree.View(parent, std::move(layout), fill, kFixed), level + 1);
  }
}

void EngineNested(EngineTree& tree, int) {
  EngineNested(tree, tree.View(nullptr, std::make_unique<CQXRowLayout>(), {{"reverse-order", "false"}}), 1);
}

void FlexNested(FlexTree& tree, CQXFlexNode* parent, int level) {
  for (int i = 0; i < 3; ++i) {
    if (level == 6) {
      tree.Leaf(parent, &tree.none)->SetFlexGrow(1.0f);
      continue;
    }
    CQXFlexNode* node = tree.Node(parent);
    node->SetFlexGrow(1.0f);
    node->SetFlexDirection(level % 2 == 0 ? EQXFlexDirection::Row : EQXFlexDirection::Column);
    FlexNested(tree, node, level + 1);
  }
}

void FlexNested(FlexTree& tree, int) {
  CQXFlexNode* root = tree.Node(nullptr);
  root->SetFlexDirection(EQXFlexDirection::Row);
  FlexNested(tree, root, 1);
}

// ---- The benchmarks ----

template <void (*Build)(EngineTree&, int)>
void BM_Engine(benchmark::State& state, int count, float width, float height) {
  EngineTree tree;
  Build(tree, count);
  long measures = 0;
  for (auto _ : state) {
    g_measures = 0;
    tree.Pass(width, height);
    measures = g_measures;
  }
  state.counters["children"] = static_cast<double>(tree.children);
  state.counters["measures_per_child"] = static_cast<double>(measures) / static_cast<double>(tree.children);
}

template <void (*Build)(FlexTree&, int)>
void BM_Flex(benchmark::State& state, int count, float width, float height) {
  FlexTree tree;
  Build(tree, count);
  long measures = 0;
  for (auto _ : state) {
    g_measures = 0;
    tree.Pass(width, height);
    measures = g_measures;
  }
  state.counters["children"] = static_cast<double>(tree.Children());
  state.counters["measures_per_child"] = static_cast<double>(measures) / static_cast<double>(tree.Children());
}

}  // namespace

int main(int argc, char** argv) {
  CQXRenderSystem::SetNullRenderer(true);
  CQXRenderSystem::GetInstance();
  QxRegisterLayoutTypes();

  struct Pair {
    const char* name;
    long children;
  };
  std::vector<Pair> pairs;
  const auto both = [&pairs](const char* name, auto engine, auto flex, long children) {
    benchmark::RegisterBenchmark((std::string("Engine/") + name).c_str(), engine)->Unit(benchmark::kMicrosecond);
    if (flex != nullptr)
      benchmark::RegisterBenchmark((std::string("Flexbox/") + name).c_str(), flex)->Unit(benchmark::kMicrosecond);
    pairs.push_back({name, children});
  };
  using Fn = void (*)(benchmark::State&);
  both("Column1000", Fn([](benchmark::State& s) { BM_Engine<EngineColumn>(s, 1000, 1920.0f, 0.0f); }),
       Fn([](benchmark::State& s) { BM_Flex<FlexColumn>(s, 1000, 1920.0f, 0.0f); }), 1000);
  both("Column10000", Fn([](benchmark::State& s) { BM_Engine<EngineColumn>(s, 10000, 1920.0f, 0.0f); }),
       Fn([](benchmark::State& s) { BM_Flex<FlexColumn>(s, 10000, 1920.0f, 0.0f); }), 10000);
  both("WrappingRowFill1000", Fn([](benchmark::State& s) { BM_Engine<EngineWrappingRow>(s, 1000, 1920.0f, 0.0f); }),
       Fn([](benchmark::State& s) { BM_Flex<FlexWrappingRow>(s, 1000, 1920.0f, 0.0f); }), 1000);
  both("Grid100", Fn([](benchmark::State& s) { BM_Engine<EngineGrid>(s, 100, 1920.0f, 1080.0f); }), Fn(nullptr), 100);
  both("GridTooTall", Fn([](benchmark::State& s) { BM_Engine<EngineGridTooTall>(s, 100, 1920.0f, 1080.0f); }),
       Fn(nullptr), 101);
  both("GridLargeSpans", Fn([](benchmark::State& s) { BM_Engine<EngineGridLargeSpans>(s, 101, 1920.0f, 1080.0f); }),
       Fn(nullptr), 101);
  both("GridUnattainable", Fn([](benchmark::State& s) { BM_Engine<EngineGridUnattainable>(s, 100, 1920.0f, 1080.0f); }),
       Fn(nullptr), 101);
  both("NestedFill6", Fn([](benchmark::State& s) { BM_Engine<EngineNested>(s, 0, 1920.0f, 1080.0f); }),
       Fn([](benchmark::State& s) { BM_Flex<FlexNested>(s, 0, 1920.0f, 1080.0f); }), 1092);

  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  std::printf("\nmedians, CPU time per child (µs), engine against flexbox:\n");
  for (const Pair& pair : pairs) {
    const auto engine = reporter.medians.find(std::string("Engine/") + pair.name);
    if (engine == reporter.medians.end()) continue;
    const qxbench::Median& e = engine->second;
    const auto flex = reporter.medians.find(std::string("Flexbox/") + pair.name);
    const double perChild = e.cpu / static_cast<double>(pair.children);
    if (flex == reporter.medians.end()) {
      std::printf("  %-20s engine %.3f µs\n", pair.name, perChild);
      continue;
    }
    const double flexPerChild = flex->second.cpu / static_cast<double>(pair.children);
    std::printf("  %-20s engine %.3f µs, flexbox %.3f µs, ratio %.2f\n", pair.name, perChild, flexPerChild,
                perChild / flexPerChild);
  }
  std::printf("\nmedians, one pass against the 4 ms a grid may take of a layout pass:\n");
  for (const char* name : {"GridTooTall", "GridLargeSpans", "GridUnattainable"}) {
    const auto engine = reporter.medians.find(std::string("Engine/") + name);
    if (engine == reporter.medians.end()) continue;
    std::printf("  %-20s %.0f µs, %.2f of 4 ms\n", name, engine->second.cpu, engine->second.cpu / 4000.0);
  }
  CQXRenderSystem::DestroyInstance();
  return 0;
}

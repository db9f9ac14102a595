// Calculating and applying the layout of shadow subtrees of 1,000 and 10,000 nodes through the
// flexbox wrapper (YogaNode: measure functions, the pass, then LayoutApplied and
// SubtreeLayoutApplied to one connected controller per node) against libs/flexbox alone on the
// same trees (a measure callback on the node's context, the pass, and nothing to apply). Trees are
// rows of tiles with measured labels, as in bench/flexbox. Two passes: a full layout (every node
// dirty) and a relayout after one label's text changed; "applied" counts the controllers that
// heard of a new layout in a pass.
//
// The full layout is also timed with the caches holding other memory before each pass ("cold",
// bench/QxBenchCaches.h), as a pass in the running program finds them: back to back, the smaller
// tree stays cached and the larger does not.
//
// After the runs the program prints each median CPU time against the library's alone, and the
// growth from 1,000 to 10,000 nodes (10 is linear).

#include "component/YogaNode.h"
#include "signal/signal/QxSignalHandler.h"

#include "../QxBenchCaches.h"
#include "../QxBenchMedians.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qx::react::YogaNode;

struct Leaf {
  float natural;
  float lineHeight;
};

long g_measures = 0;

CQXFlexSize MeasureLeaf(const Leaf& leaf, float width, EQXFlexMeasureMode widthMode) {
  ++g_measures;
  float available = widthMode == EQXFlexMeasureMode::Undefined ? leaf.natural : width;
  float lines = leaf.natural <= available ? 1.0f : std::ceil(leaf.natural / std::fmax(available, 1.0f));
  float w = widthMode == EQXFlexMeasureMode::Exactly ? width : std::fmin(leaf.natural, available);
  return {w, lines * leaf.lineHeight};
}

CQXFlexSize MeasureContextLeaf(CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode, float,
                               EQXFlexMeasureMode) {
  return MeasureLeaf(*static_cast<const Leaf*>(node->GetContext()), width, widthMode);
}

enum class Kind { Root, Rail, Tile, Label };

// One node of the generated shape: its parent (an index into the shape), its kind, a tile's width
// or a label's text.
struct Shape {
  int parent;
  Kind kind;
  float width = 0;
  Leaf leaf{};
};

std::vector<Shape> MakeShape(int count) {
  std::vector<Shape> shape{{-1, Kind::Root}};
  unsigned seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  while (static_cast<int>(shape.size()) < count) {
    int rail = static_cast<int>(shape.size());
    shape.push_back({0, Kind::Rail});
    for (int i = 0; i < 24 && static_cast<int>(shape.size()) + 2 <= count; ++i) {
      int tile = static_cast<int>(shape.size());
      shape.push_back({rail, Kind::Tile, static_cast<float>(120 + next() % 80)});
      shape.push_back({tile, Kind::Label, 0, Leaf{static_cast<float>(40 + next() % 300), 18}});
    }
  }
  return shape;
}

void ApplyStyle(CQXFlexNode& node, const Shape& shape) {
  switch (shape.kind) {
    case Kind::Root:
      node.SetPadding(EQXFlexEdge::All, 20);
      break;
    case Kind::Rail:
      node.SetFlexDirection(EQXFlexDirection::Row);
      node.SetFlexWrap(EQXFlexWrap::Wrap);
      node.SetMargin(EQXFlexEdge::Bottom, 10);
      break;
    case Kind::Tile:
      node.SetWidth(shape.width);
      node.SetPadding(EQXFlexEdge::All, 6);
      node.SetMargin(EQXFlexEdge::Right, 8);
      break;
    case Kind::Label:
      break;
  }
}

// The engine alone.
struct FlexTree {
  std::vector<Shape> shape;
  std::vector<std::unique_ptr<CQXFlexNode>> nodes;

  explicit FlexTree(int count) : shape(MakeShape(count)) {
    for (Shape& s : shape) {
      nodes.push_back(std::make_unique<CQXFlexNode>());
      CQXFlexNode& node = *nodes.back();
      ApplyStyle(node, s);
      if (s.kind == Kind::Label) {
        node.SetContext(&s.leaf);
        node.SetMeasureFunc(&MeasureContextLeaf);
      }
      if (s.parent >= 0) nodes[s.parent]->AppendChild(&node);
    }
  }
  CQXFlexNode& Root() { return *nodes.front(); }
  void MarkAllDirty() {
    for (auto& node : nodes) node->MarkDirty();
  }
  void Calculate() { Root().CalculateLayout(1920, QxFlexUndefined); }
};

long g_applied = 0;

// What a shadow node's controller does with a new layout: reads its frame.
class BenchController : public CQXSignalHandler {
 public:
  explicit BenchController(YogaNode& node) : m_node(node) {
    node.LayoutApplied.Connect(*this, &BenchController::OnLayoutApplied);
  }
  void OnLayoutApplied() {
    rect = m_node.GetLayoutRect();
    ++g_applied;
  }

  glm::ivec4 rect{};

 private:
  YogaNode& m_node;
};

// The same tree of wrappers, each followed by a controller.
struct ShadowTree {
  std::vector<Shape> shape;
  std::vector<std::unique_ptr<YogaNode>> nodes;
  std::vector<std::unique_ptr<BenchController>> controllers;

  explicit ShadowTree(int count) : shape(MakeShape(count)) {
    for (const Shape& s : shape) {
      nodes.push_back(std::make_unique<YogaNode>());
      YogaNode& node = *nodes.back();
      ApplyStyle(*node.GetYGNode(), s);
      if (s.kind == Kind::Label) {
        const Leaf* leaf = &s.leaf;
        node.SetMeasureFunction([leaf](CQXFlexNode*, float width, EQXFlexMeasureMode widthMode, float,
                                       EQXFlexMeasureMode) { return MeasureLeaf(*leaf, width, widthMode); });
      }
      if (s.parent >= 0) nodes[s.parent]->AppendChild(&node);
      controllers.push_back(std::make_unique<BenchController>(node));
    }
  }
  ~ShadowTree() {
    controllers.clear();
    // Children before their parents, each out of its parent first, as shadow views take them down.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      if (YogaNode* parent = (*it)->GetParent()) parent->RemoveChild(it->get());
    }
  }
  YogaNode& Root() { return *nodes.front(); }
  void MarkAllDirty() {
    for (auto& node : nodes) node->GetYGNode()->MarkDirty();
  }
  void Calculate() { Root().CalculateLayout({1920, QxFlexUndefined}); }
};

// A label's text changes between two lengths.
template <class Tree>
void ChangeOneLabel(Tree& tree, bool longer) {
  size_t index = tree.shape.size() / 2;
  while (tree.shape[index].kind != Kind::Label) ++index;
  tree.shape[index].leaf.natural = longer ? 250 : 100;
  tree.nodes[index]->MarkDirty();
}

template <class Tree>
void FullLayout(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  long passes = 0;
  g_applied = 0;
  g_measures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tree.MarkAllDirty();
    if (state.range(1) == qxbench::Cold) qxbench::EvictCaches();
    state.ResumeTiming();
    tree.Calculate();
    ++passes;
  }
  state.counters["nodes"] = static_cast<double>(tree.nodes.size());
  state.counters["applied"] = static_cast<double>(g_applied) / static_cast<double>(passes);
  state.counters["measures"] = static_cast<double>(g_measures) / static_cast<double>(passes);
}

template <class Tree>
void OneLabelChanged(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  tree.Calculate();
  bool longer = true;
  long passes = 0;
  g_applied = 0;
  g_measures = 0;
  for (auto _ : state) {
    ChangeOneLabel(tree, longer);
    longer = !longer;
    tree.Calculate();
    ++passes;
  }
  state.counters["nodes"] = static_cast<double>(tree.nodes.size());
  state.counters["applied"] = static_cast<double>(g_applied) / static_cast<double>(passes);
  state.counters["measures"] = static_cast<double>(g_measures) / static_cast<double>(passes);
}

void BM_FlexboxFullLayout(benchmark::State& state) { FullLayout<FlexTree>(state); }
void BM_ShadowFullLayout(benchmark::State& state) { FullLayout<ShadowTree>(state); }
void BM_FlexboxOneLabelChanged(benchmark::State& state) { OneLabelChanged<FlexTree>(state); }
void BM_ShadowOneLabelChanged(benchmark::State& state) { OneLabelChanged<ShadowTree>(state); }

BENCHMARK(BM_FlexboxFullLayout)
    ->ArgsProduct({{1000, 10000}, {qxbench::Warm, qxbench::Cold}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowFullLayout)
    ->ArgsProduct({{1000, 10000}, {qxbench::Warm, qxbench::Cold}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlexboxOneLabelChanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowOneLabelChanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  std::printf("\nmedian CPU times through the wrapper against libs/flexbox alone (ratio = wrapper / library):\n");
  // A pass timed in both cache states is reported for one of them; one timed warm alone, without.
  const auto report = [&](const std::string& pass, std::optional<qxbench::CacheState> state) {
    double smallWrapper = 0.0;
    double smallLibrary = 0.0;
    for (const char* nodes : {"1000", "10000"}) {
      const std::string size = pass + "/" + nodes;
      const std::string name = state ? size + "/" + std::to_string(*state) : size;
      const double library = reporter.Cpu("BM_Flexbox" + name);
      const double wrapper = reporter.Cpu("BM_Shadow" + name);
      if (library <= 0 || wrapper <= 0) continue;
      const std::string label = state ? size + " " + qxbench::CacheStateName(*state) : size;
      std::printf("%-26s wrapper %9.1f us, library %9.1f us, ratio %.3f", label.c_str(), wrapper, library,
                  wrapper / library);
      if (smallWrapper > 0) {
        std::printf("; 10,000 against 1,000 nodes: wrapper %.1f, library %.1f", wrapper / smallWrapper,
                    library / smallLibrary);
      }
      std::printf("\n");
      smallWrapper = wrapper;
      smallLibrary = library;
    }
  };
  report("FullLayout", qxbench::Warm);
  report("FullLayout", qxbench::Cold);
  report("OneLabelChanged", std::nullopt);
  return 0;
}

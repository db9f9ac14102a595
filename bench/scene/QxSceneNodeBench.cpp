// A frame of a scene-node tree of 1k, 10k and 100k nodes: the update and the draw-list build when
// nothing changed (the update must not grow with the tree, nor with a list of that many children),
// and the update after one node moved or changed parent, against recomputing the same tree's
// matrices recursively with plain GLM.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "../QxBenchMedians.h"
#include "renderer/QxDrawList.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "scene/node/QxSceneNode.h"
#include "scene/transform/QxTransformSystem.h"

namespace {

constexpr int kFanOut = 8;

int ParentOf(int i) { return (i - 1) / kFanOut; }
glm::vec3 PositionOf(int i) { return glm::vec3(i % 13, i % 17, 0); }
glm::vec3 RotationOf(int i) { return glm::vec3(0, 0, static_cast<float>(i % 7)); }

// Node 0 and its descendants, kFanOut children each, every node a drawable quad.
struct NodeTree {
  explicit NodeTree(int count) : nodes(static_cast<size_t>(count)) {
    slot = std::make_unique<CQXTransformSystem>(&slot);
    auto mesh = std::make_shared<CQXMesh>();
    auto material = std::make_shared<CQXMaterial>();
    root = Make(0, mesh, material);
    Build(0, count, mesh, material);
    slot->UpdateAll();
    root->Update();
  }
  std::unique_ptr<CQXSceneNode> Make(int i, const std::shared_ptr<CQXMesh>& mesh,
                                     const std::shared_ptr<CQXMaterial>& material) {
    auto node = std::make_unique<CQXSceneNode>();
    node->SetTransformSystem(&slot);
    node->SetPosition(PositionOf(i));
    node->SetRotation(RotationOf(i));
    node->SetMesh(mesh);
    node->SetMaterial(material);
    nodes[static_cast<size_t>(i)] = node.get();
    return node;
  }
  void Build(int i, int count, const std::shared_ptr<CQXMesh>& mesh, const std::shared_ptr<CQXMaterial>& material) {
    for (int c = i * kFanOut + 1; c <= i * kFanOut + kFanOut && c < count; ++c) {
      nodes[static_cast<size_t>(i)]->AddChild(Make(c, mesh, material));
      Build(c, count, mesh, material);
    }
  }
  // What the scene manager does each frame before drawing.
  void Update() {
    slot->UpdateAll();
    root->Update();
  }
  std::unique_ptr<CQXTransformSystem> slot;
  std::vector<CQXSceneNode*> nodes;
  std::unique_ptr<CQXSceneNode> root;
};

// The same tree as plain nodes linked by index, recomputed recursively with GLM, as a scene graph
// without dirty tracking would every frame.
struct PlainTree {
  struct Node {
    glm::vec3 position, rotation;
    std::vector<int> children;
    glm::mat4 world{1.0f};
  };
  explicit PlainTree(int count) : nodes(static_cast<size_t>(count)) {
    for (int i = 0; i < count; ++i) {
      nodes[static_cast<size_t>(i)].position = PositionOf(i);
      nodes[static_cast<size_t>(i)].rotation = RotationOf(i);
      if (i > 0) nodes[static_cast<size_t>(ParentOf(i))].children.push_back(i);
    }
  }
  void Update(int i, const glm::mat4& parentWorld) {
    Node& n = nodes[static_cast<size_t>(i)];
    glm::mat4 m = glm::translate(glm::mat4(1.0f), n.position);
    m = glm::rotate(m, glm::radians(n.rotation.z), glm::vec3(0, 0, 1));
    n.world = parentWorld * m;
    for (int child : n.children) Update(child, n.world);
  }
  std::vector<Node> nodes;
};

void TreeSizes(benchmark::internal::Benchmark* b) { b->ArgName("nodes")->Arg(1000)->Arg(10000)->Arg(100000); }

void BM_CleanUpdate(benchmark::State& state) {
  NodeTree tree(static_cast<int>(state.range(0)));
  for (auto _ : state) tree.Update();
  benchmark::DoNotOptimize(tree.root->GetDirtyFlags());
}
BENCHMARK(BM_CleanUpdate)->Apply(TreeSizes);

// Every node a child of the root, as a long list would be.
void BM_CleanUpdateFlat(benchmark::State& state) {
  std::unique_ptr<CQXTransformSystem> slot = std::make_unique<CQXTransformSystem>(&slot);
  auto root = std::make_unique<CQXSceneNode>();
  root->SetTransformSystem(&slot);
  for (int64_t i = 1; i < state.range(0); ++i) {
    auto node = std::make_unique<CQXSceneNode>();
    node->SetTransformSystem(&slot);
    root->AddChild(std::move(node));
  }
  slot->UpdateAll();
  root->Update();
  for (auto _ : state) {
    slot->UpdateAll();
    root->Update();
  }
  benchmark::DoNotOptimize(root->GetDirtyFlags());
}
// Not 100k: each child added under one parent costs the transform system a count of the parent's
// whole subtree, so building such a list takes minutes.
BENCHMARK(BM_CleanUpdateFlat)->ArgName("nodes")->Arg(1000)->Arg(10000);

void BM_CleanDrawList(benchmark::State& state) {
  NodeTree tree(static_cast<int>(state.range(0)));
  CQXDrawList list;
  for (auto _ : state) {
    list.Reset();
    tree.root->BuildDrawList(list);
  }
  state.counters["entries"] = static_cast<double>(list.GetSize());
}
BENCHMARK(BM_CleanDrawList)->Apply(TreeSizes);

void BM_UpdateAfterMovingOne(benchmark::State& state) {
  NodeTree tree(static_cast<int>(state.range(0)));
  CQXSceneNode* moved = tree.nodes.back();
  float x = 0.0f;
  for (auto _ : state) {
    x = x == 0.0f ? 1.0f : 0.0f;
    moved->SetPositionX(x);
    tree.Update();
  }
  benchmark::DoNotOptimize(moved->GetWorldMatrix());
}
BENCHMARK(BM_UpdateAfterMovingOne)->Apply(TreeSizes);

void BM_UpdateAfterReparentingOne(benchmark::State& state) {
  NodeTree tree(static_cast<int>(state.range(0)));
  const int last = static_cast<int>(tree.nodes.size()) - 1;
  CQXSceneNode* moved = tree.nodes.back();
  // Between its parent and its parent's previous sibling, which is no ancestor of it.
  CQXSceneNode* parents[2] = {moved->GetParent(), tree.nodes[static_cast<size_t>(ParentOf(last) - 1)]};
  int next = 1;
  for (auto _ : state) {
    moved->ChangeParent(parents[next]);
    next = 1 - next;
    tree.Update();
  }
  benchmark::DoNotOptimize(moved->GetWorldMatrix());
}
BENCHMARK(BM_UpdateAfterReparentingOne)->Apply(TreeSizes);

void BM_PlainGlmRecomputation(benchmark::State& state) {
  PlainTree tree(static_cast<int>(state.range(0)));
  float x = 0.0f;
  for (auto _ : state) {
    x = x == 0.0f ? 1.0f : 0.0f;
    tree.nodes.back().position.x = x;
    tree.Update(0, glm::mat4(1.0f));
  }
  benchmark::DoNotOptimize(tree.nodes.back().world);
}
BENCHMARK(BM_PlainGlmRecomputation)->Apply(TreeSizes);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const auto median = [&](const std::string& name) {
    const auto found = reporter.medians.find(name);
    return found != reporter.medians.end() ? found->second.cpu : 0.0;
  };
  const auto ratio = [&](const std::string& a, const std::string& b) {
    const double below = median(b);
    return below > 0.0 ? median(a) / below : 0.0;
  };
  std::printf("\nMedians (CPU), ratios:\n");
  std::printf("  clean update, 100k nodes / 1k nodes:     %.2f (flat when it does not grow with the tree)\n",
              ratio("BM_CleanUpdate/nodes:100000", "BM_CleanUpdate/nodes:1000"));
  std::printf("  clean update of a flat list, 10k / 1k:   %.2f\n",
              ratio("BM_CleanUpdateFlat/nodes:10000", "BM_CleanUpdateFlat/nodes:1000"));
  std::printf("  clean draw list, 100k nodes / 1k nodes:  %.2f\n",
              ratio("BM_CleanDrawList/nodes:100000", "BM_CleanDrawList/nodes:1000"));
  for (const char* n : {"1000", "10000", "100000"}) {
    const std::string size = std::string("/nodes:") + n;
    std::printf("  %6s nodes: moving one / plain GLM %.3f, reparenting one / plain GLM %.3f\n", n,
                ratio("BM_UpdateAfterMovingOne" + size, "BM_PlainGlmRecomputation" + size),
                ratio("BM_UpdateAfterReparentingOne" + size, "BM_PlainGlmRecomputation" + size));
  }
  return 0;
}

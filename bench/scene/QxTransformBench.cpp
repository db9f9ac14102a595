/*
 * Times a transform system's update of a 10,000-node tree after one change, a move or a new
 * parent, against a full recursive recomputation in GLM. Both trees take their links and local
 * values from the same index functions, so they describe the same hierarchy. Each benchmark builds
 * its tree before the timed loop, then alternates between two states so that every pass has a real
 * change to handle.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "scene/transform/QxTransform.h"
#include "scene/transform/QxTransformSystem.h"

namespace {

constexpr int kNodeCount = 10000;
constexpr int kFanOut = 8;

int ParentOf(int i) { return (i - 1) / kFanOut; }  // -1 for node 0, which hangs off the root

glm::vec3 PositionOf(int i) { return glm::vec3(i % 13, i % 17, 0); }
glm::vec3 RotationOf(int i) { return glm::vec3(0, 0, static_cast<float>(i % 7)); }

// Node 0 and its descendants, kFanOut children each, created depth first.
struct SceneTree {
  SceneTree() : nodes(kNodeCount) {
    slot = std::make_unique<CQXTransformSystem>(&slot);
    Build(0);
    // Settles the new tree here, so that the first timed pass does not pay for it.
    slot->UpdateAll();
  }
  void Build(int i) {
    nodes[i] = std::make_unique<CQXTransform>(&slot);
    if (i > 0) nodes[i]->SetParent(nodes[ParentOf(i)].get());
    nodes[i]->SetPosition(PositionOf(i));
    nodes[i]->SetRotation(RotationOf(i));
    // The children of i are 8i + 1 to 8i + 8, cut at the node count: node 1249 gets 9993 to 9999,
    // seven instead of eight. A parent is created before the recursion reaches its children, as
    // SetParent needs.
    for (int c = i * kFanOut + 1; c <= i * kFanOut + kFanOut && c < kNodeCount; ++c) Build(c);
  }
  // Declared before nodes, so it is destroyed after them.
  std::unique_ptr<CQXTransformSystem> slot;
  std::vector<std::unique_ptr<CQXTransform>> nodes;
};

// The same tree as plain nodes linked by index, recomputed recursively with GLM, as a scene
// graph without dirty tracking would every frame.
struct PlainTree {
  struct Node {
    glm::vec3 position, rotation, scale{1.0f}, pivot{0.0f};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
    std::vector<int> children;
    glm::mat4 local{1.0f}, world{1.0f};
  };
  PlainTree() : nodes(kNodeCount) {
    for (int i = 0; i < kNodeCount; ++i) {
      nodes[i].position = PositionOf(i);
      nodes[i].rotation = RotationOf(i);
      if (i > 0) nodes[ParentOf(i)].children.push_back(i);
    }
  }
  void Update(int i, const glm::mat4& parentWorld) {
    Node& n = nodes[i];
    // The rightmost factor acts first: pivot, scale, rotation about z, y and x in degrees,
    // orientation, then translation.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), n.position) * glm::mat4_cast(n.orientation);
    m = glm::rotate(m, glm::radians(n.rotation.x), glm::vec3(1, 0, 0));
    m = glm::rotate(m, glm::radians(n.rotation.y), glm::vec3(0, 1, 0));
    m = glm::rotate(m, glm::radians(n.rotation.z), glm::vec3(0, 0, 1));
    m = glm::scale(m, n.scale);
    n.local = glm::translate(m, -n.pivot);
    n.world = parentWorld * n.local;
    for (int child : n.children) Update(child, n.world);
  }
  std::vector<Node> nodes;
};

// Which node moves: a leaf, or a child of node 0 (an eighth of the tree below it).
int MovedNode(const benchmark::State& state) { return state.range(0) == 0 ? kNodeCount - 1 : 1; }

void BM_UpdateAllAfterMovingOne(benchmark::State& state) {
  SceneTree tree;
  CQXTransform& moved = *tree.nodes[MovedNode(state)];
  float x = 0.0f;
  for (auto _ : state) {
    x = x == 0.0f ? 1.0f : 0.0f;
    moved.SetPosition(glm::vec3(x, 2.0f, 0.0f));
    tree.slot->UpdateAll();
  }
  benchmark::DoNotOptimize(tree.nodes[kNodeCount - 1]->GetWorldMatrix());
}
// Argument 0 moves leaf 9999; argument 1 moves node 1, which has 4,680 nodes below it.
BENCHMARK(BM_UpdateAllAfterMovingOne)->ArgName("subtree")->Arg(0)->Arg(1);

void BM_UpdateAllAfterReparentingOne(benchmark::State& state) {
  SceneTree tree;
  CQXTransform& moved = *tree.nodes[kNodeCount - 1];
  bool toFirst = true;
  for (auto _ : state) {
    // Node 9999 alternates between node 1 and its original parent, 1249.
    moved.SetParent(tree.nodes[toFirst ? 1 : ParentOf(kNodeCount - 1)].get());
    toFirst = !toFirst;
    tree.slot->UpdateAll();
  }
  benchmark::DoNotOptimize(tree.nodes[kNodeCount - 1]->GetWorldMatrix());
}
BENCHMARK(BM_UpdateAllAfterReparentingOne);

void BM_PlainGlmRecomputation(benchmark::State& state) {
  PlainTree tree;
  float x = 0.0f;
  for (auto _ : state) {
    x = x == 0.0f ? 1.0f : 0.0f;
    tree.nodes[kNodeCount - 1].position.x = x;
    // Starting at the root recomputes all 10,000 nodes, though only one leaf moved.
    tree.Update(0, glm::mat4(1.0f));
  }
  benchmark::DoNotOptimize(tree.nodes[kNodeCount - 1].world);
}
BENCHMARK(BM_PlainGlmRecomputation);

}  // namespace

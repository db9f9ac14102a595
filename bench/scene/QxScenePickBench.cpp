// Picking the node under the pointer in a scene of 10,000 quads (a 100 × 100 grid of 10 × 10
// pixel quads in blocks of 10 × 10, in bands of 10 blocks), through the scene manager, against a
// brute-force loop that tests every node's world box with the same ray. The goal is under 100
// microseconds per pick.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "gpu/QxSurface.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "scene/transform/QxTransformSystem.h"
#include "signal/event/QxInputEvent.h"

namespace {

constexpr int kSide = 10;  // quads per block side, blocks per band, bands

// Picking asks nothing of focus.
class NoFocusEngine : public CQXFocusEngine {
  QX_RTTI_SCRIPTABLE_CLASS(NoFocusEngine, QX_RTTI_INSTANTIABLE, CQXFocusEngine)
};
constexpr float kQuad = 10.0f;

struct PickScene {
  PickScene() {
    CQXRenderSystem::SetNullRenderer(true);
    CQXSurfaceCreationInfo info;
    info.width = 1280;
    info.height = 1080;
    surface = QxSurface::CreateSurface(info, 1);
    CQXRenderSystem::GetInstance()->GetRenderer()->Init(surface.get());
    manager = std::make_unique<CQXSceneManager>(&NoFocusEngine::GetClassTypeInfo());

    auto scene = Node("scene");
    scene->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 1080))));
    auto mesh = std::make_shared<CQXMesh>();
    mesh->SetBoundingBox(CQXAABB(glm::vec3(0.0f), glm::vec3(kQuad, kQuad, 1.0f)));
    for (int band = 0; band < kSide; ++band) {
      CQXSceneNode* bandNode = scene->AddChild(Node("band"));
      bandNode->SetPosition(glm::vec3(0.0f, band * kSide * kQuad, 0.0f));
      for (int block = 0; block < kSide; ++block) {
        CQXSceneNode* blockNode = bandNode->AddChild(Node("block"));
        blockNode->SetPosition(glm::vec3(block * kSide * kQuad, 0.0f, 0.0f));
        for (int i = 0; i < kSide * kSide; ++i) {
          CQXSceneNode* quad = blockNode->AddChild(Node("quad"));
          quad->SetMesh(mesh);
          quad->SetPosition(glm::vec3((i % kSide) * kQuad, (i / kSide) * kQuad, 0.0f));
        }
      }
    }
    manager->AddScene("grid", scene, 0, false, nullptr);
    manager->StageScene("grid");
    manager->GetTransformSystem()->UpdateAll();
    manager->GetLogicalRoot()->Update();
    Collect(manager->GetLogicalRoot());
  }
  std::unique_ptr<CQXSceneNode> Node(const char* name) {
    auto node = std::make_unique<CQXSceneNode>(name);
    node->SetSceneManager(manager.get());
    return node;
  }
  void Collect(CQXSceneNode* node) {
    all.push_back(node);
    for (size_t i = 0; i < node->GetChildCount(); ++i) Collect(node->GetChild(static_cast<int32_t>(i)));
  }

  std::unique_ptr<CQXSurface> surface;
  std::unique_ptr<CQXSceneManager> manager;
  std::vector<CQXSceneNode*> all;
};

// Built once and kept to the end: the engine's own statics may be gone by the time a static scene
// would be destroyed.
PickScene& Scene() {
  static PickScene* scene = new PickScene;
  return *scene;
}

// Points spread over the grid, on quad centres so that no ray runs along a box's side.
int32_t PointAt(int64_t step) { return static_cast<int32_t>((step * 37) % 100) * 10 + 5; }

void BM_FindNodeAtScreenPosition(benchmark::State& state) {
  PickScene& scene = Scene();
  int64_t step = 0;
  for (auto _ : state) {
    ++step;
    benchmark::DoNotOptimize(scene.manager->FindNodeAtScreenPosition(PointAt(step), PointAt(step * 3)));
  }
}
BENCHMARK(BM_FindNodeAtScreenPosition);

// Every node's world box against the ray; the last hit in tree order is the one drawn on top.
void BM_BruteForceWorldBoxes(benchmark::State& state) {
  PickScene& scene = Scene();
  int64_t step = 0;
  for (auto _ : state) {
    ++step;
    const float x = static_cast<float>(PointAt(step));
    const float y = static_cast<float>(PointAt(step * 3));
    const float from[3] = {x, y, 0.0f};
    const float to[3] = {x, y, 1.0f};
    const CQXRay ray(from, to);
    CQXSceneNode* hit = nullptr;
    for (CQXSceneNode* node : scene.all)
      if (node->GetWorldBoundingBox().IntersectRay(ray, nullptr)) hit = node;
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_BruteForceWorldBoxes);

}  // namespace

int main(int argc, char** argv) {
  // A pick that found nothing would be timed as a fast miss.
  const CQXSceneNode* probe = Scene().manager->FindNodeAtScreenPosition(PointAt(1), PointAt(3));
  if (probe == nullptr || probe->GetName() != CQXString("quad")) {
    std::fprintf(stderr, "The grid's quads are not picked.\n");
    return 1;
  }
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const auto median = [&](const std::string& name) {
    const auto found = reporter.medians.find(name);
    return found != reporter.medians.end() ? found->second.cpu : 0.0;
  };
  const double pick = median("BM_FindNodeAtScreenPosition");
  const double brute = median("BM_BruteForceWorldBoxes");
  std::printf("\nMedians (CPU) over %zu nodes: pick %.2f us (goal < 100), brute force %.2f us, ratio %.3f\n",
              Scene().all.size(), pick / 1000.0, brute / 1000.0, brute > 0.0 ? pick / brute : 0.0);
  return 0;
}

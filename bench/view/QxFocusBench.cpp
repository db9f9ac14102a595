// One focus move (MoveFocus right, then left, through the scene manager and the default focus
// engine) among 200, 2,000 and 10,000 focusable views, against the floor any such search pays:
// projecting every view's box to the screen, its eight corners through the camera's matrix.
//
// The views are 30 × 20 boxes in 40 × 30 cells, 100 to a row, under a staged scene with a fitted
// perspective camera on a 1280 × 720 null surface and a 120 DPI screen; focus starts in the
// middle. Without an application dispatcher no focus events are posted, as in a frame whose
// events are not yet processed.

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdio>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "appcontext/QxAppContext.h"
#include "gpu/QxScreen.h"
#include "gpu/QxSurface.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "view/QxFocus.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"

namespace {

constexpr int kPerRow = 100;

struct FocusScene {
  explicit FocusScene(int count) {
    manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    auto scene = std::make_unique<CQXSceneView>();
    scene->SetName("scene");
    scene->SetSceneManager(manager.get());
    scene->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
    auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>();
    camera->SetSceneManager(manager.get());
    camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    scene->AddChild(std::move(camera));
    for (int i = 0; i < count; ++i) {
      auto view = std::make_unique<CQXSceneView>();
      view->SetSceneManager(manager.get());
      view->SetMesh(std::make_shared<CQXMesh>());
      view->SetSize(glm::vec3(30.0f, 20.0f, 0.001f));
      view->SetPosition(
          glm::vec3(40.0f * static_cast<float>(i % kPerRow), 30.0f * static_cast<float>(i / kPerRow), 0.0f));
      view->SetFocusable(true);
      views.push_back(static_cast<CQXSceneView*>(scene->AddChild(std::move(view))));
    }
    sceneNode = scene.get();
    std::unique_ptr<CQXSceneNode> node = std::move(scene);
    manager->AddScene("focus", node, 0, false, nullptr);
    manager->StageScene("focus");
    manager->Update(false, false);
    // The middle of the grid, away from its edges.
    const int rows = (count + kPerRow - 1) / kPerRow;
    const int middle = (rows / 2) * kPerRow + (count < kPerRow ? count : kPerRow) / 2;
    start = views[static_cast<size_t>(middle)];
    manager->RequestFocus(start, CQXSceneView::StrictFocusRoot);
    context = CQXSceneNodeUtility::GetRenderInfo(sceneNode, views.front());
  }

  std::unique_ptr<CQXSceneManager> manager;
  CQXSceneNode* sceneNode = nullptr;
  std::vector<CQXSceneView*> views;
  CQXSceneView* start = nullptr;
  CQXSceneNodeUtility::RenderInfo context;
};

struct Environment {
  Environment() {
    CQXRenderSystem::SetNullRenderer(true);
    CQXSurfaceCreationInfo info;
    info.width = 1280;
    info.height = 720;
    surface = QxSurface::CreateSurface(info, 1);
    CQXRenderSystem::GetInstance()->GetRenderer()->Init(surface.get());
    CQXAppContext::GetInstance()->SetScreen(std::make_unique<CQXScreen>(1280, 720, 120, 120));
  }
  std::unique_ptr<CQXSurface> surface;
  std::map<int, std::unique_ptr<FocusScene>> scenes;
};

// Built once and kept to the end: the engine's own statics may be gone by the time static scenes
// would be destroyed.
FocusScene& Scene(int count) {
  static Environment* environment = new Environment;
  std::unique_ptr<FocusScene>& scene = environment->scenes[count];
  if (scene == nullptr) scene = std::make_unique<FocusScene>(count);
  return *scene;
}

void BM_MoveFocus(benchmark::State& state) {
  FocusScene& scene = Scene(static_cast<int>(state.range(0)));
  const CQXFocusCandidateFilter filter;
  int32_t direction = CQXFocus::Right;
  int64_t failures = 0;
  for (auto _ : state) {
    if (!scene.manager->MoveFocus(direction, filter)) ++failures;
    direction = direction == CQXFocus::Right ? CQXFocus::Left : CQXFocus::Right;
  }
  if (direction == CQXFocus::Left) scene.manager->MoveFocus(direction, filter);
  if (failures != 0 || scene.manager->GetFocusedView() != scene.start) state.SkipWithError("focus did not move");
}
BENCHMARK(BM_MoveFocus)->Arg(200)->Arg(2000)->Arg(10000);

// Every view's world box, eight corners through the camera matrix into the viewport, as boxes.
void BM_ProjectEveryViewBox(benchmark::State& state) {
  FocusScene& scene = Scene(static_cast<int>(state.range(0)));
  const glm::mat4 matrix = scene.context.matrix;
  const CQXViewport viewport = scene.context.renderTarget->GetViewport();
  for (auto _ : state) {
    float sum = 0.0f;
    for (CQXSceneView* view : scene.views) {
      const CQXAABB& box = view->GetWorldBoundingBox();
      const glm::vec3& a = box.GetMin();
      const glm::vec3& b = box.GetMax();
      glm::vec3 lowest(FLT_MAX);
      glm::vec3 highest(-FLT_MAX);
      for (int corner = 0; corner < 8; ++corner) {
        const glm::vec4 clip =
            matrix * glm::vec4((corner & 1) ? b.x : a.x, (corner & 2) ? b.y : a.y, (corner & 4) ? b.z : a.z, 1.0f);
        const glm::vec3 ndc = glm::vec3(clip) / clip.w;
        const glm::vec3 screen(static_cast<float>(viewport.width) * (0.5f * ndc.x + 0.5f),
                               static_cast<float>(viewport.height) * (0.5f * ndc.y + 0.5f), 0.5f * ndc.z + 0.5f);
        lowest = glm::min(lowest, screen);
        highest = glm::max(highest, screen);
      }
      sum += lowest.x + highest.y;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ProjectEveryViewBox)->Arg(200)->Arg(2000)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
  // A move that found nothing would be timed as a fast miss.
  FocusScene& probe = Scene(200);
  if (!probe.manager->MoveFocus(CQXFocus::Right, CQXFocusCandidateFilter()) ||
      probe.manager->GetFocusedView() == probe.start ||
      !probe.manager->MoveFocus(CQXFocus::Left, CQXFocusCandidateFilter()) ||
      probe.manager->GetFocusedView() != probe.start) {
    std::fprintf(stderr, "Focus does not move between the views.\n");
    return 1;
  }
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  std::printf("\nMedians (CPU), one move against projecting every view's box:\n");
  for (const char* count : {"200", "2000", "10000"}) {
    const auto median = [&](const std::string& name) {
      const auto found = reporter.medians.find(name + "/" + count);
      return found != reporter.medians.end() ? found->second.cpu : 0.0;
    };
    const double move = median("BM_MoveFocus");
    const double floor = median("BM_ProjectEveryViewBox");
    std::printf("  %5s views: move %9.2f us, floor %9.2f us, ratio %.2f\n", count, move / 1000.0, floor / 1000.0,
                floor > 0.0 ? move / floor : 0.0);
  }
  return 0;
}

// One frame of the view outlines with every feature on, one frame of the scene tree viewer, one
// frame of the focus debugger with every feature on, and one pick of the scene tree inspector,
// over a scene of about 1,000 nodes (rows of focusable tile views, each row a view with a padded
// linear layout), against a plain walk that reads every node's size and world matrix. Every tool
// walks the whole tree, so the walk is their floor; the ratios say what the tools add on top of it.
//
// The renderer is the null one, on which the geometry batch takes no vertices: the outlines figure
// is the walk, the classification and the screen projections, not the GPU upload.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../QxBenchMedians.h"
#include "appcontext/QxAppContext.h"
#include "devtools/QxDevPanel.h"
#include "devtools/widgets/QxFocusWidget.h"
#include "devtools/widgets/QxInspectorWidget.h"
#include "devtools/widgets/QxOutliningWidget.h"
#include "devtools/widgets/QxSceneTreeViewer.h"
#include "gpu/QxSurface.h"
#include "layout/QxLinearLayout.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"

namespace {

constexpr int kOutlineRows = 20;
constexpr int kOutlineTilesPerRow = 49;

struct OutlinesWorld {
  OutlinesWorld() {
    CQXRenderSystem::SetNullRenderer(true);
    CQXSurfaceCreationInfo info;
    info.width = 1280;
    info.height = 720;
    surface = QxSurface::CreateSurface(info, 1);
    CQXRenderSystem::GetInstance()->GetRenderer()->Init(surface.get());
    CQXAppContext::GetInstance()->SetSurface(surface.get());
    manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    CQXSceneManager::SetApplicationManager(manager.get());
    auto root = Make<CQXSceneView>("home");
    root->SetSize(glm::vec3(1280.0f, 720.0f, 0.0f));
    root->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
    auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
    camera->SetSceneManager(manager.get());
    camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    root->AddChild(std::move(camera));
    root->SetFocusRoot(true);
    auto mesh = std::make_shared<CQXMesh>();
    mesh->SetBoundingBox(CQXAABB(glm::vec3(0.0f), glm::vec3(20.0f, 30.0f, 0.01f)));
    for (int r = 0; r < kOutlineRows; ++r) {
      auto* row = static_cast<CQXSceneView*>(root->AddChild(Make<CQXSceneView>("row")));
      row->SetPosition(glm::vec3(0.0f, 36.0f * static_cast<float>(r), 0.0f));
      row->SetSize(glm::vec3(1280.0f, 34.0f, 0.0f));
      auto layout = std::make_unique<CQXLinearLayout>();
      layout->SetPadding(CQXLayout::Edges{2.0f, 2.0f, 0.0f, 2.0f, 2.0f, 0.0f});
      row->SetLayout(std::move(layout));
      for (int t = 0; t < kOutlineTilesPerRow; ++t) {
        CQXSceneNode* tile = row->AddChild(Make<CQXSceneView>("tile"));
        // Size first: a later SetSize would rescale the mesh to a flat box that no ray hits.
        tile->SetSize(glm::vec3(20.0f, 30.0f, 0.0f));
        tile->SetMesh(mesh);
        tile->SetPosition(glm::vec3(2.0f + 26.0f * static_cast<float>(t), 2.0f, 0.0f));
        static_cast<CQXSceneView*>(tile)->SetFocusable(true);
        if (r == 10 && t == 20) focusTile = static_cast<CQXSceneView*>(tile);
      }
    }
    std::unique_ptr<CQXSceneNode> owned(std::move(root));
    manager->AddScene("home", owned, 0, false, nullptr);
    manager->StageScene("home");
    manager->GetTransformSystem()->UpdateAll();
    manager->GetLogicalRoot()->Update();
    nodes = manager->GetLogicalRoot()->CountSubtreeNodes();

    outlines.OnClicked();
    for (uint32_t row = 4; row <= 10; ++row) outlines.OnConfigurationItemClicked(row);

    // The selected line, a tile of the second row, is drawn with its frames and matrices.
    viewer = std::make_unique<CQXSceneTreeViewer>(manager.get());
    viewer->SetEnabled(true);
    for (int line = 0; line < 60; ++line) viewer->HandleKeyEvent(Down());

    manager->RequestFocus(focusTile, CQXSceneView::StrictFocusRoot);
    manager->Update(false, false);
    // The panel's views give the focus debugger the scene root its outline passes start at.
    panel = std::make_unique<CQXDevPanel>(manager.get(), nullptr);
    panel->AddDefaultWidgets();
    for (CQXDevWidget* widget : panel->GetWidgets()) {
      if (focus == nullptr) focus = dynamic_cast<CQXFocusWidget*>(widget);
    }
    panel->Open();
    panel->Close();
    focus->OnClicked();
    // Focusables, non-focusables, legend and history on; next items and names are on already.
    for (uint32_t row : {1u, 2u, 4u, 6u}) focus->OnConfigurationItemClicked(row);
  }

  static CQXKeyEvent Down() {
    CQXKeyEvent event(CQXEvent::KeyDown);
    event.m_eKeyCode = CQXKeyEvent::ArrowDown;
    return event;
  }

  template <class T>
  std::unique_ptr<T> Make(const char* name) {
    auto node = std::make_unique<T>();
    node->SetName(name);
    node->SetSceneManager(manager.get());
    return node;
  }

  std::unique_ptr<CQXSurface> surface;
  std::unique_ptr<CQXSceneManager> manager;
  CQXOutliningWidget outlines;
  CQXInspectorWidget inspector;
  std::unique_ptr<CQXSceneTreeViewer> viewer;
  CQXSceneView* focusTile = nullptr;
  std::unique_ptr<CQXDevPanel> panel;
  CQXFocusWidget* focus = nullptr;
  int32_t nodes = 0;
};

// Built once and kept to the end: the engine's statics may be gone when a static would be destroyed.
OutlinesWorld& World() {
  static OutlinesWorld* world = new OutlinesWorld;
  return *world;
}

CQXSceneNode* PickAt(int32_t x, int32_t y) {
  CQXActionEvent event(CQXEvent::ActionPick);
  event.x = x;
  event.y = y;
  const float from[3] = {static_cast<float>(x), static_cast<float>(y), 0.0f};
  const float to[3] = {static_cast<float>(x), static_cast<float>(y), 1.0f};
  event.pickRay = CQXRay(from, to);
  return World().inspector.PickNode(World().manager->GetLogicalRoot(), &event);
}

void BM_OutlinesFrame(benchmark::State& state) {
  OutlinesWorld& world = World();
  for (auto _ : state) world.outlines.DrawScene(world.manager->GetLogicalRoot());
  state.counters["nodes"] = world.nodes;
}
BENCHMARK(BM_OutlinesFrame)->Unit(benchmark::kMicrosecond);

void BM_SceneTreeViewerFrame(benchmark::State& state) {
  OutlinesWorld& world = World();
  for (auto _ : state) {
    world.viewer->Update();
    world.viewer->Draw();
  }
  state.counters["nodes"] = world.nodes;
}
BENCHMARK(BM_SceneTreeViewerFrame)->Unit(benchmark::kMicrosecond);

void BM_FocusDebuggerFrame(benchmark::State& state) {
  OutlinesWorld& world = World();
  for (auto _ : state) world.focus->Draw();
  state.counters["nodes"] = world.nodes;
}
BENCHMARK(BM_FocusDebuggerFrame)->Unit(benchmark::kMicrosecond);

void BM_InspectorPick(benchmark::State& state) {
  // A tile near the end of the draw order: the later rows are tried first, so this is a near miss
  // of the whole tree.
  for (auto _ : state) benchmark::DoNotOptimize(PickAt(12, 12));
  state.counters["nodes"] = World().nodes;
}
BENCHMARK(BM_InspectorPick)->Unit(benchmark::kMicrosecond);

float WalkSizesAndMatrices(CQXSceneNode* node) {
  float sum = node->GetSize().x + node->GetWorldMatrix()[3][0];
  for (size_t i = 0; i < node->GetChildCount(); ++i)
    sum += WalkSizesAndMatrices(node->GetChild(static_cast<int32_t>(i)));
  return sum;
}

void BM_PlainWalk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WalkSizesAndMatrices(World().manager->GetLogicalRoot()));
  state.counters["nodes"] = World().nodes;
}
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // A pick that finds nothing would be timed as a fast one.
  CQXSceneNode* hit = PickAt(12, 12);
  if (hit == nullptr || hit->GetName() != CQXString("tile")) {
    std::fprintf(stderr, "The pick does not find the first tile: %s\n",
                 hit != nullptr ? hit->GetName().GetCString() : "nothing");
    return 1;
  }
  OutlinesWorld& world = World();
  if (world.focus == nullptr || world.focus->GetPanelSceneRoot() == nullptr ||
      world.manager->GetFocusEngine()->GetFocusedView() != world.focusTile) {
    std::fprintf(stderr, "The focus debugger has no scene to walk or the tile has no focus\n");
    return 1;
  }
  world.viewer->Update();
  world.viewer->Draw();
  if (world.viewer->GetSelectedNode() == nullptr || world.viewer->GetLineCount() < 1000) {
    std::fprintf(stderr, "The scene tree viewer lists %u lines and selects nothing\n", world.viewer->GetLineCount());
    return 1;
  }
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double outlines = reporter.Cpu("BM_OutlinesFrame");
  const double viewer = reporter.Cpu("BM_SceneTreeViewerFrame");
  const double focus = reporter.Cpu("BM_FocusDebuggerFrame");
  const double pick = reporter.Cpu("BM_InspectorPick");
  const double walk = reporter.Cpu("BM_PlainWalk");
  const auto ratio = [walk](double figure) { return walk > 0.0 ? figure / walk : 0.0; };
  std::printf("\nMedians (CPU, %d nodes): outlines frame %.1f us, viewer frame %.1f us, focus debugger frame %.1f us, "
              "pick %.1f us, plain walk %.1f us; outlines / walk %.1f, viewer / walk %.1f, focus / walk %.1f, "
              "pick / walk %.1f\n",
              World().nodes, outlines, viewer, focus, pick, walk, ratio(outlines), ratio(viewer), ratio(focus),
              ratio(pick));
  return 0;
}

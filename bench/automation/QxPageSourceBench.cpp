// The automation server's page source ("getsrc") of two scenes built like a TV home screen (rows of
// 200 × 100 tiles, each tile a scene view with a text label, 120 pixels from row to row), one of
// about 1,000 nodes and one of about 10,000, in the same run: the XML grows with the tree, so the
// larger should cost at most 12 times the smaller. Both show the same on-screen part (six rows of
// six tiles), so the screen-bound work (the press tests of hittable elements) is alike. A plain walk
// over the same trees, reading each node, is the baseline: what the memory of a ten times larger
// tree costs by itself.
//
// Then the same for screens where everything is on screen: 1,000 and 10,000 small views side by
// side in one parent, every one displayed and pressed at for its hittable attribute. Here too the
// larger should cost at most 12 times the smaller. The repetitions of the sizes take turns, so
// that they share the machine's ups and downs.
//
// Each pair is timed twice: back to back ("warm") and with the caches holding other memory before
// each call ("cold"), as a request to the running program finds them (bench/QxBenchCaches.h). The
// plain walk shows what the warm runs' caches do by themselves.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchCaches.h"
#include "../QxBenchMedians.h"
#include "appcontext/QxAppContext.h"
#include "automation/QxWebDriver.h"
#include "gpu/QxSurface.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "signal/time/QxTime.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"

namespace {

constexpr int kTilesPerRow = 25;
constexpr float kTileWidth = 200.0f;
constexpr float kTileHeight = 100.0f;

// A label whose text is set but never laid out: the page source reads only the text.
class BenchLabel : public CQXTextSceneNode {
 public:
  using CQXTextSceneNode::CQXTextSceneNode;

 protected:
  void BuildGeometry() override {}
};

class PageSourceScene {
 public:
  // rows rows of kTilesPerRow tiles: 1 + rows × (1 + 2 × kTilesPerRow) nodes besides the camera.
  explicit PageSourceScene(int rows) {
    auto root = MakeScreenRoot("home");
    auto mesh = std::make_shared<CQXMesh>();
    mesh->SetBoundingBox(CQXAABB(glm::vec3(0.0f), glm::vec3(kTileWidth, kTileHeight, 1.0f)));
    for (int r = 0; r < rows; ++r) {
      CQXSceneNode* row = root->AddChild(Make<CQXSceneView>("row"));
      row->SetPosition(glm::vec3(0.0f, 20.0f + 120.0f * static_cast<float>(r), 0.0f));
      for (int t = 0; t < kTilesPerRow; ++t) {
        CQXSceneNode* tile = row->AddChild(Make<CQXSceneView>("tile"));
        tile->SetMesh(mesh);
        tile->SetSize(glm::vec3(kTileWidth, kTileHeight, 1.0f));
        tile->SetPosition(glm::vec3(20.0f + 220.0f * static_cast<float>(t), 0.0f, 0.0f));
        tile->SetProperty(CQXString("react-native-test-id"), CQXString("tile-" + std::to_string(r * 100 + t)));
        auto* label = static_cast<BenchLabel*>(tile->AddChild(Make<BenchLabel>("label")));
        label->SetText(CQXString("Title & <more>"));
        label->SetSize(glm::vec3(kTileWidth, 30.0f, 1.0f));
      }
    }
    Stage("home", std::move(root));
  }

  template <class T>
  std::unique_ptr<T> Make(const char* name) {
    auto node = std::make_unique<T>();
    node->SetName(name);
    node->SetSceneManager(manager.get());
    return node;
  }

  // A scene view of the whole screen drawn through a camera, in a scene manager of its own.
  std::unique_ptr<CQXSceneView> MakeScreenRoot(const char* name) {
    manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    auto root = Make<CQXSceneView>(name);
    root->SetSize(glm::vec3(1280.0f, 720.0f, 0.0f));
    root->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
    auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
    camera->SetSceneManager(manager.get());
    camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    root->AddChild(std::move(camera));
    return root;
  }

  // The scene staged and brought up to date, as a frame would before the page source is asked.
  void Stage(const char* name, std::unique_ptr<CQXSceneView> root) {
    std::unique_ptr<CQXSceneNode> owned(std::move(root));
    manager->AddScene(name, owned, 0, false, nullptr);
    manager->StageScene(name);
    manager->GetTransformSystem()->UpdateAll();
    manager->GetLogicalRoot()->Update();
    nodes = manager->GetLogicalRoot()->CountSubtreeNodes();
  }

  // columns × rows views of one mesh, side by side over the whole screen under one scene view.
  PageSourceScene(int columns, int rows) {
    auto root = MakeScreenRoot("grid");
    const float width = 1280.0f / static_cast<float>(columns);
    const float height = 720.0f / static_cast<float>(rows);
    auto mesh = std::make_shared<CQXMesh>();
    mesh->SetBoundingBox(CQXAABB(glm::vec3(0.0f), glm::vec3(width, height, 1.0f)));
    CQXSceneNode* parent = root->AddChild(Make<CQXSceneView>("cells"));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        CQXSceneNode* cell = parent->AddChild(Make<CQXSceneView>("cell"));
        cell->SetMesh(mesh);
        cell->SetSize(glm::vec3(width, height, 1.0f));
        cell->SetPosition(glm::vec3(width * static_cast<float>(c), height * static_cast<float>(r), 0.0f));
      }
    }
    Stage("grid", std::move(root));
  }

  std::unique_ptr<CQXSceneManager> manager;
  int32_t nodes = 0;
};

struct PageSourceWorld {
  PageSourceWorld() : server(0, CQXString("127.0.0.1")) {
    CQXRenderSystem::SetNullRenderer(true);
    CQXSurfaceCreationInfo info;
    info.width = 1280;
    info.height = 720;
    surface = QxSurface::CreateSurface(info, 1);
    CQXRenderSystem::GetInstance()->GetRenderer()->Init(surface.get());
    CQXAppContext::GetInstance()->SetSurface(surface.get());
    server.SetReplySink([this](std::vector<uint8_t>&& reply) { lastReply = std::move(reply); });
    small = std::make_unique<PageSourceScene>(20);
    large = std::make_unique<PageSourceScene>(196);
    visibleSmall = std::make_unique<PageSourceScene>(40, 25);
    visibleLarge = std::make_unique<PageSourceScene>(100, 100);
  }

  // The reply of "getsrc" with scene staged as the application's.
  const std::vector<uint8_t>& PageSource(PageSourceScene& scene) {
    CQXSceneManager::SetApplicationManager(scene.manager.get());
    server.RespondPageSource({});
    return lastReply;
  }

  std::unique_ptr<CQXSurface> surface;
  CQXWebDriver server;
  std::vector<uint8_t> lastReply;
  std::unique_ptr<PageSourceScene> small;
  std::unique_ptr<PageSourceScene> large;
  std::unique_ptr<PageSourceScene> visibleSmall;
  std::unique_ptr<PageSourceScene> visibleLarge;
};

// Built once and kept to the end: the engine's own statics may be gone by the time a static world
// would be destroyed.
PageSourceWorld& World() {
  static PageSourceWorld* world = new PageSourceWorld;
  return *world;
}

void TimePageSource(benchmark::State& state, PageSourceScene& scene) {
  PageSourceWorld& world = World();
  const bool cold = state.range(1) == qxbench::Cold;
  size_t bytes = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      qxbench::EvictCaches();
      state.ResumeTiming();
    }
    bytes = world.PageSource(scene).size();
  }
  state.counters["nodes"] = scene.nodes;
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_PageSource(benchmark::State& state) {
  TimePageSource(state, state.range(0) == 0 ? *World().small : *World().large);
}
BENCHMARK(BM_PageSource)->ArgsProduct({{0, 1}, {qxbench::Warm, qxbench::Cold}})->Unit(benchmark::kMillisecond);

void BM_VisiblePageSource(benchmark::State& state) {
  TimePageSource(state, state.range(0) == 1000 ? *World().visibleSmall : *World().visibleLarge);
}
BENCHMARK(BM_VisiblePageSource)
    ->ArgsProduct({{1000, 10000}, {qxbench::Warm, qxbench::Cold}})
    ->Unit(benchmark::kMillisecond);

// The floor any walk of the tree stands on: every node of the drawing tree visited, its name, its
// test id and its world box read, nothing written.
float WalkDrawTree(CQXSceneNode* node) {
  CQXString testId;
  float sum = node->GetWorldBoundingBox().GetMax().x + static_cast<float>(node->GetName().GetByteLength()) +
              (node->GetProperty(CQXWebDriver::GetTestIdProperty(), &testId) ? 1.0f : 0.0f);
  for (size_t i = 0; i < node->GetDrawChildCount(); ++i)
    sum += WalkDrawTree(node->GetDrawChild(static_cast<int32_t>(i)));
  return sum;
}

void BM_TreeWalk(benchmark::State& state) {
  PageSourceScene& scene = state.range(0) == 0 ? *World().small : *World().large;
  for (auto _ : state) benchmark::DoNotOptimize(WalkDrawTree(scene.manager->GetLogicalRoot()));
  state.counters["nodes"] = scene.nodes;
}
BENCHMARK(BM_TreeWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  // A page source that lost its tags or its hittable tiles would be timed as a fast one.
  const std::vector<uint8_t>& reply = World().PageSource(*World().small);
  const std::string text(reply.begin(), reply.end());
  if (CountOf(text, "<CQXSceneView name=\"tile\"") != 20 * kTilesPerRow || CountOf(text, "hittable=\"true\"") < 36) {
    std::fprintf(stderr, "The page source does not list the scene's tiles as expected:\n%.2000s\n", text.c_str());
    return 1;
  }
  for (PageSourceScene* scene : {World().visibleSmall.get(), World().visibleLarge.get()}) {
    const std::vector<uint8_t>& visible = World().PageSource(*scene);
    const size_t cells = scene == World().visibleSmall.get() ? 1000 : 10000;
    if (CountOf(std::string(visible.begin(), visible.end()), "hittable=\"true\"") < cells) {
      std::fprintf(stderr, "The page source does not find all %zu cells hittable\n", cells);
      return 1;
    }
  }
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const auto median = [&](const std::string& name) { return reporter.Cpu(name); };
  const auto ratio = [](double large, double small) { return small > 0.0 ? large / small : 0.0; };
  const double walkSmall = median("BM_TreeWalk/0");
  const double walkLarge = median("BM_TreeWalk/1");
  std::printf("\nMedians (CPU):\n");
  for (const qxbench::CacheState state : {qxbench::Warm, qxbench::Cold}) {
    const std::string suffix = "/" + std::to_string(state);
    const double small = median("BM_PageSource/0" + suffix);
    const double large = median("BM_PageSource/1" + suffix);
    const double visibleSmall = median("BM_VisiblePageSource/1000" + suffix);
    const double visibleLarge = median("BM_VisiblePageSource/10000" + suffix);
    std::printf("%s: page source %d nodes %.3f ms, %d nodes %.3f ms, ratio %.2f (goal <= 12); ",
                qxbench::CacheStateName(state), World().small->nodes, small, World().large->nodes, large,
                ratio(large, small));
    std::printf("all on screen: 1,000 views %.3f ms, 10,000 views %.3f ms, ratio %.2f (goal <= 12)\n", visibleSmall,
                visibleLarge, ratio(visibleLarge, visibleSmall));
  }
  std::printf("plain walk (warm) %.3f ms, %.3f ms, ratio %.2f\n", walkSmall, walkLarge, ratio(walkLarge, walkSmall));
  return 0;
}

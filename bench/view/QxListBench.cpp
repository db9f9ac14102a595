// A list view's streaming pass (UpdateStreaming) over 1,000, 10,000 and 100,000 items, against the
// floor of any such pass: a plain loop testing each item's box, read into an array, against the
// streaming region. And an item view taken from and given back to the pooled recycler, against
// building one from its template, initialising it and deleting it (goal: ten times cheaper).
//
// What a user meets, at 100,000 items against the same at 100 (goal: within 2×): one scroll step
// of a row followed by its frame, and one arrow key (down, then up) with its focus events and
// frame. And giving a list its adapter and taking it away again, at 40,000 items against 1,000
// (goal: the same time per item).
//
// The list is a 400 × 300 column of 400 × 100 rows on a null renderer, scrolled to the middle; its
// pass finds nothing to stream in or out, as on a frame where the window moved less than a row.
// The item template builds a view with four child nodes; the rows take focus.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "appcontext/QxAppContext.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "gpu/QxScreen.h"
#include "gpu/QxSurface.h"
#include "layout/QxLayoutTypes.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"
#include "view/list/QxListView.h"
#include "view/list/QxNodeAdapter.h"
#include "view/list/QxViewRecycler.h"

namespace {

constexpr float kWidth = 400.0f;
constexpr float kHeight = 300.0f;
constexpr float kRow = 100.0f;

// Views built from templates since the program started: a recycler that works builds none once its
// pool holds the views of a window.
int g_builds = 0;

// A template of a size and properties whose views get a few plain child nodes.
class BenchTemplate final : public IQXViewTemplate {
 public:
  BenchTemplate(const char* name, float width, float height, int children, CQXPropertyMap properties = {})
      : m_name(name), m_width(width), m_height(height), m_children(children), m_properties(std::move(properties)) {}

  CQXString GetName() const override { return m_name; }
  const CQXPropertyMap& GetProperties() const override { return m_properties; }
  bool GetProperty(const CQXString& name, CQXString* value) const override {
    const auto found = m_properties.find(name);
    if (value == nullptr || found == m_properties.end()) return false;
    *value = found->second;
    return true;
  }
  bool HasProperties() const override { return !m_properties.empty(); }
  float GetWidth() const override { return m_width; }
  float GetHeight() const override { return m_height; }
  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>&) override {}
  uint32_t GetSizeInBytes() const override { return 1; }
  CQXSceneView* CreateView(CQXSceneManager*, const std::shared_ptr<CQXAssetViewTemplate>&) const override {
    return nullptr;
  }
  bool BuildSubTree(CQXSceneView* root, const CQXString&, int32_t) const override {
    ++g_builds;
    for (int i = 0; i < m_children; ++i) {
      auto child = std::make_unique<CQXSceneNode>("part");
      child->SetSceneManager(root->GetSceneManager());
      child->SetSize(glm::vec3(m_width, m_height / static_cast<float>(m_children), 1.0f));
      root->AddChild(std::move(child));
    }
    return true;
  }

 private:
  CQXString m_name;
  float m_width;
  float m_height;
  int m_children;
  CQXPropertyMap m_properties;
};

std::shared_ptr<CQXAssetViewTemplate> AssetOf(std::shared_ptr<IQXViewTemplate> description, const char* name) {
  auto asset = std::make_shared<CQXAssetViewTemplate>();
  asset->SetName(name);
  asset->SetTemplate(description);
  return asset;
}

class RowAdapter final : public CQXViewAdapter {
 public:
  RowAdapter(uint32_t count, std::shared_ptr<CQXAssetViewTemplate> asset)
      : CQXViewAdapter(std::make_shared<CQXPooledViewRecycler>()), m_count(count), m_asset(std::move(asset)) {}
  uint32_t GetItemCount() override { return m_count; }
  std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate(uint32_t) override { return m_asset; }
  void PopulateItem(uint32_t, CQXSceneView& view) override { view.SetFocusable(true); }

 private:
  uint32_t m_count;
  std::shared_ptr<CQXAssetViewTemplate> m_asset;
};

// The engine's services for building views: a null renderer with a surface, a 120 DPI screen for
// the focus search, asset services, and a scene manager for the item views of the recycler runs.
struct Engine {
  Engine() : services(assets) {
    QxRegisterLayoutTypes();
    CQXSceneView::RegisterStandardViewTypes();
    CQXRenderSystem::SetNullRenderer(true);
    CQXSurfaceCreationInfo info;
    info.width = 1280;
    info.height = 720;
    surface = QxSurface::CreateSurface(info, 1);
    CQXRenderSystem::GetInstance()->GetRenderer()->Init(surface.get());
    CQXAppContext::GetInstance()->SetScreen(std::make_unique<CQXScreen>(1280, 720, 120, 120));
    IQXAssetServices::SetInstance(&services);
    itemManager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    row = AssetOf(std::make_shared<BenchTemplate>("row", kWidth, kRow, 4), "row.layout");
  }

  CQXAssetManager assets;
  CQXAssetManagerServices services;
  std::unique_ptr<CQXSurface> surface;
  // Apart from the lists', so that its transform system holds only the recycled views.
  std::unique_ptr<CQXSceneManager> itemManager;
  std::shared_ptr<CQXAssetViewTemplate> row;
};

// Built once and kept to the end: the engine's own statics may be gone by the time a static
// object would be destroyed.
Engine& GetEngine() {
  static Engine* engine = new Engine;
  return *engine;
}

// Each list is the one scene of a manager of its own, so that a frame updates that list alone, with
// an application dispatcher that delivers its focus events.
struct ListScene {
  explicit ListScene(uint32_t count)
      : manager(std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo())),
        dispatcher(std::make_shared<CQXEventDispatcher>()) {
    Engine& engine = GetEngine();
    dispatcher->AddEventHandler(manager.get());
    auto description = std::make_shared<BenchTemplate>("list", kWidth, kHeight, 0,
                                                       CQXPropertyMap{{"layout", "CQXColumnLayout"}, {"spacing", "0"}});
    auto view = std::make_unique<CQXListView>();
    view->SetName("list");
    view->BuildTree(manager.get(), AssetOf(description, "list.layout"), 0);
    view->Init();
    view->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
    list = view.get();
    const std::string name = "list" + std::to_string(count);
    std::unique_ptr<CQXSceneNode> scene = std::move(view);
    manager->AddScene(CQXString(name.c_str()), scene, 0, false, nullptr);
    manager->StageScene(CQXString(name.c_str()));
    list->SetAdapter(std::make_unique<RowAdapter>(count, engine.row));
    list->SetRevealDuration(0);
    manager->Update(false, false);
    list->ScrollToVerticalFraction(0.5f);
    manager->Update(false, false);

    // The floor's input: each item's box along the axis, and the streaming region.
    for (uint32_t i = 0; i < count; ++i) {
      const CQXSceneNode* placeholder = list->GetPlaceholder(i);
      tops.push_back(placeholder->GetPosition().y);
      bottoms.push_back(placeholder->GetPosition().y + placeholder->GetSize().y);
      lefts.push_back(placeholder->GetPosition().x);
      rights.push_back(placeholder->GetPosition().x + placeholder->GetSize().x);
    }
    const float factor = list->GetStreamingRegionFactor();
    const float start = -list->GetController(1)->GetPosition();
    regionTop = start + kHeight * 0.5f - kHeight * factor * 0.5f;
    regionBottom = regionTop + kHeight * factor;
    regionLeft = kWidth * 0.5f - kWidth * factor * 0.5f;
    regionRight = regionLeft + kWidth * factor;
  }

  // One frame's work: the scene update (layout, streaming, focus check), then the posted events.
  void Frame() {
    CQXEventDispatcher::SetDefaultDispatcher(dispatcher);
    manager->Update(false, false);
    dispatcher->ProcessEvents();
  }
  // The window's start in the content at which the list stands between runs.
  float Middle() const { return (static_cast<float>(list->GetItemCount()) * kRow - kHeight) * 0.5f; }
  void ScrollTo(float y) { list->ScrollToVerticalFraction(y / (list->GetController(1)->GetLength() - kHeight)); }

  std::unique_ptr<CQXSceneManager> manager;
  std::shared_ptr<CQXEventDispatcher> dispatcher;
  CQXListView* list = nullptr;
  std::vector<float> tops;
  std::vector<float> bottoms;
  std::vector<float> lefts;
  std::vector<float> rights;
  float regionTop = 0.0f;
  float regionBottom = 0.0f;
  float regionLeft = 0.0f;
  float regionRight = 0.0f;
};

ListScene& Scene(uint32_t count) {
  static auto* scenes = new std::map<uint32_t, ListScene*>;
  ListScene*& scene = (*scenes)[count];
  if (scene == nullptr) scene = new ListScene(count);
  return *scene;
}

void BM_UpdateStreaming(benchmark::State& state) {
  ListScene& scene = Scene(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    scene.list->UpdateStreaming();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateStreaming)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Closed intervals on both axes, as the list's region test.
void BM_PlainBoxScan(benchmark::State& state) {
  ListScene& scene = Scene(static_cast<uint32_t>(state.range(0)));
  const size_t count = scene.tops.size();
  for (auto _ : state) {
    size_t inside = 0;
    for (size_t i = 0; i < count; ++i) {
      inside += (scene.bottoms[i] >= scene.regionTop && scene.tops[i] <= scene.regionBottom &&
                 scene.rights[i] >= scene.regionLeft && scene.lefts[i] <= scene.regionRight)
                    ? 1
                    : 0;
    }
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainBoxScan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The window moves a row down, then back up, each step with its frame: every step streams a row in
// and another out.
void BM_ScrollStep(benchmark::State& state) {
  ListScene& scene = Scene(static_cast<uint32_t>(state.range(0)));
  const float middle = scene.Middle();
  float offset = kRow;
  scene.ScrollTo(middle + offset);
  scene.Frame();
  const int builds = g_builds;
  for (auto _ : state) {
    offset = kRow - offset;
    scene.ScrollTo(middle + offset);
    scene.Frame();
  }
  state.counters["builds"] = static_cast<double>(g_builds - builds);
  scene.ScrollTo(middle);
  scene.Frame();
}
BENCHMARK(BM_ScrollStep)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The arrow keys as the program gets them, each press with its focus events and frame: focus goes
// down a row, then back up; the list reveals the focused row.
void PressArrow(ListScene& scene, CQXKeyEvent::KeyCode code) {
  for (const CQXEvent::Type type : {CQXEvent::KeyDown, CQXEvent::KeyUp}) {
    CQXKeyEvent event(type);
    event.m_eKeyCode = code;
    scene.manager->HandleEvent(scene.dispatcher, &event);
    scene.dispatcher->ProcessEvents();
  }
  scene.Frame();
}

// The row in the middle of the window, focused.
CQXSceneView* FocusMiddleRow(ListScene& scene) {
  const uint32_t middle = scene.list->GetItemCount() / 2;
  scene.ScrollTo(scene.Middle());
  scene.Frame();
  auto* row = static_cast<CQXSceneView*>(scene.list->GetItemView(middle));
  if (row == nullptr || !scene.manager->RequestFocus(row, CQXSceneView::StrictFocusRoot)) return nullptr;
  scene.Frame();
  return row;
}

void BM_ArrowKey(benchmark::State& state) {
  ListScene& scene = Scene(static_cast<uint32_t>(state.range(0)));
  CQXSceneView* start = FocusMiddleRow(scene);
  if (start == nullptr) {
    state.SkipWithError("no row to focus");
    return;
  }
  PressArrow(scene, CQXKeyEvent::ArrowDown);
  PressArrow(scene, CQXKeyEvent::ArrowUp);
  const int builds = g_builds;
  bool down = true;
  for (auto _ : state) {
    PressArrow(scene, down ? CQXKeyEvent::ArrowDown : CQXKeyEvent::ArrowUp);
    down = !down;
  }
  if (!down) PressArrow(scene, CQXKeyEvent::ArrowUp);
  if (scene.manager->GetFocusedView() != start) state.SkipWithError("focus did not come back to its row");
  state.counters["builds"] = static_cast<double>(g_builds - builds);
  scene.manager->ClearFocus();
}
BENCHMARK(BM_ArrowKey)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_SetAndClearAdapter(benchmark::State& state) {
  Engine& engine = GetEngine();
  ListScene& scene = Scene(1000);
  const auto count = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    scene.list->SetAdapter(std::make_unique<RowAdapter>(count, engine.row));
    scene.list->SetAdapter(nullptr);
  }
  scene.list->SetAdapter(std::make_unique<RowAdapter>(1000, engine.row));
  scene.ScrollTo(scene.Middle());
  scene.Frame();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetAndClearAdapter)->Arg(1000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_PooledAcquireRelease(benchmark::State& state) {
  Engine& engine = GetEngine();
  CQXPooledViewRecycler recycler;
  for (auto _ : state) {
    std::unique_ptr<CQXSceneView> view = recycler.AcquireView(engine.row, engine.itemManager.get(), nullptr);
    benchmark::DoNotOptimize(view.get());
    recycler.ReleaseView(std::move(view));
  }
}
BENCHMARK(BM_PooledAcquireRelease);

// No dispatcher runs in this program: the deferred deletion deletes at once, inside the loop.
void BM_CreateDeleteAcquireRelease(benchmark::State& state) {
  Engine& engine = GetEngine();
  CQXCreateDeleteViewRecycler recycler;
  for (auto _ : state) {
    std::unique_ptr<CQXSceneView> view = recycler.AcquireView(engine.row, engine.itemManager.get(), nullptr);
    benchmark::DoNotOptimize(view.get());
    recycler.ReleaseView(std::move(view));
  }
}
BENCHMARK(BM_CreateDeleteAcquireRelease);

}  // namespace

int main(int argc, char** argv) {
  // A pass over a list that streamed nothing in would time an empty list.
  for (const uint32_t count : {100u, 1000u, 10000u, 100000u}) {
    ListScene& scene = Scene(count);
    const uint32_t middle = count / 2;
    if (scene.list->GetItemCount() != count || !scene.list->IsItemStreamedIn(middle) ||
        scene.list->IsItemStreamedIn(0)) {
      std::fprintf(stderr, "The %u-item list does not stream around its middle.\n", count);
      return 1;
    }
  }
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const auto median = [&](const std::string& name) {
    const auto found = reporter.medians.find(name);
    return found != reporter.medians.end() ? found->second.cpu : 0.0;
  };
  std::printf("\nMedians (CPU):\n");
  for (const char* count : {"1000", "10000", "100000"}) {
    const double pass = median(std::string("BM_UpdateStreaming/") + count);
    const double floor = median(std::string("BM_PlainBoxScan/") + count);
    std::printf("  %6s items: UpdateStreaming %9.2f us, plain box scan %8.2f us, ratio %.1f\n", count, pass, floor,
                floor > 0.0 ? pass / floor : 0.0);
  }
  const auto ratio = [&](const char* name, const char* large, const char* small) {
    const double big = median(std::string(name) + "/" + large);
    const double little = median(std::string(name) + "/" + small);
    std::printf("  %s: %s items %.2f, %s items %.2f, ratio %.2f\n", name, large, big, small, little,
                little > 0.0 ? big / little : 0.0);
  };
  ratio("BM_ScrollStep", "100000", "100");
  ratio("BM_ArrowKey", "100000", "100");
  const double setSmall = median("BM_SetAndClearAdapter/1000") / 1000.0;
  const double setLarge = median("BM_SetAndClearAdapter/40000") / 40000.0;
  std::printf("  BM_SetAndClearAdapter per item: 40000 items %.2f us, 1000 items %.2f us, ratio %.2f\n",
              setLarge * 1000.0, setSmall * 1000.0, setSmall > 0.0 ? setLarge / setSmall : 0.0);
  const double pooled = median("BM_PooledAcquireRelease");
  const double created = median("BM_CreateDeleteAcquireRelease");
  std::printf("  acquire + release: pooled %.0f ns, create-delete %.0f ns, create-delete / pooled %.1f (goal >= 10)\n",
              pooled, created, pooled > 0.0 ? created / pooled : 0.0);
  return 0;
}

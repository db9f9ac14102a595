// A list view's streaming pass (UpdateStreaming) over 1,000, 10,000 and 100,000 items, against the
// floor of any such pass: a plain loop testing each item's box, read into an array, against the
// streaming region. And an item view taken from and given back to the pooled recycler, against
// building one from its template, initialising it and deleting it (goal: ten times cheaper).
//
// The list is a 400 × 300 column of 400 × 100 rows on a null renderer, scrolled to the middle; its
// pass finds nothing to stream in or out, as on a frame where the window moved less than a row.
// The item template builds a view with four child nodes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "asset/QxAssetManager.h"
#include "asset/QxAssetServices.h"
#include "asset/QxAssetViewTemplate.h"
#include "layout/QxLayoutTypes.h"
#include "render/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/manager/QxSceneManager.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"
#include "view/list/QxListView.h"
#include "view/list/QxNodeAdapter.h"
#include "view/list/QxViewRecycler.h"

namespace {

constexpr float kWidth = 400.0f;
constexpr float kHeight = 300.0f;
constexpr float kRow = 100.0f;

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
  void PopulateItem(uint32_t, CQXSceneView&) override {}

 private:
  uint32_t m_count;
  std::shared_ptr<CQXAssetViewTemplate> m_asset;
};

// The engine's services for building views: a null renderer with a surface, asset services and a
// scene manager.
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
    IQXAssetServices::SetInstance(&services);
    manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    itemManager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    row = AssetOf(std::make_shared<BenchTemplate>("row", kWidth, kRow, 4), "row.layout");
  }

  CQXAssetManager assets;
  CQXAssetManagerServices services;
  std::unique_ptr<CQXSurface> surface;
  // The lists' manager; item views of the recycler runs are built under a manager of their own,
  // whose transform system holds only them (reparenting costs grow with a system's size).
  std::unique_ptr<CQXSceneManager> manager;
  std::unique_ptr<CQXSceneManager> itemManager;
  std::shared_ptr<CQXAssetViewTemplate> row;
};

// Built once and kept to the end: the engine's own statics may be gone by the time a static
// object would be destroyed.
Engine& GetEngine() {
  static Engine* engine = new Engine;
  return *engine;
}

struct ListScene {
  explicit ListScene(uint32_t count) {
    Engine& engine = GetEngine();
    auto description = std::make_shared<BenchTemplate>(
        "list", kWidth, kHeight, 0, CQXPropertyMap{{"layout", "CQXColumnLayout"}, {"spacing", "0"}});
    auto view = std::make_unique<CQXListView>();
    view->SetName("list");
    view->BuildTree(engine.manager.get(), AssetOf(description, "list.layout"), 0);
    view->Init();
    view->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
    list = view.get();
    const std::string name = "list" + std::to_string(count);
    std::unique_ptr<CQXSceneNode> scene = std::move(view);
    engine.manager->AddScene(CQXString(name.c_str()), scene, 0, false, nullptr);
    engine.manager->StageScene(CQXString(name.c_str()));
    list->SetAdapter(std::make_unique<RowAdapter>(count, engine.row));
    engine.manager->Update(false, false);
    list->ScrollToVerticalFraction(0.5f);
    engine.manager->Update(false, false);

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
  for (const uint32_t count : {1000u, 10000u, 100000u}) {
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
  const double pooled = median("BM_PooledAcquireRelease");
  const double created = median("BM_CreateDeleteAcquireRelease");
  std::printf("  acquire + release: pooled %.0f ns, create-delete %.0f ns, create-delete / pooled %.1f (goal >= 10)\n",
              pooled, created, pooled > 0.0 ? created / pooled : 0.0);
  return 0;
}

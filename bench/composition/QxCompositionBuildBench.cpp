// Building scene views from compositions with the null renderer: a 300-layer composition (solids
// and nulls, every tenth a text layer, every third parented to the layer before it) read and built
// into a view, against reading the same stream alone; loading 20,000 layers that form one parent
// chain against loading them unparented; and CreateTimeline on a 1,000-track store
// over a view of 1,000 layer nodes, against creating the same timeline and binding its tracks
// through an id → node hash map, and against binding as a track-by-track search would (each track
// looked up in the store and its node among the view's draw children). Prints the medians, µs per
// layer and the ratios.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "../QxBenchCompositionStream.h"
#include "../QxBenchMedians.h"
#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "app/QxFramework.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/decoders/QxAEFilterUtilities.h"
#include "composition/AEFilter.pb.h"
#include "composition/QxAEViewTemplate.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"
#include "scene/manager/QxSceneManager.h"
#include "text/QxTextEngine.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"

namespace {

constexpr int kBuildLayers = 300;
constexpr int kTimelineTracks = 1000;
constexpr int kChainLayers = 20000;
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

CQXSceneManager* g_manager = nullptr;

enum class Parenting { EveryThird, Chain, None };

// A composition stream (version 2.11, no checksum) of count layers: every third parented to the
// layer before it, every one parented to the layer before it, or none parented.
std::string Stream(int count, Parenting parenting = Parenting::EveryThird) {
  aefilter::AELayout layout;
  aefilter::AEComposition* comp = qxbench::AddBenchComposition(layout, "bench");
  qxbench::AddBenchSource(layout, 1, aefilter::AE_SOLID_SRC);
  qxbench::AddBenchSource(layout, 2, aefilter::AE_NULL_SRC);
  for (int i = 0; i < count; ++i) {
    aefilter::AELayer* layer = qxbench::AddGridLayer(comp, i, "layer " + std::to_string(i), i % 2 + 1);
    if ((parenting == Parenting::EveryThird && i % 3 == 2) || (parenting == Parenting::Chain && i > 0))
      layer->set_parentid(i);
    if (i % 10 == 9) {
      aefilter::AETextInfo* text = layer->mutable_textinfo();
      text->set_justification(aefilter::AE_TEXT_LEFT);
      text->set_fontsize(24);
      aefilter::AEColor* color = text->mutable_fontcolor();
      color->set_alpha(1);
      color->set_red(1);
      color->set_green(1);
      color->set_blue(1);
      text->set_fontname("Bench Sans");
      text->set_ispointtext(true);
      text->set_boundswidth(200);
      text->set_islabel(true);
      text->set_text("label " + std::to_string(i));
    }
  }
  return qxbench::LayoutStream(layout);
}

std::shared_ptr<CQXAEViewTemplate> Read(const std::string& bytes) {
  CQXAEFilterUtilities::MemoryIStream stream(bytes.data(), bytes.size());
  return CQXAEViewTemplate::CreateFromStream(stream);
}

std::shared_ptr<CQXAssetViewTemplate> AssetOf(const std::shared_ptr<CQXAEViewTemplate>& description) {
  auto asset = std::make_shared<CQXAssetViewTemplate>();
  asset->SetTemplate(description);
  return asset;
}

void BM_BuildComposition(benchmark::State& state) {
  const std::string bytes = Stream(kBuildLayers);
  for (auto _ : state) {
    auto view = std::make_unique<CQXSceneView>();
    view->BuildTree(g_manager, AssetOf(Read(bytes)), 0);
    benchmark::DoNotOptimize(view->GetChildCount());
  }
}
BENCHMARK(BM_BuildComposition)->Unit(benchmark::kMicrosecond);

// Loading (reading and building) a composition whose layers form one parent chain, against the same
// number of layers with no parents: the chain should cost about as much per layer.
void LoadLayers(benchmark::State& state, Parenting parenting) {
  const std::string bytes = Stream(static_cast<int>(state.range(0)), parenting);
  for (auto _ : state) {
    auto view = std::make_unique<CQXSceneView>();
    view->BuildTree(g_manager, AssetOf(Read(bytes)), 0);
    benchmark::DoNotOptimize(view->GetChildCount());
  }
}
void BM_LoadChain(benchmark::State& state) { LoadLayers(state, Parenting::Chain); }
void BM_LoadFlat(benchmark::State& state) { LoadLayers(state, Parenting::None); }
BENCHMARK(BM_LoadChain)->Arg(kChainLayers)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFlat)->Arg(kChainLayers)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_ReadComposition(benchmark::State& state) {
  const std::string bytes = Stream(kBuildLayers);
  for (auto _ : state) benchmark::DoNotOptimize(Read(bytes));
}
BENCHMARK(BM_ReadComposition)->Unit(benchmark::kMicrosecond);

// A view of kTimelineTracks layer nodes and a template whose store has one position track per
// layer, made once.
struct TimelineScene {
  TimelineScene() {
    description = Read(Stream(kTimelineTracks));
    store = std::make_shared<CQXTimelineBackingStore>();
    for (int i = 0; i < kTimelineTracks; ++i) {
      CQXTimelineTrack* track = store->AddTrack(i, CQXTimelineTrack::Position, CQXString("layer " + std::to_string(i)));
      track->SetTargetId(i + 1);
      CQXTimelineKeyTimeDescription key;
      key.value = CQXVariant(glm::vec3(0.0f));
      track->AddKeyTime(key);
      key.duration = 500;
      key.value = CQXVariant(glm::vec3(100.0f, 0.0f, 0.0f));
      track->AddKeyTime(key);
    }
    store->UpdateDuration();
    auto source = std::make_shared<CQXAssetTimelineSource>();
    source->SetBackingStore(store);
    description->SetTimelineSource(source);
    view = std::make_unique<CQXSceneView>();
    view->BuildTree(g_manager, AssetOf(description), 0);
  }
  std::shared_ptr<CQXAEViewTemplate> description;
  std::shared_ptr<CQXTimelineBackingStore> store;
  std::unique_ptr<CQXSceneView> view;
};

TimelineScene& Scene() {
  static TimelineScene scene;
  return scene;
}

void BM_CreateTimeline(benchmark::State& state) {
  TimelineScene& scene = Scene();
  for (auto _ : state) {
    std::unique_ptr<CQXTimeline> timeline(scene.description->CreateTimeline(scene.view.get()));
    benchmark::DoNotOptimize(timeline.get());
  }
}
BENCHMARK(BM_CreateTimeline)->Unit(benchmark::kMicrosecond);

void BM_HashMapBinding(benchmark::State& state) {
  TimelineScene& scene = Scene();
  for (auto _ : state) {
    std::unique_ptr<CQXTimeline> timeline = scene.store->CreateTimeline(scene.view.get());
    std::unordered_map<int32_t, CQXSceneNode*> nodes;
    for (size_t i = 0; i < scene.view->GetDrawChildCount(); ++i) {
      CQXSceneNode* node = scene.view->GetDrawChild(static_cast<int32_t>(i));
      nodes.try_emplace(node->GetUniqueNumber(), node);
    }
    for (uint32_t i = 0; i < timeline->GetTrackCount(); ++i) {
      const auto found = nodes.find(timeline->GetTrack(i)->GetTargetId());
      timeline->SetTrackTargetAt(i, found != nodes.end() ? found->second : nullptr);
    }
    benchmark::DoNotOptimize(timeline.get());
  }
}
BENCHMARK(BM_HashMapBinding)->Unit(benchmark::kMicrosecond);

void BM_TrackByTrackSearch(benchmark::State& state) {
  TimelineScene& scene = Scene();
  for (auto _ : state) {
    std::unique_ptr<CQXTimeline> timeline = scene.store->CreateTimeline(scene.view.get());
    for (int32_t id = 0; id < static_cast<int32_t>(scene.store->GetTrackCount()); ++id) {
      const CQXTimelineTrack* track = scene.store->GetTrack(id);
      if (track != nullptr) timeline->SetTrackTarget(id, scene.view->FindDrawChildById(track->GetTargetId()));
    }
    benchmark::DoNotOptimize(timeline.get());
  }
}
BENCHMARK(BM_TrackByTrackSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  CQXRenderSystem::SetNullRenderer(true);
  CQXFramework* framework = CQXFramework::GetInstance();
  QxRegisterAssetDecoders(*framework->GetAssetLoader());
  framework->GetTextEngine()->AddFont(CQXString(kFont), CQXString("Bench Sans"), CQXString("Book"));
  CQXSurfaceCreationInfo info;
  info.width = 1920;
  info.height = 1080;
  std::unique_ptr<CQXSurface> surface = QxSurface::CreateSurface(info, 1);
  if (surface == nullptr || !CQXRenderSystem::GetInstance()->GetRenderer()->Init(surface.get())) return 1;
  int status = 0;
  {
    CQXSceneManager manager(&CQXQorvexFocusEngine::GetClassTypeInfo());
    g_manager = &manager;
    qxbench::MedianReporter reporter;
    if (!qxbench::RunWithMedians(argc, argv, reporter)) status = 1;
    const auto median = [&reporter](const char* name) {
      const auto found = reporter.medians.find(name);
      return found != reporter.medians.end() ? found->second.cpu : 0.0;
    };
    const double build = median("BM_BuildComposition");
    const double read = median("BM_ReadComposition");
    const double create = median("BM_CreateTimeline");
    const double hashed = median("BM_HashMapBinding");
    const double search = median("BM_TrackByTrackSearch");
    const auto medianOf = [&reporter](const std::string& name) {
      const auto found = reporter.medians.find(name + "/" + std::to_string(kChainLayers));
      return found != reporter.medians.end() ? found->second.cpu : 0.0;
    };
    const double chain = medianOf("BM_LoadChain");
    const double flat = medianOf("BM_LoadFlat");
    if (chain > 0 && flat > 0) {
      std::printf("\n%d layers: load as one parent chain %.0f ms, with no parents %.0f ms, ratio %.2f\n", kChainLayers,
                  chain, flat, chain / flat);
    }
    if (read > 0 && hashed > 0) {
      std::printf(
          "\n%d layers: build %.0f µs (%.2f µs per layer), read alone %.0f µs (%.2f µs per layer), ratio %.2f\n",
          kBuildLayers, build, build / kBuildLayers, read, read / kBuildLayers, build / read);
      std::printf(
          "%d tracks: CreateTimeline %.0f µs, hash-map binding %.0f µs (ratio %.2f), track-by-track search " "%.0f µs (ratio %.1f)\n",
          kTimelineTracks, create, hashed, create / hashed, search, search / hashed);
    }
    Scene().view.reset();
    g_manager = nullptr;
  }
  CQXFramework::DestroyInstance();
  CQXRenderSystem::DestroyInstance();
  return status;
}

// Binding 200 view references by name under a loaded 300-layer composition (every third layer
// parented to the one before it) on a started application with the null renderer: each reference
// is added under the composition, finds its layer by name, takes it into its view controller,
// raises its events and applies its props. Against the two parts of that work done alone: the
// composition's own search for the same 200 names (a walk over its layers, as each binding makes),
// and looking the same names up in a hash map of the composition's nodes, built once (what a name
// lookup costs with an index). Prints the median of each and the ratios.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "../QxBenchCompositionStream.h"
#include "../QxBenchMedians.h"
#include "QxReactBenchSupport.h"
#include "app/QxApp.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/decoders/QxAEFilterUtilities.h"
#include "component/events/Event.h"
#include "composition/AEFilter.pb.h"
#include "composition/QxAEViewTemplate.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxSurface.h"
#include "modules/core/IBridge.h"
#include "renderer/QxRenderSystem.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowViewRef.h"
#include "view/QxSceneView.h"

namespace {

constexpr int kLayers = 300;
constexpr int kReferences = 200;

std::string LayerName(int index) { return "layer " + std::to_string(index); }

// The composition file (version 2.11, no checksum): kLayers solid layers, every third parented to
// the layer before it.
std::string CompositionStream() {
  aefilter::AELayout layout;
  aefilter::AEComposition* comp = qxbench::AddBenchComposition(layout, "bind bench");
  qxbench::AddBenchSource(layout, 1, aefilter::AE_SOLID_SRC);
  for (int i = 0; i < kLayers; ++i) {
    aefilter::AELayer* layer = qxbench::AddGridLayer(comp, i, LayerName(i), 1);
    if (i % 3 == 2) layer->set_parentid(i);
  }
  return qxbench::LayoutStream(layout);
}

// The names bound: spread over the whole composition, parented layers included.
std::vector<std::string> BoundNames() {
  std::vector<std::string> names;
  for (int k = 0; k < kReferences; ++k) names.push_back(LayerName(k * kLayers / kReferences));
  return names;
}

// A started application whose asset folder holds the composition, and a composition node that
// loaded it.
struct BindBenchScene {
  BindBenchScene() {
    app.PrepareQuietly(surface);
    assets = std::filesystem::temp_directory_path() / ("qx_bench_view_ref_bind_" + std::to_string(::getpid()));
    std::filesystem::create_directories(assets / "layout/default");
    std::ofstream(assets / "layout/default/bind_bench.layout", std::ios::binary) << CompositionStream();
    app.SetAssetsPath(CQXString((assets.string() + "/").c_str()));
    if (!app.Init()) return;
    composition = std::make_unique<qx::react::ShadowComposition>();
    if (!composition->Init(&bridge, 2, CQXString("Composition"))) return;
    composition->UpdateProps(qx::dyn::Value::makeObject({{"source", "bind_bench"}}));
    ready = composition->GetRootNode() != nullptr;
  }
  ~BindBenchScene() {
    composition.reset();
    std::filesystem::remove_all(assets);
  }

  std::filesystem::path assets;
  qxbench::NullSurface surface;
  qxbench::HeadlessApp app;
  qxbench::SilentBridge bridge;
  std::unique_ptr<qx::react::ShadowComposition> composition;
  bool ready = false;
};

BindBenchScene* g_scene = nullptr;

void BM_BindReferencesByName(benchmark::State& state) {
  const std::vector<std::string> names = BoundNames();
  std::vector<std::unique_ptr<qx::react::ShadowViewRef>> references;
  uint64_t tag = 10;
  for (const std::string& name : names) {
    auto reference = std::make_unique<qx::react::ShadowViewRef>();
    reference->Init(&g_scene->bridge, tag++, CQXString("ViewRef"));
    reference->UpdateProps(qx::dyn::Value::makeObject({{"name", name}, {"opacity", 1.0}}));
    references.push_back(std::move(reference));
  }
  qx::react::ShadowComposition& composition = *g_scene->composition;
  int64_t bound = 0;
  for (auto _ : state) {
    for (auto& reference : references) composition.AddChild(reference.get());
    for (auto& reference : references) bound += reference->GetBoundNode() != nullptr ? 1 : 0;
    state.PauseTiming();
    while (composition.GetChildCount() > 0) composition.RemoveChild(composition.GetChildCount() - 1);
    state.ResumeTiming();
  }
  if (bound != static_cast<int64_t>(state.iterations()) * kReferences) state.SkipWithError("a reference did not bind");
}
BENCHMARK(BM_BindReferencesByName)->Unit(benchmark::kMicrosecond);

void IndexNodes(CQXSceneNode* node, std::unordered_map<std::string, CQXSceneNode*>& index) {
  for (size_t i = 0; i < node->GetChildCount(); ++i) {
    CQXSceneNode* child = node->GetChild(static_cast<int32_t>(i));
    index.emplace(child->GetName().GetStdString(), child);
    IndexNodes(child, index);
  }
}

void BM_HashMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, CQXSceneNode*> index;
  IndexNodes(g_scene->composition->GetRootNode(), index);
  const std::vector<std::string> names = BoundNames();
  int64_t found = 0;
  for (auto _ : state) {
    for (const std::string& name : names) {
      const auto it = index.find(name);
      benchmark::DoNotOptimize(it);
      found += it != index.end() ? 1 : 0;
    }
  }
  if (found != static_cast<int64_t>(state.iterations()) * kReferences) state.SkipWithError("a name was not found");
}
BENCHMARK(BM_HashMapLookup)->Unit(benchmark::kMicrosecond);

// The search a reference makes when it binds: the composition's own lookup by name, layer by layer.
void BM_CompositionFindNode(benchmark::State& state) {
  CQXSceneNode* root = g_scene->composition->GetRootNode();
  std::vector<CQXString> names;
  for (const std::string& name : BoundNames()) names.emplace_back(name.c_str());
  int64_t found = 0;
  for (auto _ : state) {
    for (const CQXString& name : names) {
      CQXSceneNode* node = root->FindNode(name);
      benchmark::DoNotOptimize(node);
      found += node != nullptr ? 1 : 0;
    }
  }
  if (found != static_cast<int64_t>(state.iterations()) * kReferences) state.SkipWithError("a name was not found");
}
BENCHMARK(BM_CompositionFindNode)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  {
    BindBenchScene scene;
    if (!scene.ready) {
      std::fprintf(stderr, "the composition did not load\n");
      return 1;
    }
    g_scene = &scene;
    qxbench::MedianReporter reporter;
    if (!qxbench::RunWithMedians(argc, argv, reporter)) status = 1;
    const double bind = reporter.Cpu("BM_BindReferencesByName");
    const double search = reporter.Cpu("BM_CompositionFindNode");
    const double lookup = reporter.Cpu("BM_HashMapLookup");
    if (bind > 0 && search > 0 && lookup > 0) {
      std::printf("\n%d references in a %d-layer composition (median CPU time):\n", kReferences, kLayers);
      std::printf("  binding by name %.1f us (%.2f us each)\n", bind, bind / kReferences);
      std::printf("  the composition's search for the names alone %.1f us: binding / search %.1f\n", search,
                  bind / search);
      std::printf("  hash-map lookup of the names %.2f us: search / hash map %.1f, binding / hash map %.1f\n", lookup,
                  search / lookup, bind / lookup);
    }
    g_scene = nullptr;
  }
  CQXRenderSystem::DestroyInstance();
  return status;
}

// React scroll views on a started application (null renderer, 1280 × 720 surface): an
// "RCTScrollView" filling a 1280 × 720 root "RCTView" whose view stands in a staged screen scene,
// with its "RCTScrollContentView" child and items that are plain "RCTView"s of 1280 × 100.
//
//   Insertion: one batch puts N items (250, 500, 1,000, 2,000) into the content node the way the
//   UI manager's "setChildren" does (AddChild in order), then lays the tree out from the root as
//   the bridge does after a batch: into the content of a scroll view already on screen, and as a
//   batch that mounts the scroll view (the content filled before it joins its scroll view).
//   Against libs/flexbox alone on the same tree (root, scroll node with flex 1, column content, N
//   fixed-size children): appending the children and one layout. The nodes are made once; taking
//   the items out again is not timed. The sizes show how the batch grows with N; "layouts" counts
//   the layouts of the content's subtree in a batch.
//   Frames: 10,000 items (mounted), the window in the middle of the content, frames as the program's
//   loop makes them (an update pass, drawn on the null renderer when it found a change). A frame
//   while scrolling (the window moves 50 px, back and forth over 10,000 px) against an idle frame of
//   the same scene (nothing moved: the pass finds no change and nothing is drawn); the scrolling
//   frame again at 1,000 items, for how it grows with the items; and a refresh frame (forced, as
//   when the window asks for one: the whole scene marked dirty, laid out and drawn).
//
// After the runs the program prints the medians and the ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxReactBenchSupport.h"
#include "flexbox/QxFlexNode.h"
#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "shadow/ShadowScrollView.h"
#include "shadow/ShadowView.h"
#include "signal/signal/QxSignalHandler.h"
#include "view/QxSceneView.h"
#include "view/list/QxListView.h"

namespace {

constexpr float kScrollBenchWidth = 1280.0f;
constexpr float kScrollBenchHeight = 720.0f;
constexpr float kScrollItemHeight = 100.0f;
constexpr int kFrameItems = 10000;
constexpr int kLargestBatch = 2000;
constexpr float kScrollStep = 50.0f;
constexpr float kScrollSpan = 10000.0f;

qx::dyn::Value ScrollBenchStyle(float width, float height) {
  return qx::dyn::Value::makeObject({{"width", static_cast<double>(width)}, {"height", static_cast<double>(height)}});
}

// The application, its staged screen, and a scroll view under a root view, with items made ahead.
struct ScrollBenchScene {
  ScrollBenchScene() {
    app.PrepareQuietly(surface);
    if (!app.Init()) return;
    app.SetRenderingThrottled(false);
    CQXSceneManager* manager = app.GetSceneManager();
    auto screenView = std::make_unique<CQXSceneView>();
    screenView->SetSceneManager(manager);
    screenView->SetSize(glm::vec3(kScrollBenchWidth, kScrollBenchHeight, 0.1f));
    screenView->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
    auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>();
    camera->SetSceneManager(manager);
    screenView->AddChild(std::move(camera));
    screen = screenView.get();
    std::unique_ptr<CQXSceneNode> node = std::move(screenView);
    if (!manager->AddScene(CQXString("scrollbench"), node, 0, false, nullptr)) return;
    if (!manager->StageScene(CQXString("scrollbench"))) return;

    root = Make<qx::react::ShadowView>("RCTView");
    if (root == nullptr) return;
    root->UpdateProps(ScrollBenchStyle(kScrollBenchWidth, kScrollBenchHeight));
    root->SetParentageCheck([](const qx::react::ShadowView*) { return true; });
    screen->AddChild(std::unique_ptr<CQXSceneNode>(root->GetCounterpart()));
    scrollView = Make<qx::react::ShadowScrollView>("RCTScrollView");
    content = Make<qx::react::ShadowScrollContentData>("RCTScrollContentView");
    if (scrollView == nullptr || content == nullptr) return;
    // As the shadow tree makes it: the kind's defaults under the props.
    qx::dyn::Value props = scrollView->GetDefaultProps();
    props.insert("flex", 1.0);
    scrollView->UpdateProps(props);
    scrollView->AddChild(content);
    root->AddChild(scrollView);
    content->GetYogaNode()->SubtreeLayoutApplied.Connect(layoutCounter,
                                                         [this](const qx::react::YogaNode*) { ++contentLayouts; });
    LayOut();
    ready = true;
  }
  ~ScrollBenchScene() {
    if (content != nullptr) RemoveItems();
    if (screen != nullptr && root != nullptr) (void)screen->RemoveChild(root->GetCounterpart()).release();
    while (!nodes.empty()) nodes.pop_back();
  }

  template <class T>
  T* Make(const char* reactClassName) {
    auto made = std::make_unique<T>();
    T* raw = made.get();
    if (!raw->Init(&bridge, nextTag++, CQXString(reactClassName))) return nullptr;
    nodes.push_back(std::move(made));
    return raw;
  }
  // count more items, made and kept aside.
  bool MakeItems(int count) {
    for (int i = 0; i < count; ++i) {
      qx::react::ShadowView* item = Make<qx::react::ShadowView>("RCTView");
      if (item == nullptr) return false;
      item->UpdateProps(ScrollBenchStyle(kScrollBenchWidth, kScrollItemHeight));
      items.push_back(item);
    }
    return true;
  }
  // The first count items into the content in one batch, then the layout after the batch. Into the
  // content of the scroll view on screen, or, as a batch that mounts the scroll view, into the
  // content before it joins the scroll view (React makes children before their parents).
  void AddBatch(int count, bool mount) {
    for (int i = 0; i < count; ++i) content->AddChild(items[static_cast<size_t>(i)]);
    if (mount) scrollView->AddChild(content);
    LayOut();
  }
  // An empty content again, laid out; out of the scroll view when the next batch mounts it.
  void ClearBatch(bool mount) {
    if (mount && scrollView->GetChildCount() > 0) scrollView->RemoveChild(0);
    RemoveItems();
    LayOut();
  }
  void RemoveItems() {
    while (content->GetChildCount() > 0) content->RemoveChild(content->GetChildCount() - 1);
  }
  void LayOut() { root->GetYogaNode()->CalculateLayout(glm::vec2(kScrollBenchWidth, kScrollBenchHeight)); }
  // A frame as the program's loop makes it: an update pass and, when it found a change, its (null)
  // drawing, which also runs the GPU work the pass posted. Forced, as when the window asks for a
  // refresh, the pass marks the whole scene dirty and always draws.
  void Frame(bool force = false) {
    if (!app.Update(force, true)) return;
    app.Draw();
    app.FinishFrame();
  }
  CQXListView* List() const { return scrollView->GetListView(); }

  qxbench::NullSurface surface;
  qxbench::HeadlessApp app;
  qxbench::SilentBridge bridge;
  CQXSceneView* screen = nullptr;
  uint64_t nextTag = 2;
  // In the order of making; destroyed in reverse.
  std::vector<std::unique_ptr<qx::react::ReactComponent>> nodes;
  qx::react::ShadowView* root = nullptr;
  qx::react::ShadowScrollView* scrollView = nullptr;
  qx::react::ShadowScrollContentData* content = nullptr;
  std::vector<qx::react::ShadowView*> items;
  CQXSignalHandler layoutCounter;
  // The layouts of the content's subtree so far (each applies every item's size).
  int64_t contentLayouts = 0;
  bool ready = false;
};

ScrollBenchScene* g_scrollScene = nullptr;

void RunScrollViewBatch(benchmark::State& state, bool mount) {
  ScrollBenchScene& scene = *g_scrollScene;
  const int count = static_cast<int>(state.range(0));
  scene.ClearBatch(mount);
  int64_t layouts = 0;
  for (auto _ : state) {
    const int64_t before = scene.contentLayouts;
    scene.AddBatch(count, mount);
    state.PauseTiming();
    layouts += scene.contentLayouts - before;
    scene.ClearBatch(mount);
    state.ResumeTiming();
  }
  if (mount) {
    scene.scrollView->AddChild(scene.content);
    scene.LayOut();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
  state.counters["layouts"] = static_cast<double>(layouts) / static_cast<double>(state.iterations());
}

void BM_ScrollViewInsertBatch(benchmark::State& state) { RunScrollViewBatch(state, false); }
BENCHMARK(BM_ScrollViewInsertBatch)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ScrollViewMountBatch(benchmark::State& state) { RunScrollViewBatch(state, true); }
BENCHMARK(BM_ScrollViewMountBatch)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The same tree in libs/flexbox alone.
void BM_FlexboxAppendAndLayout(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  CQXFlexNode root;
  root.SetWidth(kScrollBenchWidth);
  root.SetHeight(kScrollBenchHeight);
  CQXFlexNode scroll;
  scroll.SetFlex(1.0f);
  root.AppendChild(&scroll);
  CQXFlexNode content;
  content.SetFlexDirection(EQXFlexDirection::Column);
  scroll.AppendChild(&content);
  std::vector<CQXFlexNode> items(static_cast<size_t>(count));
  for (CQXFlexNode& item : items) {
    item.SetWidth(kScrollBenchWidth);
    item.SetHeight(kScrollItemHeight);
  }
  for (auto _ : state) {
    for (CQXFlexNode& item : items) content.AppendChild(&item);
    root.CalculateLayout(kScrollBenchWidth, kScrollBenchHeight);
    benchmark::DoNotOptimize(items.back().GetLayoutTop());
    state.PauseTiming();
    while (content.GetChildCount() > 0) content.RemoveChild(content.GetChild(content.GetChildCount() - 1));
    root.CalculateLayout(kScrollBenchWidth, kScrollBenchHeight);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_FlexboxAppendAndLayout)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The window's start in the content at which the frame runs begin.
float FrameMiddle(int count) { return (static_cast<float>(count) * kScrollItemHeight - kScrollBenchHeight) * 0.5f; }

// Puts count items in and the window in the middle, settled.
void PrepareFrameScene(ScrollBenchScene& scene, int count) {
  if (static_cast<int>(scene.content->GetChildCount()) != count) {
    // Mounted, as into a scroll view already on screen each item would lay the content out again.
    scene.ClearBatch(true);
    scene.AddBatch(count, true);
  }
  // The list learns its content's extent in a frame; only then does an offset mean a place.
  for (int i = 0; i < 2; ++i) scene.Frame();
  scene.scrollView->ScrollTo(0.0f, FrameMiddle(count), false);
  for (int i = 0; i < 4; ++i) scene.Frame();
}

void BM_IdleFrame(benchmark::State& state) {
  ScrollBenchScene& scene = *g_scrollScene;
  PrepareFrameScene(scene, static_cast<int>(state.range(0)));
  for (auto _ : state) scene.Frame();
}
BENCHMARK(BM_IdleFrame)->Arg(kFrameItems)->Unit(benchmark::kMicrosecond);

void BM_RefreshFrame(benchmark::State& state) {
  ScrollBenchScene& scene = *g_scrollScene;
  PrepareFrameScene(scene, static_cast<int>(state.range(0)));
  for (auto _ : state) scene.Frame(true);
}
BENCHMARK(BM_RefreshFrame)->Arg(kFrameItems)->Unit(benchmark::kMicrosecond);

void BM_ScrollingFrame(benchmark::State& state) {
  ScrollBenchScene& scene = *g_scrollScene;
  PrepareFrameScene(scene, static_cast<int>(state.range(0)));
  const float middle = FrameMiddle(static_cast<int>(state.range(0)));
  float offset = 0.0f;
  float step = kScrollStep;
  for (auto _ : state) {
    if (offset + step > kScrollSpan * 0.5f || offset + step < -kScrollSpan * 0.5f) step = -step;
    offset += step;
    scene.scrollView->ScrollTo(0.0f, middle + offset, false);
    scene.Frame();
  }
  // The next run starts from a settled list.
  scene.scrollView->ScrollTo(0.0f, middle, false);
  for (int i = 0; i < 4; ++i) scene.Frame();
}
BENCHMARK(BM_ScrollingFrame)->Arg(1000)->Arg(kFrameItems)->Unit(benchmark::kMicrosecond);

// The scene is what the runs assume: items laid out and streamed around the window only.
bool ScrollSceneWorks(ScrollBenchScene& scene) {
  PrepareFrameScene(scene, kFrameItems);
  CQXListView* list = scene.List();
  const uint32_t middle = static_cast<uint32_t>(FrameMiddle(kFrameItems) / kScrollItemHeight);
  const bool works = list != nullptr && list->GetItemCount() == static_cast<uint32_t>(kFrameItems) &&
                     list->IsItemVisible(middle) && !list->IsItemVisible(0) &&
                     list->GetItemView(middle) == scene.items[middle]->GetCounterpart() &&
                     scene.items[kFrameItems - 1]->GetCounterpart()->GetSize() ==
                         glm::vec3(kScrollBenchWidth, kScrollItemHeight, 0.1f) &&
                     scene.content->GetContentSize() ==
                         glm::vec2(kScrollBenchWidth, static_cast<float>(kFrameItems) * kScrollItemHeight);
  if (!works && list != nullptr) {
    const glm::vec3 last = scene.items[kFrameItems - 1]->GetCounterpart()->GetSize();
    const glm::vec2 size = scene.content->GetContentSize();
    std::fprintf(
        stderr,
        "items %u, middle %u visible %d, first visible %d, middle view %s, last item %g x %g, content %g x %g\n",
        list->GetItemCount(), middle, list->IsItemVisible(middle), list->IsItemVisible(0),
        list->GetItemView(middle) == scene.items[middle]->GetCounterpart() ? "its own" : "another", last.x, last.y,
        size.x, size.y);
  }
  scene.RemoveItems();
  scene.LayOut();
  return works;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  {
    ScrollBenchScene scene;
    if (!scene.ready || !scene.MakeItems(std::max(kFrameItems, kLargestBatch))) {
      std::fprintf(stderr, "the scroll view scene could not be built\n");
      return 1;
    }
    if (!ScrollSceneWorks(scene)) {
      std::fprintf(stderr, "the 10,000-item scroll view does not lay out and stream around its middle\n");
      return 1;
    }
    g_scrollScene = &scene;
    qxbench::MedianReporter reporter;
    if (!qxbench::RunWithMedians(argc, argv, reporter)) status = 1;
    std::printf("\nMedians (CPU):\n");
    for (const char* count : {"250", "500", "1000", "2000"}) {
      const std::string insert = std::string("BM_ScrollViewInsertBatch/") + count;
      const std::string mount = std::string("BM_ScrollViewMountBatch/") + count;
      const double inserted = reporter.Cpu(insert);
      const double mounted = reporter.Cpu(mount);
      const double flex = reporter.Cpu(std::string("BM_FlexboxAppendAndLayout/") + count);
      std::printf(
          "  %5s items: into the scroll view on screen %9.3f ms (%.0f content layouts), as a mount %7.3f ms (%.0f), " "libs/flexbox append + layout %6.3f ms; ratios %.1f and %.1f\n",
          count, inserted, reporter.Counter(insert, "layouts"), mounted, reporter.Counter(mount, "layouts"), flex,
          flex > 0.0 ? inserted / flex : 0.0, flex > 0.0 ? mounted / flex : 0.0);
    }
    const std::string items = "/" + std::to_string(kFrameItems);
    const double idle = reporter.Cpu("BM_IdleFrame" + items);
    const double refresh = reporter.Cpu("BM_RefreshFrame" + items);
    const double scrolling = reporter.Cpu("BM_ScrollingFrame" + items);
    const double fewer = reporter.Cpu("BM_ScrollingFrame/1000");
    std::printf("  %d items: scrolling frame %.1f µs, idle frame %.2f µs, ratio %.0f\n", kFrameItems, scrolling, idle,
                idle > 0.0 ? scrolling / idle : 0.0);
    std::printf("  scrolling frame at %d items against 1000 items: %.1f µs / %.1f µs, ratio %.1f\n", kFrameItems,
                scrolling, fewer, fewer > 0.0 ? scrolling / fewer : 0.0);
    std::printf("  %d items: refresh frame (forced, the whole scene dirty) %.1f µs\n", kFrameItems, refresh);
    g_scrollScene = nullptr;
  }
  CQXRenderSystem::DestroyInstance();
  return status;
}

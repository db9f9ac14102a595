// "UIManager" batches from JavaScript, on a started application (null renderer, 1280 × 720 surface)
// with the React screen staged: 100 views, 1,000 coloured views and 100 texts under the root, and a
// marker view whose new width ends every batch. Timed from the call into the bundle until the
// marker has its new width, pumping frames as the program's loop makes them.
//
//   BM_BatchFromJavaScript/N   N calls (100,000 and 1,000,000), each an "updateView" of one of the
//                              100 views (a new opacity), against BM_BatchNatively/N: the same
//                              calls made natively to the shadow tree's UpdateView with the same
//                              props (no bridge, no conversion from JavaScript, no deferred
//                              queue), and one layout pass. The longest frame (in the main thread's
//                              processor time) while a batch was applied is kept.
//   BM_ColourBatchFromJavaScript  1,000 "updateView"s, each a new "backgroundColor" of one of the
//                              1,000 coloured views, against BM_ColourSettersNatively: the engine's
//                              own setter (ViewUtilities::SetBackgroundColor) on the same 1,000
//                              engine views with the same colours, the marker's width and the
//                              same frames.
//   BM_TextBatchFromJavaScript 100 "updateView"s of the raw texts (a new "text"), against
//                              BM_TextSettersNatively: the text nodes' SetText with the same
//                              texts, each measured again as the layout measures it, the marker's
//                              width and the same frames.
//
// Prints the medians per call, the ratios, how 1,000,000 calls compare with 100,000 (1 is linear),
// and the longest frame while a batch was applied.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxBatchedBridgeScript.h"
#include "QxReactBenchSupport.h"
#include "QxReactScreenHost.h"
#include "app/QxApp.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "component/ReactComponent.h"
#include "cxxreact/JSBigString.h"
#include "device/QxStartupHeapLinux.h"
#include "dynamic/QxDynValue.h"
#include "props/TryInitFromValue.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowTree.h"
#include "utility/ViewUtilities.h"

namespace {

constexpr int kBatchViews = 100;
constexpr double kBusyFrameMs = 0.2;
constexpr uint64_t kBatchMarker = 500;
constexpr int kColourViews = 1000;
constexpr uint64_t kColourBase = 1000;
constexpr int kTexts = 100;
constexpr uint64_t kTextBase = 3000;
constexpr uint64_t kTextRow = 2999;
// The bundle's palette, which the coloured views cycle through batch after batch.
constexpr std::array<uint32_t, 8> kBatchPalette = {0xffe53935, 0xff8e24aa, 0xff3949ab, 0xff039be5,
                                                   0xff00897b, 0xff7cb342, 0xfffdd835, 0xfffb8c00};

// UIBench.update(count, width): count updates over the views 2 ... 101, then the marker's width.
// UIBench.colours(shift, width): every coloured view (tags 1000 ...) the palette's colour shift
// places further on, then the marker. UIBench.texts(round, width): every raw text (tags 3001,
// 3003, ...) "Item <i> of round <round>", then the marker.
const char* const kBatchBundleBody = R"JS(
  var palette = [0xffe53935, 0xff8e24aa, 0xff3949ab, 0xff039be5, 0xff00897b, 0xff7cb342, 0xfffdd835, 0xfffb8c00];
  callable.AppRegistry = { runApplication: function () {
    var ui = global.nativeModuleProxy.UIManager;
    var children = [];
    for (var i = 0; i < 100; ++i) {
      ui.createView(2 + i, 'RCTView', 1, {width: 10, height: 10, backgroundColor: 0xff808080});
      children.push(2 + i);
    }
    ui.createView(500, 'RCTView', 1, {width: 1, height: 10});
    children.push(500);
    var coloured = [];
    ui.createView(999, 'RCTView', 1, {flexDirection: 'row', flexWrap: 'wrap', width: 1280});
    for (var c = 0; c < 1000; ++c) {
      ui.createView(1000 + c, 'RCTView', 1, {width: 16, height: 9, backgroundColor: palette[c % 8]});
      coloured.push(1000 + c);
    }
    ui.setChildren(999, coloured);
    children.push(999);
    var texts = [];
    ui.createView(2999, 'RCTView', 1, {flexDirection: 'row', flexWrap: 'wrap', width: 1280});
    for (var t = 0; t < 100; ++t) {
      ui.createView(3000 + 2 * t, 'RCTText', 1, {fontSize: 16, width: 120});
      ui.createView(3001 + 2 * t, 'RCTRawText', 1, {text: 'Item ' + t + ' of round 0'});
      ui.setChildren(3000 + 2 * t, [3001 + 2 * t]);
      texts.push(3000 + 2 * t);
    }
    ui.setChildren(2999, texts);
    children.push(2999);
    ui.setChildren(1, children);
  } };
  callable.RCTEventEmitter = { receiveEvent: function () {}, receiveTouches: function () {} };
  callable.UIBench = {
    update: function (count, width) {
      var ui = global.nativeModuleProxy.UIManager;
      for (var i = 0; i < count; ++i) ui.updateView(2 + i % 100, 'RCTView', {opacity: (i % 10 + 1) / 10});
      ui.updateView(500, 'RCTView', {width: width});
    },
    colours: function (shift, width) {
      var ui = global.nativeModuleProxy.UIManager;
      for (var c = 0; c < 1000; ++c) ui.updateView(1000 + c, 'RCTView', {backgroundColor: palette[(c + shift) % 8]});
      ui.updateView(500, 'RCTView', {width: width});
    },
    texts: function (round, width) {
      var ui = global.nativeModuleProxy.UIManager;
      for (var t = 0; t < 100; ++t) ui.updateView(3001 + 2 * t, 'RCTRawText', {text: 'Item ' + t + ' of round ' + round});
      ui.updateView(500, 'RCTView', {width: width});
    },
  };
)JS";

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

class BatchBenchHost : private qxbench::DefaultFontAssets, public qxbench::ReactScreenHost {
 public:
  BatchBenchHost() : DefaultFontAssets("uimanager_batch"), ReactScreenHost(kBatchBundleBody, path.string() + "/") {
    // The start-up batch is applied over several frames; its last call puts the text row under the
    // root, so every view the benches use exists once the row has a parent.
    ready = Started() && Pump([&] {
              CQXSceneNode* row = Counterpart(kTextRow);
              return MarkerWidth() == 1.0f && row != nullptr && row->GetParent() != nullptr;
            });
  }

  float MarkerWidth() {
    CQXSceneNode* counterpart = Counterpart(kBatchMarker);
    return counterpart != nullptr ? counterpart->GetSize().x : -1.0f;
  }
  // Frames until done, each timed on this thread's clock; false after two minutes.
  bool Pump(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      const double start = ThreadCpuMs();
      Frame();
      const double frameMs = ThreadCpuMs() - start;
      longestFrameMs = std::max(longestFrameMs, frameMs);
      // An idle frame, waiting for the JavaScript thread, takes a few microseconds.
      if (frameMs > kBusyFrameMs) busyFramesMs += frameMs;
    }
    return true;
  }

  bool ready = false;
  double longestFrameMs = 0.0;
  // The main thread's time in the frames that did work (applied calls, laid out, drew).
  double busyFramesMs = 0.0;
};

BatchBenchHost* g_host = nullptr;
// The marker's width after the last batch; every batch gives it a new one.
int64_t g_markerWidth = 1;

void BM_BatchFromJavaScript(benchmark::State& state) {
  BatchBenchHost& host = *g_host;
  const int64_t count = state.range(0);
  host.longestFrameMs = 0.0;
  for (auto _ : state) {
    const int64_t width = ++g_markerWidth;
    host.controller->GetBridge()->CallJSFunction("UIBench", "update", qx::dyn::Value::makeArray(count, width));
    if (!host.Pump([&] { return host.MarkerWidth() == static_cast<float>(width); })) {
      state.SkipWithError("the batch was not applied");
      return;
    }
  }
  state.counters["longest_frame_ms"] = host.longestFrameMs;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_BatchFromJavaScript)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BatchNatively(benchmark::State& state) {
  BatchBenchHost& host = *g_host;
  const int64_t count = state.range(0);
  qx::react::ShadowTree* tree = host.Tree();
  qx::dyn::Value opacities[10];
  for (int i = 0; i < 10; ++i) opacities[i] = qx::dyn::Value::makeObject({{"opacity", (i + 1) / 10.0}});
  const CQXString className("RCTView");
  for (auto _ : state) {
    for (int64_t i = 0; i < count; ++i) tree->UpdateView(2 + i % kBatchViews, className, opacities[i % 10]);
    tree->UpdateView(kBatchMarker, className, qx::dyn::Value::makeObject({{"width", ++g_markerWidth}}));
    tree->CalculateLayout();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_BatchNatively)->Arg(100000)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The marker's new width natively, as the batch's last call gives it.
void SetMarkerWidthNatively(BatchBenchHost& host, int64_t width) {
  host.Tree()->UpdateView(kBatchMarker, CQXString("RCTView"), qx::dyn::Value::makeObject({{"width", width}}));
  host.Tree()->CalculateLayout();
}

int64_t g_colourShift = 0;

// One call of the bundle's UIBench.<function>(++round, marker width) an iteration, each until its
// batch has been applied; counts the main thread's busy frames and the items updated.
void RunBundleUpdates(benchmark::State& state, const char* function, int64_t& round, int items) {
  BatchBenchHost& host = *g_host;
  host.busyFramesMs = 0.0;
  for (auto _ : state) {
    const int64_t width = ++g_markerWidth;
    host.controller->GetBridge()->CallJSFunction("UIBench", function, qx::dyn::Value::makeArray(++round, width));
    if (!host.Pump([&] { return host.MarkerWidth() == static_cast<float>(width); })) {
      state.SkipWithError("the batch was not applied");
      return;
    }
  }
  state.counters["main_thread_ms"] = host.busyFramesMs / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
}

void BM_ColourBatchFromJavaScript(benchmark::State& state) {
  RunBundleUpdates(state, "colours", g_colourShift, kColourViews);
}
BENCHMARK(BM_ColourBatchFromJavaScript)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColourSettersNatively(benchmark::State& state) {
  BatchBenchHost& host = *g_host;
  std::vector<CQXSceneNode*> views;
  for (int c = 0; c < kColourViews; ++c) views.push_back(host.Counterpart(kColourBase + static_cast<uint64_t>(c)));
  std::array<CQXColor, kBatchPalette.size()> palette;
  // Read from the bundle's numbers as the props are.
  for (size_t i = 0; i < palette.size(); ++i) {
    palette[i] = qx::react::TryInitFromValue<CQXColor>(qx::dyn::Value(static_cast<int64_t>(kBatchPalette[i])))
                     .value_or(CQXColor());
  }
  for (auto _ : state) {
    ++g_colourShift;
    for (int c = 0; c < kColourViews; ++c) {
      qx::react::ViewUtilities::SetBackgroundColor(*views[static_cast<size_t>(c)],
                                                   palette[static_cast<size_t>(c + g_colourShift) % palette.size()]);
    }
    SetMarkerWidthNatively(host, ++g_markerWidth);
    host.DrawNextChange();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kColourViews);
}
BENCHMARK(BM_ColourSettersNatively)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

int64_t g_textRound = 0;

void BM_TextBatchFromJavaScript(benchmark::State& state) { RunBundleUpdates(state, "texts", g_textRound, kTexts); }
BENCHMARK(BM_TextBatchFromJavaScript)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextSettersNatively(benchmark::State& state) {
  BatchBenchHost& host = *g_host;
  std::vector<CQXTextSceneNode*> texts;
  for (int t = 0; t < kTexts; ++t) {
    texts.push_back(dynamic_cast<CQXTextSceneNode*>(host.Counterpart(kTextBase + 2 * static_cast<uint64_t>(t))));
    if (texts.back() == nullptr) {
      state.SkipWithError("a text has no text node");
      return;
    }
  }
  for (auto _ : state) {
    ++g_textRound;
    for (int t = 0; t < kTexts; ++t) {
      CQXTextSceneNode& node = *texts[static_cast<size_t>(t)];
      const std::string text = "Item " + std::to_string(t) + " of round " + std::to_string(g_textRound);
      node.SetText(CQXString(text.c_str()));
      benchmark::DoNotOptimize(node.MeasureText(120, 0x3FFFFFFF));
    }
    SetMarkerWidthNatively(host, ++g_markerWidth);
    host.DrawNextChange();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTexts);
}
BENCHMARK(BM_TextSettersNatively)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The allocator as the program sets it: the start-up heap, released once the screen is up.
  QxReserveStartupHeap();
  int status = 0;
  {
    BatchBenchHost host;
    if (!host.ready) {
      std::fprintf(stderr, "the React screen did not start\n");
      return 1;
    }
    QxReleaseStartupHeap();
    g_host = &host;
    qxbench::MedianReporter reporter;
    if (!qxbench::RunWithMedians(argc, argv, reporter)) status = 1;
    const double small = reporter.Real("BM_BatchFromJavaScript/100000") / 1e5;
    const double large = reporter.Real("BM_BatchFromJavaScript/1000000") / 1e6;
    const double native = reporter.Real("BM_BatchNatively/1000000") / 1e6;
    if (small > 0 && large > 0 && native > 0) {
      std::printf(
          "\nper call (real time): 1,000,000 from JavaScript %.0f ns, 100,000 %.0f ns (ratio %.2f, 1 is linear); " "natively %.0f ns, JavaScript / native %.1f\n",
          large * 1e6, small * 1e6, large / small, native * 1e6, large / native);
      std::printf(
          "longest frame while a batch was applied (median): %.0f ms (100,000 calls), %.0f ms (1,000,000 calls)\n",
          reporter.Counter("BM_BatchFromJavaScript/100000", "longest_frame_ms"),
          reporter.Counter("BM_BatchFromJavaScript/1000000", "longest_frame_ms"));
    }
    for (const auto& [javaScript, native, calls, what] :
         {std::tuple<const char*, const char*, int, const char*>{"BM_ColourBatchFromJavaScript",
                                                                 "BM_ColourSettersNatively", kColourViews,
                                                                 "colour updates, the engine's setter"},
          {"BM_TextBatchFromJavaScript", "BM_TextSettersNatively", kTexts,
           "text updates, the text node's SetText and measure"}}) {
      const double ours = reporter.Real(javaScript);
      const double theirs = reporter.Real(native);
      if (ours <= 0.0 || theirs <= 0.0) continue;
      std::printf(
          "%d %s: from JavaScript %.2f ms (of which the main thread's busy frames %.2f ms), natively " "%.2f ms, ratio %.1f\n",
          calls, what, ours, reporter.Counter(javaScript, "main_thread_ms"), theirs, ours / theirs);
    }
    g_host = nullptr;
  }
  return status;
}

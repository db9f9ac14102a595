// One batch of 100,000 and of 1,000,000 "UIManager" calls from JavaScript, on a started application
// (null renderer, 1280 × 720 surface) with the React screen staged and 100 views under the root:
// each call an "updateView" of one of the views (a new opacity), the last one a new width of a
// marker view. Timed from the call into the bundle until the marker has its new width, pumping
// update passes and frames as the program's loop does; the longest of those frames (in the main
// thread's processor time) is kept.
//
// Against the same number of calls made natively to the shadow tree's UpdateView with the same
// props (no bridge, no conversion from JavaScript, no deferred queue), and one layout pass. Prints
// both medians per call, the ratio, how 1,000,000 calls compare with 100,000 (1 is linear), and the
// longest frame while a batch was applied.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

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
#include "dynamic/QxDynValue.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowTree.h"

namespace {

constexpr int kBatchViews = 100;
constexpr uint64_t kBatchMarker = 500;

// UIBench.update(count, width): count updates over the views 2 ... 101, then the marker's width.
const char* const kBatchBundleBody = R"JS(
  callable.AppRegistry = { runApplication: function () {
    var ui = global.nativeModuleProxy.UIManager;
    var children = [];
    for (var i = 0; i < 100; ++i) {
      ui.createView(2 + i, 'RCTView', 1, {width: 10, height: 10, backgroundColor: 0xff808080});
      children.push(2 + i);
    }
    ui.createView(500, 'RCTView', 1, {width: 1, height: 10});
    children.push(500);
    ui.setChildren(1, children);
  } };
  callable.RCTEventEmitter = { receiveEvent: function () {}, receiveTouches: function () {} };
  callable.UIBench = {
    update: function (count, width) {
      var ui = global.nativeModuleProxy.UIManager;
      for (var i = 0; i < count; ++i) ui.updateView(2 + i % 100, 'RCTView', {opacity: (i % 10 + 1) / 10});
      ui.updateView(500, 'RCTView', {width: width});
    },
  };
)JS";

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

class BatchBenchHost : public qxbench::ReactScreenHost {
 public:
  BatchBenchHost() : ReactScreenHost(kBatchBundleBody) {
    ready = Started() && Pump([&] { return MarkerWidth() == 1.0f; });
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
      longestFrameMs = std::max(longestFrameMs, ThreadCpuMs() - start);
    }
    return true;
  }

  bool ready = false;
  double longestFrameMs = 0.0;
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
BENCHMARK(BM_BatchFromJavaScript)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_BatchNatively)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  {
    BatchBenchHost host;
    if (!host.ready) {
      std::fprintf(stderr, "the React screen did not start\n");
      return 1;
    }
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
    g_host = nullptr;
  }
  return status;
}

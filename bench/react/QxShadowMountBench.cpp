// Mounting 1,000 views from JavaScript against building them natively, on a started application
// (null renderer, 1280 × 720 surface) with the React screen staged.
//
//   JavaScript: one call into the bundle makes a wrapping row container and 1,000 "RCTView"s with a
//   size and a background colour ("createView" each, then "setChildren" twice, one batch), and the
//   application's update passes run until the last view's engine view has its laid-out size: the
//   batch crosses to the main thread, the shadow tree creates the decorated views through the view
//   builder, applies the props, lays out from the root and moves the engine views.
//   Native: the same container and 1,000 decorated views made with the view builder, coloured with
//   the view utilities, laid out by libs/flexbox with the same styles, placed and sized, and one
//   update pass. Both draw each pass on the null renderer, which runs the GPU work posted for it.
//
// Taking the views down again is not timed. After the runs the program prints both medians and
// their ratio.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxBatchedBridgeScript.h"
#include "QxReactBenchSupport.h"
#include "QxReactScreenHost.h"
#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeView.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "component/ReactComponent.h"
#include "cxxreact/JSBigString.h"
#include "flexbox/QxFlexNode.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "scene/manager/QxSceneManager.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowTree.h"
#include "utility/ViewBuilder.h"
#include "utility/ViewUtilities.h"

namespace {

constexpr int kMountViews = 1000;
constexpr float kMountViewWidth = 48.0f;
constexpr float kMountViewHeight = 27.0f;
// The bundle's palette: views share a few colours, as an interface does.
const std::array<CQXColor, 8> kMountPalette = {CQXColor::FromString("#E53935"), CQXColor::FromString("#8E24AA"),
                                               CQXColor::FromString("#3949AB"), CQXColor::FromString("#039BE5"),
                                               CQXColor::FromString("#00897B"), CQXColor::FromString("#7CB342"),
                                               CQXColor::FromString("#FDD835"), CQXColor::FromString("#FB8C00")};

// The bundle's own part; MountBench.mount(base) makes the container
// under tag base and its views under the tags after it, MountBench.unmount() takes the root's child
// away.
const char* const kShadowMountBundleBody = R"JS(
  callable.AppRegistry = { runApplication: function () {} };
  callable.MountBench = {
    mount: function (base, count) {
      var ui = global.nativeModuleProxy.UIManager;
      var palette = [0xffe53935, 0xff8e24aa, 0xff3949ab, 0xff039be5, 0xff00897b, 0xff7cb342, 0xfffdd835, 0xfffb8c00];
      ui.createView(base, 'RCTView', 1, {flexDirection: 'row', flexWrap: 'wrap', width: '100%'});
      var children = [];
      for (var i = 1; i <= count; ++i) {
        ui.createView(base + i, 'RCTView', 1,
                      {width: 48, height: 27, backgroundColor: palette[i % palette.length]});
        children.push(base + i);
      }
      ui.setChildren(base, children);
      ui.setChildren(1, [base]);
    },
    unmount: function () { global.nativeModuleProxy.UIManager.manageChildren(1, null, null, null, null, [0]); },
  };
)JS";

// A started application with the React screen staged and a running bridge on it.
class MountBenchHost : public qxbench::ReactScreenHost {
 public:
  MountBenchHost() : ReactScreenHost(kShadowMountBundleBody) {
    ready = Started() && Pump([&] { return Tree() != nullptr && Tree()->GetRootView() != nullptr; });
  }
  // Update passes until done; false after ten seconds.
  bool Pump(const std::function<bool()>& done) { return ReactScreenHost::Pump(done, std::chrono::seconds(10)); }

  bool ready = false;
};

void BM_MountFromJavaScript(benchmark::State& state) {
  MountBenchHost host;
  if (!host.ready) {
    state.SkipWithError("the React screen did not start");
    return;
  }
  uint64_t base = 1000;
  for (auto _ : state) {
    const uint64_t last = base + kMountViews;
    host.controller->GetBridge()->CallJSFunction("MountBench", "mount",
                                                 qx::dyn::Value::makeArray(static_cast<int64_t>(base), kMountViews));
    const bool laidOut = host.Pump([&] {
      CQXSceneNode* node = host.Counterpart(last);
      return node != nullptr && node->GetSize().x == kMountViewWidth && node->GetSize().y == kMountViewHeight;
    });
    state.PauseTiming();
    if (!laidOut) {
      state.SkipWithError("the views were not laid out");
      return;
    }
    host.controller->GetBridge()->CallJSFunction("MountBench", "unmount", qx::dyn::Value::makeArray());
    if (!host.Pump([&] { return host.Tree()->GetShadowRegistry().Get(last) == nullptr; })) {
      state.SkipWithError("the views were not taken down");
      return;
    }
    base += 2 * kMountViews;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMountViews);
}
BENCHMARK(BM_MountFromJavaScript)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MountNatively(benchmark::State& state) {
  MountBenchHost host;
  if (!host.ready) {
    state.SkipWithError("the React screen did not start");
    return;
  }
  CQXSceneManager* manager = host.app.GetSceneManager();
  CQXSceneNode* rootView = host.Tree()->GetRootView()->GetCounterpart();
  for (auto _ : state) {
    std::unique_ptr<CQXSceneView> container = qx::react::ViewBuilder::Create(manager, "CQXDecoratedFocusView");
    CQXFlexNode containerFlex;
    containerFlex.SetFlexDirection(EQXFlexDirection::Row);
    containerFlex.SetFlexWrap(EQXFlexWrap::Wrap);
    containerFlex.SetWidthPercent(100.0f);
    std::vector<CQXFlexNode> flex(kMountViews);
    std::vector<CQXSceneView*> views;
    views.reserve(kMountViews);
    for (int i = 1; i <= kMountViews; ++i) {
      std::unique_ptr<CQXSceneView> view = qx::react::ViewBuilder::Create(manager, "CQXDecoratedFocusView");
      qx::react::ViewUtilities::SetBackgroundColor(*view, kMountPalette[static_cast<size_t>(i) % kMountPalette.size()]);
      CQXFlexNode& node = flex[static_cast<size_t>(i - 1)];
      node.SetWidth(kMountViewWidth);
      node.SetHeight(kMountViewHeight);
      containerFlex.AppendChild(&node);
      views.push_back(static_cast<CQXSceneView*>(container->AddChild(std::move(view))));
    }
    containerFlex.CalculateLayout(rootView->GetSize().x, rootView->GetSize().y);
    container->SetSize(glm::vec3(containerFlex.GetLayoutWidth(), containerFlex.GetLayoutHeight(), 0.0f));
    for (int i = 0; i < kMountViews; ++i) {
      const CQXFlexNode& node = flex[static_cast<size_t>(i)];
      views[static_cast<size_t>(i)]->SetSize(glm::vec3(node.GetLayoutWidth(), node.GetLayoutHeight(), 0.0f));
      views[static_cast<size_t>(i)]->SetPosition(glm::vec3(node.GetLayoutLeft(), node.GetLayoutTop(), 0.0f));
    }
    CQXSceneNode* added = rootView->AddChild(std::move(container));
    host.Frame();
    state.PauseTiming();
    containerFlex.RemoveAllChildren();
    std::unique_ptr<CQXSceneNode> removed = rootView->RemoveChild(added);
    removed.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMountViews);
}
BENCHMARK(BM_MountNatively)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double javaScript = reporter.Real("BM_MountFromJavaScript");
  const double native = reporter.Real("BM_MountNatively");
  std::printf("\nmedians (real time, 1,000 views): from JavaScript %.2f ms, " "native %.2f ms", javaScript, native);
  if (native > 0.0) std::printf(", JavaScript / native %.1f", javaScript / native);
  std::printf("\n");
  return 0;
}

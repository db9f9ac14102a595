// Mounting N views from JavaScript in one batch against building the same engine views natively,
// on a started application (null renderer, 1280 × 720 surface) with the React screen staged.
//
// Two shapes, each at 100, 1,000 and 10,000 views:
//   Flat: a wrapping row container with N "RCTView"s of 48 × 27, each with a background colour.
//   Text: a wrapping row container with N / 2 cards ("RCTView" of 120 × 40 with a colour and a
//   padding), each holding an "RCTText" (16 units, a colour) whose raw text is "Item <i>".
//
//   JavaScript: one call into the bundle makes the views ("createView" each, "setChildren" for
//   each parent, one batch); frames then run as the program's loop makes them (an update pass,
//   drawn only when it found a change) until the last view's engine view has its laid-out size:
//   the batch crosses to the main thread, the shadow tree creates the views through the view
//   builder, applies the props, lays out from the root and places the engine views. The bundle
//   handles events as an application's does, so nothing it is sent throws.
//   Native: the same engine views made with the view builder (text nodes as the text component
//   makes them), given the same colours, font and text, laid out by libs/flexbox with the same
//   styles (texts measured by their nodes), placed and sized, added under the root's view, then
//   the same frames until the scene has been drawn.
//
// Repetitions of all runs take turns. Taking the views down again is not timed. After the runs the
// program prints both medians of each case (real time), their ratio, and how each grows from 1,000
// to 10,000 views (10 is linear).

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxReactScreenHost.h"
#include "component/ReactComponent.h"
#include "flexbox/QxFlexNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowTree.h"
#include "signal/event/QxEventDispatcher.h"
#include "utility/TextUtilities.h"
#include "utility/ViewBuilder.h"
#include "utility/ViewUtilities.h"

namespace {

constexpr float kFlatWidth = 48.0f;
constexpr float kFlatHeight = 27.0f;
constexpr float kCardWidth = 120.0f;
constexpr float kCardHeight = 40.0f;
constexpr float kCardPadding = 4.0f;
constexpr int32_t kTextSize = 16;
enum MountShape : int64_t { kFlat = 0, kText = 1 };

// The bundle's palette: views share a few colours, as an interface does.
const std::array<CQXColor, 8> kMountPalette = {CQXColor::FromString("#E53935"), CQXColor::FromString("#8E24AA"),
                                               CQXColor::FromString("#3949AB"), CQXColor::FromString("#039BE5"),
                                               CQXColor::FromString("#00897B"), CQXColor::FromString("#7CB342"),
                                               CQXColor::FromString("#FDD835"), CQXColor::FromString("#FB8C00")};
const CQXColor kTextColour = CQXColor::FromString("#FFFFFF");

// MountBench.flat(base, count) and MountBench.text(base, count) make the container under tag base
// and its views under the tags after it, and return the tag of the last view; unmount() takes the
// root's child away.
const char* const kShadowMountBundleBody = R"JS(
  callable.AppRegistry = { runApplication: function () {} };
  callable.RCTEventEmitter = { receiveEvent: function () {}, receiveTouches: function () {} };
  var palette = [0xffe53935, 0xff8e24aa, 0xff3949ab, 0xff039be5, 0xff00897b, 0xff7cb342, 0xfffdd835, 0xfffb8c00];
  callable.MountBench = {
    flat: function (base, count) {
      var ui = global.nativeModuleProxy.UIManager;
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
    text: function (base, count) {
      var ui = global.nativeModuleProxy.UIManager;
      ui.createView(base, 'RCTView', 1, {flexDirection: 'row', flexWrap: 'wrap', width: '100%'});
      var cards = [];
      for (var i = 0; i < count / 2; ++i) {
        var card = base + 1 + 3 * i;
        ui.createView(card, 'RCTView', 1,
                      {width: 120, height: 40, padding: 4, backgroundColor: palette[i % palette.length]});
        ui.createView(card + 1, 'RCTText', 1, {fontSize: 16, color: 0xffffffff});
        ui.createView(card + 2, 'RCTRawText', 1, {text: 'Item ' + i});
        ui.setChildren(card + 1, [card + 2]);
        ui.setChildren(card, [card + 1]);
        cards.push(card);
      }
      ui.setChildren(base, cards);
      ui.setChildren(1, [base]);
    },
    unmount: function () { global.nativeModuleProxy.UIManager.manageChildren(1, null, null, null, null, [0]); },
  };
)JS";

class MountBenchHost : private qxbench::DefaultFontAssets, public qxbench::ReactScreenHost {
 public:
  MountBenchHost() : DefaultFontAssets("shadow_mount"), ReactScreenHost(kShadowMountBundleBody, path.string() + "/") {
    ready = Started() && Pump([&] { return Tree() != nullptr && Tree()->GetRootView() != nullptr; });
  }
  // Frames until done; false after a minute.
  bool Pump(const std::function<bool()>& done) { return ReactScreenHost::Pump(done, std::chrono::minutes(1)); }

  // Nothing is left queued on the main thread's loop or the draw loop.
  bool Settled() const {
    for (const std::shared_ptr<CQXEventDispatcher>& loop :
         {CQXEventDispatcher::GetDefaultDispatcher(), CQXEventDispatcher::GetDrawDispatcher()}) {
      if (loop && loop->GetQueuedEventCount() != 0) return false;
    }
    return true;
  }

  bool ready = false;
  // The next free tag; every mount takes new ones, as React does.
  uint64_t nextTag = 1000;
};

MountBenchHost* g_host = nullptr;

// The last view of a mount at base and whether its engine view has the size it is laid out to.
uint64_t LastView(MountShape shape, uint64_t base, int count) {
  return shape == kFlat ? base + static_cast<uint64_t>(count) : base + 1 + 3 * static_cast<uint64_t>(count / 2 - 1);
}
bool HasItsSize(CQXSceneNode* node, MountShape shape) {
  const glm::vec2 size = shape == kFlat ? glm::vec2(kFlatWidth, kFlatHeight) : glm::vec2(kCardWidth, kCardHeight);
  return node != nullptr && node->GetSize().x == size.x && node->GetSize().y == size.y;
}

void BM_MountFromJavaScript(benchmark::State& state) {
  MountBenchHost& host = *g_host;
  const auto shape = static_cast<MountShape>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  double applying = 0.0;
  for (auto _ : state) {
    const uint64_t base = host.nextTag;
    host.nextTag += 3 * static_cast<uint64_t>(count) + 2;
    const uint64_t last = LastView(shape, base, count);
    host.controller->GetBridge()->CallJSFunction("MountBench", shape == kFlat ? "flat" : "text",
                                                 qx::dyn::Value::makeArray(static_cast<int64_t>(base), count));
    // Frames until the last view has its size; those from the one that made the first view on
    // are the main thread applying the batch, the ones before wait for the JavaScript thread.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool laidOut = false;
    while (!(laidOut = HasItsSize(host.Counterpart(last), shape)) && std::chrono::steady_clock::now() < giveUp) {
      const auto start = std::chrono::steady_clock::now();
      host.Frame();
      if (host.Tree()->GetShadowRegistry().Get(base) != nullptr)
        applying += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.PauseTiming();
    if (!laidOut) {
      state.SkipWithError("the views were not laid out");
      return;
    }
    host.controller->GetBridge()->CallJSFunction("MountBench", "unmount", qx::dyn::Value::makeArray());
    // The engine views go in deferred deletions after their nodes: none of that falls in the next run.
    if (!host.Pump([&] { return host.Tree()->GetShadowRegistry().Get(last) == nullptr && host.Settled(); })) {
      state.SkipWithError("the views were not taken down");
      return;
    }
    state.ResumeTiming();
  }
  state.counters["applying_ms"] = applying / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// What the text component's measure does with the node.
CQXFlexSize MeasureNativeText(CQXFlexNode* flex, float width, EQXFlexMeasureMode widthMode, float, EQXFlexMeasureMode) {
  auto* node = static_cast<CQXTextSceneNode*>(flex->GetContext());
  const int32_t bound =
      widthMode == EQXFlexMeasureMode::Undefined ? CQXTextSceneNode::kUnboundedSide : static_cast<int32_t>(width);
  const glm::vec2 size = node->MeasureText(bound, 0x3FFFFFFF);
  return {size.x, size.y};
}

void BM_MountNatively(benchmark::State& state) {
  MountBenchHost& host = *g_host;
  const auto shape = static_cast<MountShape>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  CQXSceneManager* manager = host.app.GetSceneManager();
  CQXSceneNode* rootView = host.Tree()->GetRootView()->GetCounterpart();
  const size_t views = shape == kFlat ? static_cast<size_t>(count) : static_cast<size_t>(count / 2) * 2;
  for (auto _ : state) {
    std::unique_ptr<CQXSceneView> container = qx::react::ViewBuilder::Create(manager, "CQXDecoratedFocusView");
    CQXFlexNode containerFlex;
    containerFlex.SetFlexDirection(EQXFlexDirection::Row);
    containerFlex.SetFlexWrap(EQXFlexWrap::Wrap);
    containerFlex.SetWidthPercent(100.0f);
    std::vector<CQXFlexNode> flex(views);
    std::vector<CQXSceneNode*> nodes;
    nodes.reserve(views);
    if (shape == kFlat) {
      for (int i = 1; i <= count; ++i) {
        std::unique_ptr<CQXSceneView> view = qx::react::ViewBuilder::Create(manager, "CQXDecoratedFocusView");
        qx::react::ViewUtilities::SetBackgroundColor(*view,
                                                     kMountPalette[static_cast<size_t>(i) % kMountPalette.size()]);
        CQXFlexNode& node = flex[static_cast<size_t>(i - 1)];
        node.SetWidth(kFlatWidth);
        node.SetHeight(kFlatHeight);
        containerFlex.AppendChild(&node);
        nodes.push_back(container->AddChild(std::move(view)));
      }
    } else {
      for (int i = 0; i < count / 2; ++i) {
        std::unique_ptr<CQXSceneView> card = qx::react::ViewBuilder::Create(manager, "CQXDecoratedFocusView");
        qx::react::ViewUtilities::SetBackgroundColor(*card,
                                                     kMountPalette[static_cast<size_t>(i) % kMountPalette.size()]);
        auto text = std::make_unique<CQXAtlasTextSceneNode>();
        text->SetSceneManager(manager);
        text->SetFont(0, 0, UINT32_MAX);
        text->SetMultiLine(true);
        text->Init();
        qx::react::TextUtilities::SetFont(*text, qxbench::kBenchFontName, std::string());
        text->SetFontSize(kTextSize, 0, UINT32_MAX);
        text->SetTextColor(kTextColour, 0, UINT32_MAX);
        text->SetText(CQXString(("Item " + std::to_string(i)).c_str()));
        CQXFlexNode& cardFlex = flex[2 * static_cast<size_t>(i)];
        cardFlex.SetWidth(kCardWidth);
        cardFlex.SetHeight(kCardHeight);
        cardFlex.SetPadding(EQXFlexEdge::All, kCardPadding);
        CQXFlexNode& textFlex = flex[2 * static_cast<size_t>(i) + 1];
        textFlex.SetContext(text.get());
        textFlex.SetMeasureFunc(&MeasureNativeText);
        cardFlex.AppendChild(&textFlex);
        containerFlex.AppendChild(&cardFlex);
        CQXSceneNode* textNode = card->AddChild(std::move(text));
        nodes.push_back(container->AddChild(std::move(card)));
        nodes.push_back(textNode);
      }
    }
    containerFlex.CalculateLayout(rootView->GetSize().x, rootView->GetSize().y);
    container->SetSize(glm::vec3(containerFlex.GetLayoutWidth(), containerFlex.GetLayoutHeight(), 0.1f));
    for (size_t i = 0; i < views; ++i) {
      const CQXFlexNode& node = flex[i];
      if (auto* text = dynamic_cast<CQXTextSceneNode*>(nodes[i])) {
        text->SetTextBoxSize(static_cast<int32_t>(node.GetLayoutWidth()), static_cast<int32_t>(node.GetLayoutHeight()));
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
        text->GetTextBounds(x, y, w, h);
        text->SetPosition(glm::vec3(node.GetLayoutLeft(), node.GetLayoutTop() - y, 0.0f));
        continue;
      }
      nodes[i]->SetSize(glm::vec3(node.GetLayoutWidth(), node.GetLayoutHeight(), 0.1f));
      nodes[i]->SetPosition(glm::vec3(node.GetLayoutLeft(), node.GetLayoutTop(), 0.0f));
    }
    CQXSceneNode* added = rootView->AddChild(std::move(container));
    // Until a frame found the change and drew it, as the JavaScript runs wait for theirs.
    host.DrawNextChange();
    state.PauseTiming();
    for (CQXFlexNode& node : flex) node.RemoveAllChildren();
    containerFlex.RemoveAllChildren();
    std::unique_ptr<CQXSceneNode> removed = rootView->RemoveChild(added);
    removed.reset();
    if (!host.Pump([&] { return host.Settled(); })) {
      state.SkipWithError("the views were not taken down");
      return;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// A fixed count of iterations for each size: repetitions that take turns must all run as many.
void RegisterMountBenchmarks() {
  for (int64_t shape : {kFlat, kText}) {
    for (const auto& [count, iterations] : {std::pair<int64_t, int64_t>{100, 100}, {1000, 10}, {10000, 2}}) {
      for (const auto& [name, function] :
           {std::pair<const char*, void (*)(benchmark::State&)>{"BM_MountFromJavaScript", &BM_MountFromJavaScript},
            {"BM_MountNatively", &BM_MountNatively}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Args({shape, count})
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  {
    MountBenchHost host;
    if (!host.ready) {
      std::fprintf(stderr, "the React screen did not start\n");
      return 1;
    }
    g_host = &host;
    RegisterMountBenchmarks();
    qxbench::MedianReporter reporter;
    if (!qxbench::RunWithMedians(argc, argv, reporter)) status = 1;
    std::printf("\nmedians (real time), JavaScript against the same engine views built natively:\n");
    for (const auto& [shape, name] : {std::pair<int, const char*>{kFlat, "flat"}, {kText, "text"}}) {
      double ratios[3] = {0, 0, 0};
      double javaScript[3] = {0, 0, 0};
      const int counts[3] = {100, 1000, 10000};
      for (int k = 0; k < 3; ++k) {
        const std::string suffix = "/" + std::to_string(shape) + "/" + std::to_string(counts[k]);
        javaScript[k] = reporter.Real("BM_MountFromJavaScript" + suffix);
        const double native = reporter.Real("BM_MountNatively" + suffix);
        if (javaScript[k] <= 0.0 || native <= 0.0) continue;
        ratios[k] = javaScript[k] / native;
        std::printf("  %s %6d views: from JavaScript %8.2f ms, native %8.2f ms, ratio %.1f\n", name, counts[k],
                    javaScript[k], native, ratios[k]);
      }
      if (javaScript[1] > 0.0 && javaScript[2] > 0.0)
        std::printf("  %s: from JavaScript, 10,000 views against 1,000: %.1f (10 is linear)\n", name,
                    javaScript[2] / javaScript[1]);
    }
    g_host = nullptr;
  }
  return status;
}

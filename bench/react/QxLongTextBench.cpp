// Long texts, in the same run as their baselines:
//   BM_ParagraphLines/N   a paragraph of N code points (words, DejaVu Sans at 20 pixels) broken into
//                         lines 600 pixels wide, line after line, as the text layout does;
//   BM_HarfBuzzShape/N    hb_shape of the same paragraph once, over the same FreeType face: the
//                         floor, which grows with N;
//   BM_TextFirstScreen/N  N characters of words (100 KiB, 1 MiB) in one "RCTText" from JavaScript on a started
//                         application (null renderer, React screen staged): from the call into the
//                         bundle until the text node has its mesh, pumping update passes and frames
//                         as the program's loop does;
//   BM_ShapeLaidOutPart   hb_shape, once, of the part of that text the layout takes (its limit).
// Prints the cost per code point of the paragraph against hb_shape's for each length (a layout
// linear in its length keeps the ratio as the length grows), and the first screen of each text
// against shaping its laid-out part once.
//
//   build/bench/qx_bench_long_text

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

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
#include "renderer/QxMesh.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowTree.h"
#include "text/QxParagraphLayout.h"
#include "text/QxTextLayoutHarfbuzz.h"
#include "text/QxTextRendererFT.h"

namespace {

constexpr const char* kLongTextFont = qxbench::kBenchFontFile;
constexpr float kLongTextSize = 20.0f;
constexpr float kLongTextWidth = 600.0f;
constexpr int64_t kMebibyte = 1048576;

std::string Words(size_t length) {
  const std::string words = "Call me Ishmael. Some years ago, never mind how long precisely, having little money. ";
  std::string text;
  while (text.size() < length) text += words;
  text.resize(length);
  return text;
}

void BM_ParagraphLines(benchmark::State& state) {
  CQXTextRendererFT renderer;
  if (!renderer.Init(0) || renderer.AddFont(CQXString(kLongTextFont), nullptr, nullptr) != 0) {
    state.SkipWithError("DejaVu Sans does not open");
    return;
  }
  const std::string text = Words(static_cast<size_t>(state.range(0)));
  const CQXString paragraphText(text.data(), static_cast<uint32_t>(text.size()));
  CQXFontRun run;
  run.fontId = 0;
  run.size = kLongTextSize;
  run.leading = 1.2f * kLongTextSize;
  int64_t lines = 0;
  for (auto _ : state) {
    auto runs = std::make_unique<CQXFontRuns>();
    runs->Add(std::make_unique<CQXHBFontInstanceFT>(&renderer, run, 0));
    CQXParagraphLayout paragraph(paragraphText, static_cast<uint32_t>(text.size()), std::move(runs));
    lines = 0;
    while (auto line = paragraph.NextLine(kLongTextWidth)) ++lines;
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParagraphLines)->Arg(16384)->Arg(262144)->Arg(kMebibyte)->Unit(benchmark::kMillisecond);

// hb_shape of text over the face at the benchmarks' size, count times.
template <class Body>
void WithShaper(benchmark::State& state, Body body) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kLongTextFont, 0, &face) != 0) {
    state.SkipWithError("DejaVu Sans does not open");
    return;
  }
  FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(kLongTextSize), static_cast<FT_UInt>(kLongTextSize));
  hb_font_t* font = hb_ft_font_create(face, nullptr);
  hb_buffer_t* buffer = hb_buffer_create();
  body([&](const std::string& text) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
  });
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

void BM_HarfBuzzShape(benchmark::State& state) {
  const std::string text = Words(static_cast<size_t>(state.range(0)));
  WithShaper(state, [&](const std::function<void(const std::string&)>& shape) {
    for (auto _ : state) shape(text);
  });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HarfBuzzShape)->Arg(16384)->Arg(262144)->Arg(kMebibyte)->Unit(benchmark::kMillisecond);

// "RCTText" 1680 wide at 30 units with the words, in place of the page's child.
const char* const kLongTextBundleBody = R"JS(
  var book = null;
  callable.AppRegistry = { runApplication: function () {
    global.nativeModuleProxy.UIManager.createView(2, 'RCTView', 1, {flex: 1, paddingLeft: 120, paddingTop: 90});
    global.nativeModuleProxy.UIManager.setChildren(1, [2]);
  } };
  callable.RCTEventEmitter = { receiveEvent: function () {}, receiveTouches: function () {} };
  callable.TextBench = {
    show: function (tag, length) {
      if (book === null || book.length !== length) {
        book = 'Call me Ishmael. Some years ago, never mind how long precisely, having little money. ';
        while (book.length < length) book += book;
        book = book.substring(0, length);
      }
      var ui = global.nativeModuleProxy.UIManager;
      ui.createView(tag, 'RCTText', 1, {fontSize: 30, width: 1680});
      ui.createView(tag + 1, 'RCTRawText', 1, {text: book});
      ui.setChildren(tag, [tag + 1]);
      ui.setChildren(2, [tag]);
    },
    hide: function () { global.nativeModuleProxy.UIManager.manageChildren(2, null, null, null, null, [0]); },
  };
)JS";

class LongTextBenchHost : private qxbench::DefaultFontAssets, public qxbench::ReactScreenHost {
 public:
  LongTextBenchHost() : DefaultFontAssets("long_text"), ReactScreenHost(kLongTextBundleBody, path.string() + "/") {
    ready = Started() && Pump([&] { return Counterpart(2) != nullptr; });
  }
  // Frames until done; false after five minutes.
  bool Pump(const std::function<bool()>& done) { return ReactScreenHost::Pump(done, std::chrono::minutes(5)); }

  bool ready = false;
};

void BM_TextFirstScreen(benchmark::State& state) {
  LongTextBenchHost host;
  if (!host.ready) {
    state.SkipWithError("the React screen did not start");
    return;
  }
  int64_t tag = 10;
  for (auto _ : state) {
    host.controller->GetBridge()->CallJSFunction("TextBench", "show", qx::dyn::Value::makeArray(tag, state.range(0)));
    const bool shown = host.Pump([&] {
      CQXSceneNode* text = host.Counterpart(static_cast<uint64_t>(tag));
      return text != nullptr && text->GetMesh() != nullptr && text->GetMesh()->GetDrawCount() > 0;
    });
    state.PauseTiming();
    if (!shown) {
      state.SkipWithError("the text was not shown");
      return;
    }
    host.controller->GetBridge()->CallJSFunction("TextBench", "hide", qx::dyn::Value::makeArray());
    const uint64_t gone = static_cast<uint64_t>(tag);
    if (!host.Pump([&] { return host.Counterpart(gone) == nullptr; })) {
      state.SkipWithError("the text was not taken down");
      return;
    }
    tag += 2;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TextFirstScreen)->Arg(102400)->Arg(kMebibyte)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShapeLaidOutPart(benchmark::State& state) {
  const std::string text = Words(CQXTextLayoutHarfbuzz::kMaxCodePoints);
  WithShaper(state, [&](const std::function<void(const std::string&)>& shape) {
    for (auto _ : state) shape(text);
  });
}
BENCHMARK(BM_ShapeLaidOutPart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  std::printf("\nmedians, per code point (CPU): paragraph in lines against hb_shape of it once\n");
  for (const char* length : {"16384", "262144", "1048576"}) {
    const double lines = reporter.Cpu(std::string("BM_ParagraphLines/") + length);
    const double shape = reporter.Cpu(std::string("BM_HarfBuzzShape/") + length);
    const double count = std::stod(length);
    if (lines > 0 && shape > 0) {
      std::printf("  %8s: lines %.0f ns, hb_shape %.0f ns, ratio %.2f\n", length, lines * 1e6 / count,
                  shape * 1e6 / count, lines / shape);
    }
  }
  const double part = reporter.Real("BM_ShapeLaidOutPart");
  for (const char* length : {"102400", "1048576"}) {
    const double screen = reporter.Real(std::string("BM_TextFirstScreen/") + length);
    if (screen > 0 && part > 0) {
      std::printf(
          "first screen of %s characters in one Text: %.0f ms; hb_shape of its laid-out part once %.1f ms, " "ratio %.1f\n",
          length, screen, part, screen / part);
    }
  }
  return 0;
}

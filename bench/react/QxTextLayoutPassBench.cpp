// A layout pass over 200 "RCTText" leaves (each with one raw text, DejaVu Sans 24 in a 600-wide
// column, so longer strings wrap) after each text changed, on a started application with the null
// renderer: every leaf is measured through its text node. Against HarfBuzz shaping the same 200
// strings once each with the same font and size. Prints the medians, the measure calls per pass
// and the ratio.

#include <benchmark/benchmark.h>
#include <hb.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxReactBenchSupport.h"
#include "app/QxApp.h"
#include "component/ReactComponent.h"
#include "component/events/Event.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxSurface.h"
#include "modules/core/IBridge.h"
#include "renderer/QxRenderSystem.h"
#include "shadow/ShadowText.h"
#include "shadow/ShadowView.h"

namespace {

constexpr int kTextLeaves = 200;
constexpr int kTextPixelSize = 24;
constexpr const char* kTextBenchFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Varies the length over a cycle of seven: index 0 gets the phrase once, index 6 seven times, and
// index 7 starts again at once. The layout therefore has both short and wrapping strings to
// measure.
std::string LeafString(int index) {
  std::string text = "Item " + std::to_string(index) + ": ";
  for (int word = 0; word <= index % 7; ++word) text += "some words to measure ";
  return text;
}

// A started application whose asset folder holds the default font, and the column of texts.
struct TextPassBenchScene {
  // Builds everything in order and returns at the first failed Init, leaving ready false; main
  // checks that flag before any benchmark uses the scene.
  TextPassBenchScene() {
    app.PrepareQuietly(surface);
    // The process id keeps concurrent runs apart. It matters because copy_file, with its default
    // options, throws when the target already exists.
    assets = std::filesystem::temp_directory_path() / ("qx_bench_text_layout_pass_" + std::to_string(::getpid()));
    std::filesystem::create_directories(assets);
    std::filesystem::copy_file(kTextBenchFont, assets / "qx_Arial-Regular.ttf");
    app.SetAssetsPath(CQXString((assets.string() + "/").c_str()));
    if (!app.Init()) return;
    // One counter numbers every node, so tags stay unique: the root takes 2, leaf 0 takes 3 and
    // its raw text 4, leaf 1 takes 5 and 6.
    uint64_t tag = 2;
    root = std::make_unique<qx::react::ShadowView>();
    if (!root->Init(&bridge, tag++, CQXString("RCTView"))) return;
    root->UpdateProps(qx::dyn::Value::makeObject({{"width", 600}, {"alignItems", "flex-start"}}));
    qx::react::ShadowText probe;
    const qx::dyn::Value defaults = probe.GetDefaultProps();
    for (int i = 0; i < kTextLeaves; ++i) {
      auto text = std::make_unique<qx::react::ShadowText>();
      if (!text->Init(&bridge, tag++, CQXString("RCTText"))) return;
      qx::dyn::Value props = defaults;
      props.insert("fontSize", kTextPixelSize);
      text->UpdateProps(props);
      // The closure below keeps this pointer and the scene's own address. Moving the unique_ptr
      // into texts leaves the node where it is, but the scene itself must not be moved or copied.
      qx::react::ShadowText* raw = text.get();
      // The node's own measure function, counted.
      text->GetYogaNode()->SetMeasureFunction(
          [this, raw](CQXFlexNode*, float width, EQXFlexMeasureMode widthMode, float, EQXFlexMeasureMode) {
            ++measureCalls;
            return raw->MeasureText(width, widthMode);
          });
      auto child = std::make_unique<qx::react::ReactComponent>();
      if (!child->Init(&bridge, tag++, CQXString("RCTRawText"))) return;
      child->UpdateProps(qx::dyn::Value::makeObject({{"text", LeafString(i)}}));
      // The tree is linked through plain pointers, while the two vectors keep ownership, so both
      // must outlive any layout pass.
      root->AddChild(text.get());
      text->AddChild(child.get());
      texts.push_back(std::move(text));
      rawTexts.push_back(std::move(child));
    }
    ready = true;
  }
  // Releases leaves before their parents, while the bridge and application members still exist,
  // since members are destroyed only after this body.
  ~TextPassBenchScene() {
    rawTexts.clear();
    texts.clear();
    root.reset();
    std::filesystem::remove_all(assets);
  }

  std::filesystem::path assets;
  // Declared before the application that is handed it, so it is destroyed after it.
  qxbench::NullSurface surface;
  qxbench::HeadlessApp app;
  qxbench::SilentBridge bridge;
  std::unique_ptr<qx::react::ShadowView> root;
  std::vector<std::unique_ptr<qx::react::ShadowText>> texts;
  std::vector<std::unique_ptr<qx::react::ReactComponent>> rawTexts;
  int64_t measureCalls = 0;
  bool ready = false;
};

// Benchmark functions receive only the state, so main passes the scene through this pointer. It
// must be set before the benchmarks run.
TextPassBenchScene* g_textScene = nullptr;
double g_measuresPerPass = 0.0;

void BM_TextLayoutPass(benchmark::State& state) {
  TextPassBenchScene& scene = *g_textScene;
  // The library may call this function several times with different iteration counts; resetting
  // here keeps the count matched to this run's iterations.
  scene.measureCalls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The strings stay the same. Marking each leaf dirty invalidates its cached measurement,
    // without which later passes could reuse the previous layout. This happens with the timer
    // paused.
    for (const auto& text : scene.texts) text->GetYogaNode()->MarkDirty();
    state.ResumeTiming();
    scene.root->GetYogaNode()->CalculateLayout(glm::vec2(1920.0f, 1080.0f));
  }
  // An average: 400 calls over 2 iterations would give 200. The last run's value remains for main
  // to print.
  g_measuresPerPass = static_cast<double>(scene.measureCalls) / static_cast<double>(state.iterations());
  state.counters["measures"] = g_measuresPerPass;
}
BENCHMARK(BM_TextLayoutPass)->Unit(benchmark::kMicrosecond);

void BM_HarfBuzzShapeOnce(benchmark::State& state) {
  hb_blob_t* blob = hb_blob_create_from_file(kTextBenchFont);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  // Scale is set in 1/64 pixel units, so 24 pixels becomes 1536.
  hb_font_set_scale(font, kTextPixelSize * 64, kTextPixelSize * 64);
  std::vector<std::string> strings;
  // Built ahead of the loop so that string construction is not timed.
  for (int i = 0; i < kTextLeaves; ++i) strings.push_back(LeafString(i));
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    for (const std::string& text : strings) {
      // Reset also clears script, language and direction, so they must be guessed again for each
      // string before shaping.
      hb_buffer_reset(buffer);
      hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, -1);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(font, buffer, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
    }
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_HarfBuzzShapeOnce)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  {
    TextPassBenchScene scene;
    if (!scene.ready) {
      std::fprintf(stderr, "the text scene could not be built\n");
      return 1;
    }
    g_textScene = &scene;
    qxbench::MedianReporter reporter;
    if (!qxbench::RunWithMedians(argc, argv, reporter)) status = 1;
    const double pass = reporter.Cpu("BM_TextLayoutPass");
    const double shape = reporter.Cpu("BM_HarfBuzzShapeOnce");
    // Skips the summary unless both medians are positive, which also rules out dividing by zero.
    // Each iteration covers the same 200 strings on both sides, so the ratio needs no scaling.
    if (pass > 0 && shape > 0) {
      std::printf(
          "\n%d text leaves: layout pass %.1f µs with %.0f measure calls, HarfBuzz shaping each string once " "%.1f µs, ratio %.1f\n",
          kTextLeaves, pass, g_measuresPerPass, shape, pass / shape);
    }
    g_textScene = nullptr;
  }
  // Runs after the inner scope has closed, so the scene and its application are already gone when
  // the render system is destroyed.
  CQXRenderSystem::DestroyInstance();
  return status;
}

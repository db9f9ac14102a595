// Setting a 1,000-line text in the scrolling text view against HarfBuzz shaping the same 1,000
// lines, in the same run:
//   BM_HarfBuzzShapeLines   hb_shape of every line in DejaVu Sans at 20 pixels (a floor: the text
//                           layout shapes each line at least once before it is drawn);
//   BM_SetText              CQXScrollingTextView::SetText: the previous lines cleared, the text
//                           split, one item view built from the line template per line to measure
//                           it, one placeholder per line in the list;
//   BM_SetTextAndFrame      the same and the next frame's scene update, in which the list lays out
//                           its 1,000 placeholders and streams in the lines of its window.
// The view is 1,280 × 720 on the null renderer; a line template is a 1,200 × 30 view holding the
// text node "Placeholder-Text" in DejaVu Sans at 20 pixels from the text engine. Prints the medians and the ratios to
// the HarfBuzz floor.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "../QxBenchMedians.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "gpu/QxSurface.h"
#include "layout/QxLayoutTypes.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "signal/time/QxTime.h"
#include "text/QxTextEngine.h"
#include "view/focus/QxFocusEngines.h"
#include "view/text/QxScrollingTextView.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kSize = 20.0f;
constexpr int kLines = 1000;

const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> result;
    for (int i = 0; i < kLines; ++i)
      result.push_back("Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.");
    return result;
  }();
  return lines;
}

const CQXString& Text() {
  static const CQXString text = [] {
    std::string joined;
    for (const std::string& line : Lines()) joined += (joined.empty() ? "" : "\n") + line;
    return CQXString(joined);
  }();
  return text;
}

// DejaVu Sans in the text engine, the font of every line.
int32_t s_font = -1;

// A template of a size holding a text node "Placeholder-Text", or (for the view itself) nothing.
class BenchTemplate final : public IQXViewTemplate {
 public:
  BenchTemplate(float width, float height, bool line) : m_width(width), m_height(height), m_line(line) {}

  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>&) override {}
  uint32_t GetSizeInBytes() const override { return 1; }
  float GetWidth() const override { return m_width; }
  float GetHeight() const override { return m_height; }
  bool BuildSubTree(CQXSceneView* root, const CQXString&, int32_t) const override {
    if (!m_line) return true;
    auto text = std::make_unique<CQXAtlasTextSceneNode>("Placeholder-Text");
    text->SetSceneManager(root->GetSceneManager());
    text->SetFont(s_font);
    text->SetFontSize(static_cast<int32_t>(kSize));
    root->AddChild(std::move(text));
    return true;
  }
  CQXSceneView* CreateView(CQXSceneManager* manager,
                           const std::shared_ptr<CQXAssetViewTemplate>& asset) const override {
    auto view = std::make_unique<CQXSceneView>();
    return view->BuildTree(manager, asset, 0) ? view.release() : nullptr;
  }

 private:
  float m_width;
  float m_height;
  bool m_line;
};

std::shared_ptr<CQXAssetViewTemplate> Asset(float width, float height, bool line) {
  auto asset = std::make_shared<CQXAssetViewTemplate>();
  asset->SetTemplate(std::make_shared<BenchTemplate>(width, height, line));
  return asset;
}

struct Environment {
  Environment() : clock([] { return uint64_t{0}; }), services(assets) {
    QxRegisterLayoutTypes();
    CQXSceneView::RegisterStandardViewTypes();
    QxSetFrameworkTime(&clock);
    clock.SetFixedTimeStep(16000);
    IQXAssetServices::SetInstance(&services);
    CQXRenderSystem::SetNullRenderer(true);
    CQXSurfaceCreationInfo info;
    info.width = 1280;
    info.height = 720;
    surface = QxSurface::CreateSurface(info, 1);
    CQXRenderSystem::GetInstance()->GetRenderer()->Init(surface.get());
    textEngine.Init(0, {{CQXTextEngine::TextType::Atlas, 512}});
    s_font = textEngine.AddFont(CQXString(kFont));
    QxSetFrameworkTextEngine(&textEngine);

    lineTemplate = Asset(1200.0f, 30.0f, true);
    lineTemplate->SetName("bench_line.layout");
    assets.AddAsset(lineTemplate);
    manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    auto scene = std::make_unique<CQXSceneView>();
    scene->BuildTree(manager.get(), Asset(1280.0f, 720.0f, false), 0);
    scene->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
    auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>();
    camera->SetSceneManager(manager.get());
    camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    scene->AddChild(std::move(camera));
    auto text = std::make_unique<CQXScrollingTextView>();
    text->BuildTree(manager.get(), Asset(1280.0f, 720.0f, false), 0);
    text->Init();
    text->SetItemTemplate("bench_line");
    view = static_cast<CQXScrollingTextView*>(scene->AddChild(std::move(text)));
    std::unique_ptr<CQXSceneNode> node = std::move(scene);
    manager->AddScene("text", node, 0, false, nullptr);
    manager->StageScene("text");
  }
  void Frame() {
    clock.Update();
    manager->Update(false, false);
  }

  CQXTime clock;
  CQXAssetManager assets;
  CQXAssetManagerServices services;
  std::unique_ptr<CQXSurface> surface;
  CQXTextEngine textEngine;
  std::shared_ptr<CQXAssetViewTemplate> lineTemplate;
  std::unique_ptr<CQXSceneManager> manager;
  CQXScrollingTextView* view = nullptr;
};

// Built once and kept to the end: the engine's own statics may be gone by the time a static
// environment would be destroyed.
Environment& Env() {
  static Environment* environment = new Environment;
  return *environment;
}

void BM_HarfBuzzShapeLines(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFont, 0, &face) != 0) {
    state.SkipWithError("DejaVu Sans does not open");
    return;
  }
  FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(kSize), static_cast<FT_UInt>(kSize));
  hb_font_t* font = hb_ft_font_create(face, nullptr);
  for (auto _ : state) {
    for (const std::string& line : Lines()) {
      hb_buffer_t* buffer = hb_buffer_create();
      hb_buffer_add_utf8(buffer, line.c_str(), static_cast<int>(line.size()), 0, -1);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(font, buffer, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
      hb_buffer_destroy(buffer);
    }
  }
  hb_font_destroy(font);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_HarfBuzzShapeLines)->Unit(benchmark::kMicrosecond);

void BM_SetText(benchmark::State& state) {
  Environment& env = Env();
  for (auto _ : state) env.view->SetText(Text());
  if (env.view->GetLineCount() != static_cast<uint32_t>(kLines)) state.SkipWithError("the lines were not set");
}
BENCHMARK(BM_SetText)->Unit(benchmark::kMicrosecond);

void BM_SetTextAndFrame(benchmark::State& state) {
  Environment& env = Env();
  for (auto _ : state) {
    env.view->SetText(Text());
    env.Frame();
  }
  if (env.view->GetItemView(0) == nullptr) state.SkipWithError("no line was streamed in");
}
BENCHMARK(BM_SetTextAndFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double floor = reporter.medians["BM_HarfBuzzShapeLines"].cpu;
  std::printf("\nMedians (CPU), 1,000 lines:\n  hb_shape of every line %10.1f us\n", floor);
  for (const char* name : {"BM_SetText", "BM_SetTextAndFrame"}) {
    const double ours = reporter.medians[name].cpu;
    std::printf("  %-22s %10.1f us, ratio to hb_shape %.2f\n", name + 3, ours, floor > 0.0 ? ours / floor : 0.0);
  }
  return 0;
}

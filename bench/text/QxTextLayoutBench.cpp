// Shaping and layout of paragraphs of 1,000 and 2,000 glyphs in DejaVu Sans at 20 pixels against
// HarfBuzz's own hb_shape of the same text over the same FreeType face, in the same run:
//   BM_HarfBuzzShape   one hb_shape of the whole paragraph (the floor);
//   BM_LayoutOneLine   the layout on a single unbounded line: one shaping plus glyph placement;
//   BM_LayoutWrapped   the layout wrapped into a 600-pixel box (about 18 lines for 1,000 glyphs),
//                      which shapes the rest of the paragraph for every line and reshapes
//                      prefixes to find breaks.
// Prints the medians and the ratios to hb_shape of the same length.
//
// glibc's thresholds for giving freed memory back to the system start at 128 KiB and rise once a
// large mapped block is freed, which the benchmark library itself does; they are pinned at their
// start-up values here, so that layouts run in a heap like that of a program that has not done so
// (where a layout that handed a few hundred kilobytes back each time had them unmapped and mapped
// again on every run).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "../QxBenchMedians.h"
#include "text/QxTextLayoutHarfbuzz.h"
#include "text/QxTextLayoutParams.h"
#include "text/QxTextRendererFT.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kSize = 20.0f;
// glibc's trim and mapping thresholds as a process starts with them.
constexpr int kStartUpThreshold = 128 * 1024;

// Latin words with kerning pairs and ligature candidates, length characters (one glyph each).
std::string Paragraph(size_t length) {
  const std::string words = "Typography AVATAR waffle office Tofu, quick brown fox; jumps over lazy dogs. ";
  std::string result;
  while (result.size() < length) {
    result += words;
  }
  result.resize(length);
  return result;
}

void BM_HarfBuzzShape(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFont, 0, &face) != 0) {
    state.SkipWithError("DejaVu Sans does not open");
    return;
  }
  FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(kSize), static_cast<FT_UInt>(kSize));
  hb_font_t* font = hb_ft_font_create(face, nullptr);
  const std::string text = Paragraph(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.c_str(), -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
    hb_buffer_destroy(buffer);
  }
  hb_font_destroy(font);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

void RunLayout(benchmark::State& state, uint32_t flags, float width) {
  CQXTextRendererFT renderer;
  if (!renderer.Init(0) || renderer.AddFont(CQXString(kFont), nullptr, nullptr) != 0) {
    state.SkipWithError("DejaVu Sans does not open");
    return;
  }
  CQXTextLayoutParams params;
  params.text = CQXString(Paragraph(static_cast<size_t>(state.range(0))));
  params.flags = flags;
  params.right = width;
  params.bottom = 100000.0f;
  CQXFontRun run;
  run.size = kSize;
  run.leading = 1.2f * kSize;
  params.fontRuns = {run};
  CQXTextLayoutHarfbuzz layout;
  for (auto _ : state) {
    if (!layout.Init(params, &renderer)) {
      state.SkipWithError("layout failed");
      break;
    }
    benchmark::DoNotOptimize(layout.GetLine(0));
  }
  state.counters["lines"] = layout.GetLineCount();
}

void BM_LayoutOneLine(benchmark::State& state) { RunLayout(state, 0, 100000.0f); }

void BM_LayoutWrapped(benchmark::State& state) {
  RunLayout(state, CQXTextLayoutParams::MultiLine | CQXTextLayoutParams::WordWrap, 600.0f);
}

BENCHMARK(BM_HarfBuzzShape)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LayoutOneLine)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LayoutWrapped)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::filesystem::exists(kFont)) {
    std::fprintf(stderr, "%s is missing (fonts-dejavu-core, scripts/install-deps)\n", kFont);
    return 1;
  }
  mallopt(M_TRIM_THRESHOLD, kStartUpThreshold);
  mallopt(M_MMAP_THRESHOLD, kStartUpThreshold);
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  for (const char* length : {"1000", "2000"}) {
    const auto floor = reporter.medians.find(std::string("BM_HarfBuzzShape/") + length);
    if (floor == reporter.medians.end() || floor->second.real <= 0) continue;
    std::printf("%s-glyph paragraph: hb_shape %.1f us\n", length, floor->second.real);
    for (const char* name : {"BM_LayoutOneLine", "BM_LayoutWrapped"}) {
      const auto ours = reporter.medians.find(std::string(name) + "/" + length);
      if (ours != reporter.medians.end()) {
        std::printf("  %s %.1f us, ratio to hb_shape %.2f\n", name, ours->second.real,
                    ours->second.real / floor->second.real);
      }
    }
  }
  return 0;
}

// Filling a 1,000-segment closed star with the engine's CPU canvas, against cairo filling the same
// path into an image surface of the same size, both anti-aliased under the non-zero rule. Two
// stars: 500 sharp tips (argument 0) and a gently waved ring (argument 1), each on a 512 x 512
// target and on a 1920 x 1080 one (second argument: the target's height), where the path is the
// same and only the target grows. Prints the medians and the ratios.
//
//   build/bench/qx_bench_canvas_fill [--benchmark_repetitions=9]

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "bitmap/QxBitmap.h"
#include "bitmap/QxCanvas.h"
#include "bitmap/QxPaint.h"
#include "bitmap/QxPath.h"
#include "foundation/value/QxColor.h"

namespace {

constexpr int kSegments = 1000;

// Argument 0: 500 sharp tips, the points alternating between two radii. Argument 1: a ring whose
// radius waves by 5 pixels ten times round.
std::vector<std::array<float, 2>> StarPoints(int64_t shape) {
  std::vector<std::array<float, 2>> points;
  points.reserve(kSegments);
  for (int i = 0; i < kSegments; ++i) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kSegments;
    const float radius = shape == 0 ? (i % 2 == 0 ? 240.0f : 200.0f) : 230.0f + 5.0f * std::sin(10.0f * angle);
    points.push_back({256.0f + radius * std::cos(angle), 256.0f + radius * std::sin(angle)});
  }
  return points;
}

int WidthFor(int64_t height) { return height == 512 ? 512 : 1920; }

void BM_CanvasFill(benchmark::State& state) {
  const auto points = StarPoints(state.range(0));
  CQXPath path;
  path.MoveTo({points[0][0], points[0][1]});
  for (int i = 1; i < kSegments; ++i) path.LineTo({points[i][0], points[i][1]});
  path.Close();
  path.Flatten();
  CQXBitmap bitmap;
  if (!bitmap.Create(WidthFor(state.range(1)), static_cast<int>(state.range(1)))) {
    state.SkipWithError("no bitmap");
    return;
  }
  CQXCanvas canvas;
  if (!canvas.SetBitmap(&bitmap)) {
    state.SkipWithError("no fill for the bitmap");
    return;
  }
  CQXPaint paint;
  paint.SetStyle(CQXPaint::Fill);
  paint.SetFillColor(CQXColor(51, 102, 204, 255));
  for (auto _ : state) {
    canvas.DrawPath(&path, paint);
  }
  benchmark::DoNotOptimize(bitmap.GetData()[256 * bitmap.GetStride() + 256 * 4]);
}

void BM_CairoFill(benchmark::State& state) {
  const auto points = StarPoints(state.range(0));
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, WidthFor(state.range(1)), static_cast<int>(state.range(1)));
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 1.0);
  for (auto _ : state) {
    cairo_new_path(cr);
    cairo_move_to(cr, points[0][0], points[0][1]);
    for (int i = 1; i < kSegments; ++i) {
      cairo_line_to(cr, points[i][0], points[i][1]);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  cairo_surface_flush(surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void Targets(benchmark::internal::Benchmark* b) {
  for (int64_t shape : {0, 1}) {
    for (int64_t height : {512, 1080}) b->Args({shape, height});
  }
}

BENCHMARK(BM_CairoFill)->Apply(Targets)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CanvasFill)->Apply(Targets)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  for (const char* shape : {"0", "1"}) {
    for (const char* height : {"512", "1080"}) {
      const std::string args = std::string(shape) + "/" + height;
      const auto cairo = reporter.medians.find("BM_CairoFill/" + args);
      const auto ours = reporter.medians.find("BM_CanvasFill/" + args);
      if (cairo == reporter.medians.end() || ours == reporter.medians.end() || cairo->second.real <= 0) continue;
      std::printf("1,000-segment %s on a %s target: cairo %.1f us, CPU canvas %.1f us, ratio %.2f\n",
                  shape[0] == '0' ? "sharp star" : "waved ring", height[0] == '5' ? "512 x 512" : "1920 x 1080",
                  cairo->second.real, ours->second.real, ours->second.real / cairo->second.real);
    }
  }
  return 0;
}

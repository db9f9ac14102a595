// Tessellating a 1,000-segment closed star, filled and stroked with anti-aliasing, by the vector
// library into a renderer that keeps nothing, against cairo filling and stroking the same path
// into an image surface of the same size. Two stars: 500 sharp tips (argument 0), whose every
// corner is a spike, and a gently waved ring (argument 1). Ours only makes geometry (a GPU draws it later); cairo
// makes the pixels too, so the ratio says what the CPU pays per frame on either road. Prints the
// medians and the ratio.

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "vector/QxVgContext.h"

namespace {

constexpr int kSize = 512;
constexpr int kSegments = 1000;
constexpr float kStrokeWidth = 3.0f;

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

// Touches what it is given, so that the tessellation cannot be left out.
class NullRenderer final : public IQXVgRenderer {
 public:
  bool Create() override { return true; }
  int32_t CreateTexture(EQXVgTextureType, int32_t, int32_t, int32_t, const uint8_t*) override { return 0; }
  bool DeleteTexture(int32_t) override { return false; }
  bool UpdateTexture(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) override { return false; }
  bool GetTextureSize(int32_t, int32_t*, int32_t*) override { return false; }
  void Viewport(int32_t, int32_t, float) override {}
  void Cancel() override {}
  void Flush() override {}
  void Fill(const QxVgPaint&, const QxVgBlend&, float, const float bounds[4], const QxVgPath* paths,
            int32_t pathCount) override {
    Count(paths, pathCount);
    benchmark::DoNotOptimize(bounds[0]);
  }
  void Stroke(const QxVgPaint&, const QxVgBlend&, float, float, const QxVgPath* paths, int32_t pathCount) override {
    Count(paths, pathCount);
  }
  void Triangles(const QxVgPaint&, const QxVgBlend&, const QxVgVertex*, int32_t vertexCount) override {
    vertices += vertexCount;
  }

  int64_t vertices = 0;

 private:
  void Count(const QxVgPath* paths, int32_t pathCount) {
    for (int32_t i = 0; i < pathCount; ++i) {
      vertices += paths[i].fillCount + paths[i].strokeCount;
      if (paths[i].strokeCount > 0) {
        benchmark::DoNotOptimize(paths[i].stroke[paths[i].strokeCount - 1].x);
      }
    }
  }
};

void BM_VgFillStroke(benchmark::State& state) {
  const auto points = StarPoints(state.range(0));
  auto owned = std::make_unique<NullRenderer>();
  NullRenderer* renderer = owned.get();
  auto vg = CQXVgContext::Create(std::move(owned), true);
  for (auto _ : state) {
    vg->BeginFrame(kSize, kSize, 1.0f);
    vg->BeginPath();
    vg->MoveTo(points[0][0], points[0][1]);
    for (int i = 1; i < kSegments; ++i) {
      vg->LineTo(points[i][0], points[i][1]);
    }
    vg->ClosePath();
    vg->SetFillColor({0.2f, 0.4f, 0.8f, 1.0f});
    vg->Fill();
    vg->SetStrokeColor({0.0f, 0.0f, 0.0f, 1.0f});
    vg->SetStrokeWidth(kStrokeWidth);
    vg->Stroke();
    vg->EndFrame();
  }
  benchmark::DoNotOptimize(renderer->vertices);
}

void BM_CairoFillStroke(benchmark::State& state) {
  const auto points = StarPoints(state.range(0));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_width(cr, kStrokeWidth);
  for (auto _ : state) {
    cairo_new_path(cr);
    cairo_move_to(cr, points[0][0], points[0][1]);
    for (int i = 1; i < kSegments; ++i) {
      cairo_line_to(cr, points[i][0], points[i][1]);
    }
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 1.0);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 1.0);
    cairo_stroke(cr);
  }
  cairo_surface_flush(surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

BENCHMARK(BM_CairoFillStroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VgFillStroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) {
    return 1;
  }
  for (const char* shape : {"0", "1"}) {
    const auto cairo = reporter.medians.find(std::string("BM_CairoFillStroke/") + shape);
    const auto ours = reporter.medians.find(std::string("BM_VgFillStroke/") + shape);
    if (cairo == reporter.medians.end() || ours == reporter.medians.end() || cairo->second.real <= 0) {
      continue;
    }
    std::printf(
        "1,000-segment %s, fill and stroke with anti-aliasing: cairo %.1f us, vector library %.1f us, " "ratio %.3f\n",
        shape[0] == '0' ? "sharp star" : "waved ring", cairo->second.real, ours->second.real,
        ours->second.real / cairo->second.real);
  }
  return 0;
}

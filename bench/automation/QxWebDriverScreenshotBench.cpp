// The automation server's "getscreenshot" on the tests' headless context at 1280 x 720: the whole
// command (read-back of the screen, red and blue swapped, PNG in memory, the terminator added)
// against encoding the same pixels with libpng alone, at the same settings (8-bit RGBA, default
// compression and filters), into a growing vector. The screen holds a UI-like frame: flat panels
// in many colours over a backdrop. Prints both medians and their ratio.
//
//   build/bench/qx_bench_webdriver_screenshot [--benchmark_repetitions=9]

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchGLEnvironment.h"
#include "../QxBenchMedians.h"
#include "appcontext/QxAppContext.h"
#include "automation/QxWebDriver.h"
#include "gpu/QxSurface.h"

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// The headless context, the surface in the application context, and the frame on the screen.
class ScreenshotScene {
 public:
  ScreenshotScene() : m_environment(kWidth, kHeight) {
    CQXSurfaceCreationInfo info;
    info.width = kWidth;
    info.height = kHeight;
    m_surface = QxSurface::CreateSurface(info, 1);
    CQXAppContext::GetInstance()->SetSurface(m_surface.get());
    glClearColor(0.125f, 0.1875f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    for (int i = 0; i < 48; ++i) {
      glScissor(40 + (i % 8) * 150, 40 + (i / 8) * 110, 130 - (i % 3) * 20, 90 - (i % 4) * 10);
      glClearColor(static_cast<float>(i % 5) / 4.0f, static_cast<float>(i % 7) / 6.0f, static_cast<float>(i % 3) / 2.0f,
                   1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glFinish();
    // GL gives the bottom row first; the screenshot, like any image file, starts at the top.
    const size_t stride = static_cast<size_t>(kWidth) * 4;
    std::vector<uint8_t> bottomUp(stride * kHeight);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    pixels.reserve(bottomUp.size());
    for (int32_t y = kHeight - 1; y >= 0; --y) {
      pixels.insert(pixels.end(), bottomUp.begin() + y * stride, bottomUp.begin() + (y + 1) * stride);
    }
  }

  std::vector<uint8_t> pixels;

 private:
  QxBenchGLEnvironment m_environment;
  std::unique_ptr<CQXSurface> m_surface;
};

ScreenshotScene& Scene() {
  static ScreenshotScene scene;
  return scene;
}

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void Flush(png_structp) {}

bool EncodeWithLibpng(const std::vector<uint8_t>& rgba, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  std::vector<png_bytep> rows(kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    rows[y] = const_cast<png_bytep>(rgba.data()) + static_cast<size_t>(y) * kWidth * 4;
  png_set_write_fn(png, &out, AppendToVector, Flush);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void BM_GetScreenshotCommand(benchmark::State& state) {
  Scene();
  CQXWebDriver server(0, CQXString("127.0.0.1"));
  size_t bytes = 0;
  server.SetReplySink([&bytes](std::vector<uint8_t>&& reply) { bytes = reply.size(); });
  const CQXString command("{\"name\":\"getscreenshot\"}");
  for (auto _ : state) {
    server.HandleCommand(command);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

void BM_LibpngAlone(benchmark::State& state) {
  const std::vector<uint8_t>& pixels = Scene().pixels;
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> out;
    if (!EncodeWithLibpng(pixels, out)) state.SkipWithError("libpng failed");
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_GetScreenshotCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibpngAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double ours = reporter.Real("BM_GetScreenshotCommand");
  const double raw = reporter.Real("BM_LibpngAlone");
  if (ours > 0 && raw > 0) {
    std::printf("getscreenshot 1280x720: command %.2f ms, libpng alone %.2f ms, ratio %.2f\n", ours, raw, ours / raw);
  }
  return 0;
}

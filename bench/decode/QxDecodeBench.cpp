// Decoding one 1280 x 720 photo-like picture to 32-bit RGBA, from memory, as PNG, JPEG and WebP:
// the engine's decoders against the plain library calls a program without them would make
// (libpng's simplified reader, libjpeg's scanline loop with libjpeg-turbo's RGBA output, and
// WebPDecodeRGBA). Both sides allocate their output each time. WebP comes in three files of the
// picture (lossy, lossy with an alpha ramp, lossless with it), and since libwebp may work on a
// thread of its own, the CPU time of the whole process is measured. Prints the medians and the
// ratio ours / raw per format and file.

#include <benchmark/benchmark.h>
#include <png.h>
// libjpeg's header needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchJpeg.h"
#include "../QxBenchMedians.h"
#include "asset/decoders/QxImageDecoderJPG.h"
#include "asset/decoders/QxImageDecoderPNG.h"
#include "asset/decoders/QxImageDecoderWEBP.h"
#include "bitmap/QxBitmap.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Smooth shading with texture and noise, so that each codec meets the kind of data a photograph
// gives it rather than flat areas it compresses to nothing.
std::vector<uint8_t> Photo() {
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  uint32_t seed = 12345;
  size_t at = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 27) - 16;
      const int ring = ((x - 640) * (x - 640) + (y - 300) * (y - 300)) / 900 % 64;
      const int values[3] = {x * 200 / kWidth + ring + noise, y * 180 / kHeight + (x / 40 % 2) * 30 + noise,
                             120 + ring * 2 - y / 8 + noise / 2};
      for (int v : values) rgb[at++] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return rgb;
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) out.clear();
  out.resize(size);
  return out;
}

// The picture with an alpha ramp from clear at the left to opaque at the right.
std::vector<uint8_t> WithAlpha(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> rgba;
  rgba.reserve(rgb.size() / 3 * 4);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgba.insert(rgba.end(), rgb.begin() + static_cast<std::ptrdiff_t>(i),
                rgb.begin() + static_cast<std::ptrdiff_t>(i + 3));
    rgba.push_back(static_cast<uint8_t>(i / 3 % kWidth * 255 / (kWidth - 1)));
  }
  return rgba;
}

// The WebP files, in the order of kWebpKinds.
enum WebpKind { kLossy, kLossyAlpha, kLossless, kWebpKindCount };
constexpr const char* kWebpKinds[kWebpKindCount] = {"lossy", "lossy+alpha", "lossless+alpha"};

std::vector<uint8_t> EncodeWebp(const std::vector<uint8_t>& rgb, WebpKind kind) {
  uint8_t* buffer = nullptr;
  const std::vector<uint8_t> rgba = WithAlpha(rgb);
  size_t size = 0;
  switch (kind) {
    case kLossy:
      size = WebPEncodeRGB(rgb.data(), kWidth, kHeight, kWidth * 3, 80, &buffer);
      break;
    case kLossyAlpha:
      size = WebPEncodeRGBA(rgba.data(), kWidth, kHeight, kWidth * 4, 80, &buffer);
      break;
    default:
      size = WebPEncodeLosslessRGBA(rgba.data(), kWidth, kHeight, kWidth * 4, &buffer);
      break;
  }
  std::vector<uint8_t> out(buffer, buffer + size);
  WebPFree(buffer);
  return out;
}

struct Files {
  std::vector<uint8_t> png;
  std::vector<uint8_t> jpeg;
  std::vector<uint8_t> webp[kWebpKindCount];
};

const Files& GetFiles() {
  static const Files files = [] {
    const std::vector<uint8_t> rgb = Photo();
    return Files{EncodePng(rgb),
                 QxBenchEncodeJpeg(rgb, kWidth, kHeight),
                 {EncodeWebp(rgb, kLossy), EncodeWebp(rgb, kLossyAlpha), EncodeWebp(rgb, kLossless)}};
  }();
  return files;
}

void Ours(benchmark::State& state, CQXImageDecoder& decoder, const std::vector<uint8_t>& file) {
  for (auto _ : state) {
    auto bitmap = decoder.Decode(file.data(), static_cast<int>(file.size()), CQXImageDecodeOptions{}, nullptr);
    if (bitmap == nullptr || bitmap->GetWidth() != kWidth) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(bitmap->GetData());
  }
  state.counters["file_kB"] = static_cast<double>(file.size()) / 1000.0;
}

void BM_OursPNG(benchmark::State& state) {
  CQXImageDecoderPNG decoder;
  Ours(state, decoder, GetFiles().png);
}

void BM_RawPNG(benchmark::State& state) {
  const std::vector<uint8_t>& file = GetFiles().png;
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) state.SkipWithError("header");
    image.format = PNG_FORMAT_RGBA;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[PNG_IMAGE_SIZE(image)]);
    if (!png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr)) state.SkipWithError("read");
    benchmark::DoNotOptimize(pixels.get());
  }
}

void BM_OursJPEG(benchmark::State& state) {
  CQXImageDecoderJPG decoder;
  Ours(state, decoder, GetFiles().jpeg);
}

void BM_RawJPEG(benchmark::State& state) {
  const std::vector<uint8_t>& file = GetFiles().jpeg;
  for (auto _ : state) {
    benchmark::DoNotOptimize(QxBenchDecodeJpegRgba(file).get());
  }
}

void BM_OursWebP(benchmark::State& state) {
  CQXImageDecoderWEBP decoder;
  Ours(state, decoder, GetFiles().webp[state.range(0)]);
}

void BM_RawWebP(benchmark::State& state) {
  const std::vector<uint8_t>& file = GetFiles().webp[state.range(0)];
  for (auto _ : state) {
    int width = 0, height = 0;
    uint8_t* pixels = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
    if (pixels == nullptr) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(pixels);
    WebPFree(pixels);
  }
}

BENCHMARK(BM_OursPNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursWebP)
    ->DenseRange(0, kWebpKindCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_RawWebP)
    ->DenseRange(0, kWebpKindCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  for (const char* format : {"PNG", "JPEG"}) {
    const auto ours = reporter.medians.find(std::string("BM_Ours") + format);
    const auto raw = reporter.medians.find(std::string("BM_Raw") + format);
    if (ours == reporter.medians.end() || raw == reporter.medians.end() || raw->second.real <= 0) continue;
    std::printf("%s 1280x720 to RGBA: ours %.2f ms, raw %.2f ms, ratio %.2f\n", format, ours->second.real,
                raw->second.real, ours->second.real / raw->second.real);
  }
  for (int kind = 0; kind < kWebpKindCount; ++kind) {
    const std::string arg = "/" + std::to_string(kind);
    const auto ours = reporter.medians.find("BM_OursWebP" + arg);
    const auto raw = reporter.medians.find("BM_RawWebP" + arg);
    if (ours == reporter.medians.end() || raw == reporter.medians.end() || raw->second.cpu <= 0) continue;
    std::printf(
        "WebP %s 1280x720 to RGBA: process CPU ours %.2f ms, WebPDecodeRGBA %.2f ms, ratio %.2f" " (wall %.2f / %.2f ms)\n",
        kWebpKinds[kind], ours->second.cpu, raw->second.cpu, ours->second.cpu / raw->second.cpu, ours->second.real,
        raw->second.real);
  }
  return 0;
}

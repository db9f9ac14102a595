// A trick-play thumbnail change: CQXBifThumbnails moving between two images of a BIF file (the
// index lookup, the image's bytes, the decode through the asset loader's JPEG decoder and the new
// bitmap in the shown texture), against libjpeg-turbo decoding the same 320 x 180 JPEG to RGBA
// with its scanline loop. Both sides allocate their output each time. Prints the medians and the
// ratio change / raw decode.

#include <benchmark/benchmark.h>
// libjpeg's header needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "../QxBenchJpeg.h"
#include "../QxBenchMedians.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/decoders/QxImageDecoderJPG.h"
#include "player/QxThumbnails.h"

namespace {

constexpr int kThumbWidth = 320;
constexpr int kThumbHeight = 180;

// A shaded, noisy picture (a frame of video rather than a flat area); shift moves its pattern so
// that the two images differ.
std::vector<uint8_t> ThumbnailJpeg(int shift) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kThumbWidth) * kThumbHeight * 3);
  uint32_t seed = 777u + static_cast<uint32_t>(shift);
  size_t at = 0;
  for (int y = 0; y < kThumbHeight; ++y) {
    for (int x = 0; x < kThumbWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 27) - 16;
      const int values[3] = {(x + shift) * 200 / kThumbWidth + noise, y * 180 / kThumbHeight + noise,
                             120 + ((x / 20 + y / 20 + shift) % 2) * 60 + noise / 2};
      for (int v : values) rgb[at++] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return QxBenchEncodeJpeg(rgb, kThumbWidth, kThumbHeight);
}

void PutBif32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A BIF of the two images at index times 0 and 10 (interval 1000 ms).
std::string TwoImageBif(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
  std::string out("\x89" "BIF\r\n\x1a\n", 8);
  PutBif32(out, 0);
  PutBif32(out, 2);
  PutBif32(out, 1000);
  out.append(44, '\0');
  const uint32_t start = 64 + 3 * 8;
  PutBif32(out, 0);
  PutBif32(out, start);
  PutBif32(out, 10);
  PutBif32(out, start + static_cast<uint32_t>(first.size()));
  PutBif32(out, 0xFFFFFFFFu);
  PutBif32(out, start + static_cast<uint32_t>(first.size() + second.size()));
  out.append(first.begin(), first.end());
  out.append(second.begin(), second.end());
  return out;
}

struct ThumbnailBenchFiles {
  std::vector<uint8_t> first = ThumbnailJpeg(0);
  std::vector<uint8_t> second = ThumbnailJpeg(37);
  std::filesystem::path bif;
  ThumbnailBenchFiles() {
    bif = std::filesystem::temp_directory_path() / ("qx_thumbnail_bench_" + std::to_string(getpid()) + ".bif");
    std::ofstream(bif, std::ios::binary) << TwoImageBif(first, second);
  }
  ~ThumbnailBenchFiles() { std::filesystem::remove(bif); }
};

const ThumbnailBenchFiles& GetThumbnailFiles() {
  static const ThumbnailBenchFiles files;
  return files;
}

void BM_ThumbnailChange(benchmark::State& state) {
  CQXAssetManager manager;
  CQXAssetLoader loader;
  auto jpeg = std::make_unique<CQXAssetDecoderJPG>();
  jpeg->SetImageDecoder(std::make_unique<CQXImageDecoderJPG>());
  jpeg->SetImageExtensions({CQXString("jpg")});
  std::unique_ptr<CQXAssetDecoder> decoder = std::move(jpeg);
  loader.AddDecoder(decoder);
  CQXAssetManagerServices services(manager, &loader);
  IQXAssetServices::SetInstance(&services);
  {
    CQXBifThumbnails thumbnails(nullptr);
    thumbnails.Load(CQXString(GetThumbnailFiles().bif.string().c_str()));
    if (thumbnails.GetTexture() == nullptr) state.SkipWithError("no first image");
    uint64_t time = 0;
    for (auto _ : state) {
      // Each turn moves to the other image: one decode and one bitmap change.
      time = time == 0 ? 10000 : 0;
      thumbnails.Update(time);
      benchmark::DoNotOptimize(thumbnails.GetTexture().get());
    }
  }
  IQXAssetServices::SetInstance(nullptr);
}

void BM_RawThumbnailDecode(benchmark::State& state) {
  const ThumbnailBenchFiles& files = GetThumbnailFiles();
  bool second = false;
  for (auto _ : state) {
    second = !second;
    const std::vector<uint8_t>& file = second ? files.second : files.first;
    benchmark::DoNotOptimize(QxBenchDecodeJpegRgba(file).get());
  }
}

BENCHMARK(BM_ThumbnailChange)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawThumbnailDecode)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The two sides take turns, so that a change in the machine's load falls on both alike.
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const auto change = reporter.medians.find("BM_ThumbnailChange");
  const auto raw = reporter.medians.find("BM_RawThumbnailDecode");
  if (change != reporter.medians.end() && raw != reporter.medians.end() && raw->second.real > 0) {
    std::printf("thumbnail change %dx%d: %.1f us, libjpeg-turbo decode %.1f us, ratio %.2f\n", kThumbWidth,
                kThumbHeight, change->second.real, raw->second.real, change->second.real / raw->second.real);
  }
  return 0;
}

// Glyph lookup in a full plain atlas (512 x 512, four pages of 8 x 8 glyphs, padding 2): with the
// entry index the key keeps once found (what text nodes do from their second frame on), and with
// a fresh key that searches the entries (a glyph's first lookup), at the start, the middle and the
// end of the entry list. Prints the medians per lookup.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "../QxBenchMedians.h"
#include "text/QxTextAtlas.h"

namespace {

CQXGlyphKey Key(int32_t glyphIndex) {
  CQXGlyphKey key;
  key.fontID = 0;
  key.pixelSize = 24.0f;
  key.glyphIndex = glyphIndex;
  return key;
}

// Filled once: glyphs go in until the atlas refuses one.
CQXTextAtlas& FullAtlas(size_t& glyphs) {
  static std::unique_ptr<CQXTextAtlas> atlas;
  static size_t count = 0;
  if (atlas == nullptr) {
    atlas = std::make_unique<CQXTextAtlas>(1);
    atlas->Init(512, 512);
    const std::vector<uint8_t> coverage(64, 200);
    for (int32_t glyph = 0;; ++glyph) {
      CQXGlyphKey key = Key(glyph);
      if (!atlas->AddGlyph(8, 8, key, coverage.data(), 8)) break;
      ++count;
    }
  }
  glyphs = count;
  return *atlas;
}

void BM_FindKeyedGlyph(benchmark::State& state) {
  size_t glyphs = 0;
  CQXTextAtlas& atlas = FullAtlas(glyphs);
  std::vector<CQXGlyphKey> keys;
  for (size_t i = 0; i < glyphs; i += 97) {
    keys.push_back(Key(static_cast<int32_t>(i)));
    atlas.FindRegion(keys.back().glyphIndex, &keys.back());
  }
  size_t next = 0;
  for (auto _ : state) {
    CQXGlyphKey& key = keys[next];
    benchmark::DoNotOptimize(atlas.FindRegion(key.glyphIndex, &key));
    next = next + 1 == keys.size() ? 0 : next + 1;
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
}
BENCHMARK(BM_FindKeyedGlyph);

// Argument: where the glyph sits in the entry list, in percent.
void BM_FindFreshGlyph(benchmark::State& state) {
  size_t glyphs = 0;
  CQXTextAtlas& atlas = FullAtlas(glyphs);
  const auto index = static_cast<int32_t>((glyphs - 1) * static_cast<size_t>(state.range(0)) / 100);
  for (auto _ : state) {
    CQXGlyphKey key = Key(index);
    benchmark::DoNotOptimize(atlas.FindRegion(key.glyphIndex, &key));
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
}
BENCHMARK(BM_FindFreshGlyph)->Arg(0)->Arg(50)->Arg(100);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  for (const auto& [name, median] : reporter.medians) {
    std::printf("%s: median %.1f ns per lookup (CPU)\n", name.c_str(), median.cpu);
  }
  return 0;
}

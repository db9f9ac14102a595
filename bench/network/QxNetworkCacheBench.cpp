// Cache lookup among 10,000 entries: the in-memory response cache's hit (recency update and a
// completed future included), its recency container alone, and the floor of a
// std::unordered_map from URL text to response. Keys are looked up in a shuffled order.
//
//   build/bench/qx_bench_network_cache --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "network/cache/QxHTTPResponseCache.h"
#include "network/http/QxHTTPResponse.h"

namespace {

constexpr size_t kEntries = 10000;

struct Fixture {
  Fixture() {
    const auto response = CQXHTTPResponse::CreateResponse(CQXString("HTTP/1.1 200 OK\r\n"), std::vector<uint8_t>(64));
    for (size_t i = 0; i < kEntries; ++i) {
      texts.push_back("https://img.example.com/posters/" + std::to_string(i) + "/large.jpg?w=" + std::to_string(i % 7));
      urls.emplace_back(CQXString(texts.back()));
      cache.AddResponse(urls.back(), response);
      lru.Insert(urls.back(), std::make_unique<HTTPResponseLRUData>(urls.back(), response, response->GetSize()), 0);
      map.emplace(texts.back(), response);
    }
    order.resize(kEntries);
    for (size_t i = 0; i < kEntries; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
  }

  std::vector<std::string> texts;
  std::vector<CQXUrl> urls;
  std::vector<size_t> order;
  CQXHTTPResponseCache cache{UINT32_MAX};
  CQXLRUCache lru;
  std::unordered_map<std::string, std::shared_ptr<CQXHTTPResponse>> map;
};

Fixture& Shared() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

void BM_ResponseCacheHit(benchmark::State& state) {
  Fixture& f = Shared();
  size_t next = 0;
  for (auto _ : state) {
    auto future = f.cache.GetResponse(f.urls[f.order[next]]);
    benchmark::DoNotOptimize(future);
    next = next + 1 == kEntries ? 0 : next + 1;
  }
}
BENCHMARK(BM_ResponseCacheHit);

void BM_RecencyContainerGet(benchmark::State& state) {
  Fixture& f = Shared();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.lru.Get(f.urls[f.order[next]]));
    next = next + 1 == kEntries ? 0 : next + 1;
  }
}
BENCHMARK(BM_RecencyContainerGet);

void BM_UnorderedMapFind(benchmark::State& state) {
  Fixture& f = Shared();
  size_t next = 0;
  for (auto _ : state) {
    const auto found = f.map.find(f.texts[f.order[next]]);
    std::shared_ptr<CQXHTTPResponse> response = found != f.map.end() ? found->second : nullptr;
    benchmark::DoNotOptimize(response);
    next = next + 1 == kEntries ? 0 : next + 1;
  }
}
BENCHMARK(BM_UnorderedMapFind);

}  // namespace

// URL parse and print: the engine's URL against libcurl's URL API (curl_url) on the same URLs.
// Each iteration parses every URL of the set and prints it back whole.
//
//   build/bench/qx_bench_url --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

#include "foundation/string/QxUrl.h"

namespace {

// The kinds of address the runtime meets: posters and streams with queries, API calls with user
// information and ports, fragments, and percent-encoded paths.
std::vector<std::string> MakeUrls() {
  std::vector<std::string> urls;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    urls.push_back("https://img.example.com/posters/" + n + "/large.jpg?w=" + std::to_string(i % 7) + "&h=720");
    urls.push_back("http://user:secret@api.example.com:8080/v2/catalogue/items/" + n + "?lang=en&page=" + n +
                   "#section-" + n);
    urls.push_back("https://cdn.example.net/hls/channel%20" + n + "/index.m3u8?token=abc" + n + "def");
    urls.push_back("http://10.0.0." + std::to_string(i % 250) + ":9000/status");
  }
  return urls;
}

void EngineUrl(benchmark::State& state) {
  const std::vector<std::string> texts = MakeUrls();
  std::vector<CQXString> urls(texts.begin(), texts.end());
  size_t printed = 0;
  for (auto _ : state) {
    for (const CQXString& text : urls) {
      CQXUrl url(text);
      CQXString out = url.ToString();
      printed += static_cast<size_t>(out.GetByteLength());
      benchmark::DoNotOptimize(out);
    }
  }
  benchmark::DoNotOptimize(printed);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
}
BENCHMARK(EngineUrl);

void CurlUrl(benchmark::State& state) {
  const std::vector<std::string> urls = MakeUrls();
  size_t printed = 0;
  for (auto _ : state) {
    for (const std::string& text : urls) {
      CURLU* url = curl_url();
      if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* out = nullptr;
        if (curl_url_get(url, CURLUPART_URL, &out, 0) == CURLUE_OK) {
          printed += std::char_traits<char>::length(out);
          curl_free(out);
        }
      }
      curl_url_cleanup(url);
    }
  }
  benchmark::DoNotOptimize(printed);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
}
BENCHMARK(CurlUrl);

}  // namespace

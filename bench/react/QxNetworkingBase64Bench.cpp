// A 10 MiB response body handed to JavaScript as base64: the "Networking" module's completion of a
// request with responseType "base64" (encoding, the three events built and sent to a bridge that
// counts and drops them) against OpenSSL's EVP_EncodeBlock over the same bytes. Both in the same
// run; the program prints the medians and the ratio after the runs.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxReactBenchSupport.h"
#include "modules/network/NetworkingModule.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"

namespace {

// 10u << 20 is 10,485,760 bytes, which leaves a remainder of 1 when divided by 3, so the base64
// text ends in a padded group.
constexpr size_t kNetworkingBenchBodyBytes = 10u << 20;

class NetworkingBenchCountingBridge : public qxbench::SilentBridge {
 public:
  void CallJSFunction(const std::string&, const std::string&, qx::dyn::Value) override { ++calls; }
  int64_t calls = 0;
};

// Filled on the first call and then shared, so both benchmarks encode identical bytes. The fixed
// seed makes the content the same from run to run, and each byte keeps the low 8 bits of one draw.
const std::vector<uint8_t>& NetworkingBenchBody() {
  static const std::vector<uint8_t> body = [] {
    std::vector<uint8_t> bytes(kNetworkingBenchBodyBytes);
    std::mt19937 random(56);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
  }();
  return body;
}

// Request, response and body are set up before the loop, so only the completion call is timed. The
// bridge is declared before the module that holds it and is therefore destroyed after it.
void BM_NetworkingModuleBase64Completion(benchmark::State& state) {
  NetworkingBenchCountingBridge bridge;
  qx::react::NetworkingModule module;
  module.Initialize(&bridge);
  auto request = std::make_shared<CQXHTTPRequest>(CQXUrl("http://127.0.0.1/body"), CQXHTTPRequest::GET);
  auto response = std::make_shared<CQXHTTPResponse>();
  response->SetStatusCode(200);
  response->AppendBody(NetworkingBenchBody().data(), NetworkingBenchBody().size());
  const auto base64 = qx::react::NetworkingRequestProps::ResponseType::FromString("base64");
  for (auto _ : state) module.OnRequestFinished(request, response, 200, base64, CQXString());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kNetworkingBenchBodyBytes));
  // The bridge starts at zero here and counts across all iterations, so the division gives
  // JavaScript calls per completion.
  state.counters["events_per_completion"] =
      benchmark::Counter(static_cast<double>(bridge.calls) / static_cast<double>(state.iterations()));
}

void BM_OpenSSLEncodeBlock(benchmark::State& state) {
  const std::vector<uint8_t>& body = NetworkingBenchBody();
  // Four characters per started group of three bytes, plus the terminating NUL that
  // EVP_EncodeBlock writes: 3,495,254 groups give 13,981,016 characters, so 13,981,017 bytes.
  std::vector<unsigned char> encoded((body.size() + 2) / 3 * 4 + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(encoded.data(), body.data(), static_cast<int>(body.size())));
    // Makes the compiler treat the encoded buffer as read, so the writes count as needed in each
    // iteration.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kNetworkingBenchBodyBytes));
}

BENCHMARK(BM_NetworkingModuleBase64Completion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSLEncodeBlock)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double module = reporter.Cpu("BM_NetworkingModuleBase64Completion");
  const double openssl = reporter.Cpu("BM_OpenSSLEncodeBlock");
  std::printf("\nA 10 MiB body as base64 (median CPU time):\n");
  std::printf("  Networking completion:  %8.2f ms\n", module);
  std::printf("  EVP_EncodeBlock:        %8.2f ms\n", openssl);
  // Both medians print regardless; the ratio needs a positive baseline to divide by.
  if (openssl > 0.0) std::printf("  ratio module / OpenSSL: %.2f\n", module / openssl);
  return 0;
}

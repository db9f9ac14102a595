// The Widevine relay's licence exchange with a 64 KiB request: out to JavaScript as "postData" (one
// number per byte, the format JavaScript expects), the event's arguments written as JSON text, and
// the same bytes back through "notifySuccess" (JSON text read, the array converted by the module
// framework, the response signal raised). Its baseline is the same exchange in the same format done
// the plainest way: the event's value built directly, the same JSON text written and read, the
// array turned into bytes by a loop, the signal raised. For scale, the same bytes as one base64
// text on the same path (a format JavaScript does not expect). And the iStreamPlanet key-request
// URL check on a 1 MB URL that passes (so every byte is read) against memchr over the same
// megabyte.
//
// After the runs the program prints each median CPU time and its ratio to its baseline.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxReactBenchSupport.h"
#include "component/ReactComponent.h"
#include "drm/ReactIStreamPlanetFairPlayDrmConfiguration.h"
#include "drm/WidevineCustomRequestDrmHandlerModule.h"
#include "dynamic/QxDynJson.h"
#include "foundation/string/QxBase64.h"

namespace {

constexpr size_t kRequestBytes = 64 * 1024;
constexpr size_t kUrlBytes = 1 << 20;

// Writes every JavaScript call's arguments as JSON text and keeps the last one: what the bridge
// hands to the JavaScript thread.
class JsonBridge : public qxbench::SilentBridge {
 public:
  void CallJSFunction(const std::string&, const std::string&, qx::dyn::Value arguments) override {
    lastJson = qx::dyn::toJson(arguments);
  }
  const std::vector<qx::react::NativeModuleBase*>* GetNativeModules() override { return &modules; }

  std::string lastJson;
  std::vector<qx::react::NativeModuleBase*> modules;
};

std::vector<char> RequestBody() {
  std::vector<char> body(kRequestBytes);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return body;
}

struct RelayScene {
  RelayScene() {
    module.Initialize(&bridge);
    bridge.modules.push_back(&module);
    component.Init(&bridge, 42, CQXString("Video"));
    configuration = std::make_unique<qx::react::ReactWidevineCustomRequestDrmConfiguration>(&component);
    configuration->LicenseResponseReceived.Connect([this](const std::vector<char>& body) { received += body.size(); });
  }
  JsonBridge bridge;
  qx::react::WidevineCustomRequestDrmHandlerModule module;
  qx::react::ReactComponent component;
  std::unique_ptr<qx::react::ReactWidevineCustomRequestDrmConfiguration> configuration;
  size_t received = 0;
};

void BM_RelayPostDataArray(benchmark::State& state) {
  RelayScene scene;
  const std::vector<char> body = RequestBody();
  const CQXString url("https://licence.example/widevine");
  for (auto _ : state) {
    scene.configuration->LicenseRequestReady.Emit(url, body, {});
    // JavaScript answers with the bytes it got: ["emit", [name, payload]] read back, postData sent.
    qx::dyn::Value event = qx::dyn::parseJson(scene.bridge.lastJson);
    scene.module.CallMethod("notifySuccess", qx::dyn::Value::makeArray(42, std::move(event[1]["postData"])));
  }
  if (scene.received != body.size() * state.iterations()) state.SkipWithError("bytes lost");
}

void BM_RelayPostDataPlain(benchmark::State& state) {
  RelayScene scene;
  const std::vector<char> body = RequestBody();
  const CQXString url("https://licence.example/widevine");
  for (auto _ : state) {
    qx::dyn::Value postData = qx::dyn::Value::makeArray();
    postData.reserve(body.size());
    for (const char byte : body) postData.append(static_cast<int64_t>(static_cast<uint8_t>(byte)));
    qx::dyn::Value payload = qx::dyn::Value::makeObject();
    payload.insert("tag", 42);
    payload.insert("drmRequestUrl", url.GetStdString());
    payload.insert("postData", std::move(postData));
    payload.insert("headers", qx::dyn::Value::makeObject());
    scene.bridge.CallJSFunction("RCTDeviceEventEmitter", "emit",
                                qx::dyn::Value::makeArray("DRM_POST_REQUEST_AVAILABLE", std::move(payload)));
    const qx::dyn::Value event = qx::dyn::parseJson(scene.bridge.lastJson);
    const qx::dyn::Value& answer = event[1]["postData"];
    std::vector<char> bytes(answer.size());
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(answer[i].getInt());
    scene.configuration->LicenseResponseReceived.Emit(bytes);
  }
  if (scene.received != body.size() * state.iterations()) state.SkipWithError("bytes lost");
}

void BM_RelayBase64Text(benchmark::State& state) {
  RelayScene scene;
  const std::vector<char> body = RequestBody();
  const CQXString url("https://licence.example/widevine");
  for (auto _ : state) {
    const std::vector<char> text = QxBase64Encode(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    scene.bridge.CallJSFunction(
        "RCTDeviceEventEmitter", "emit",
        qx::dyn::Value::makeArray("DRM_POST_REQUEST_AVAILABLE",
                                  qx::dyn::Value::makeObject({{"tag", 42},
                                                              {"drmRequestUrl", url.GetStdString()},
                                                              {"postData", std::string(text.begin(), text.end())},
                                                              {"headers", qx::dyn::Value::makeObject()}})));
    const qx::dyn::Value event = qx::dyn::parseJson(scene.bridge.lastJson);
    const std::string_view answer = event[1]["postData"].getString();
    const std::vector<uint8_t> bytes = QxBase64Decode(answer.data(), answer.size());
    scene.configuration->LicenseResponseReceived.Emit(std::vector<char>(bytes.begin(), bytes.end()));
  }
  if (scene.received != body.size() * state.iterations()) state.SkipWithError("bytes lost");
}

// A megabyte of "a/" that ends in a valid asset run and content id: the check reads all of it.
std::string HostileUrl() {
  std::string url = "skd://";
  while (url.size() < kUrlBytes - 77) url += "a/";
  url += std::string(36, 'b') + "/" + std::string(40, 'C');
  return url;
}

void BM_UrlCheckMegabyte(benchmark::State& state) {
  const std::string url = HostileUrl();
  if (!qx::react::IsValidIStreamPlanetUrl(url)) state.SkipWithError("the URL should pass");
  for (auto _ : state) benchmark::DoNotOptimize(qx::react::IsValidIStreamPlanetUrl(url));
}

void BM_MemchrMegabyte(benchmark::State& state) {
  const std::string url = HostileUrl();
  for (auto _ : state) benchmark::DoNotOptimize(std::memchr(url.data(), '\n', url.size()));
}

BENCHMARK(BM_RelayPostDataArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayPostDataPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayBase64Text)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UrlCheckMegabyte)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemchrMegabyte)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QxLogSetEnabled(false);
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const std::pair<const char*, const char*> pairs[] = {{"BM_RelayPostDataArray", "BM_RelayPostDataPlain"},
                                                       {"BM_RelayPostDataArray", "BM_RelayBase64Text"},
                                                       {"BM_UrlCheckMegabyte", "BM_MemchrMegabyte"}};
  std::printf("\nmedian CPU times against their baselines:\n");
  for (const auto& [name, baseline] : pairs) {
    const double measured = reporter.Cpu(name);
    const double base = reporter.Cpu(baseline);
    if (measured <= 0 || base <= 0) continue;
    std::printf("%-24s %10.1f us, %-20s %10.1f us, ratio %.2f\n", name, measured, baseline, base, measured / base);
  }
  return 0;
}

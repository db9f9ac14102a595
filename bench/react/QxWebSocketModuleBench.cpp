// Receiving a stream of text messages of 1 KiB to 1 MiB into JavaScript through "WebSocketModule"
// (engine WebSocket, receive thread, main thread, the module, the bridge, the JavaScript event
// handler), against python3-websockets' own client receiving the same stream from the same
// python3-websockets server (bench/react/QxWebSocketStreamPeer.py) in the same run. Each iteration
// asks for 4 MiB of messages of one size and ends when JavaScript has counted all of their bytes.
// The Python client times each stream itself, so the pipe that drives it is not counted. Prints the
// medians' ratio.
//
//   build/bench/qx_bench_websocket_module

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchChildProcess.h"
#include "../QxBenchMedians.h"
#include "QxBatchedBridgeScript.h"
#include "QxBridgeBenchThread.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "cxxreact/JSBigString.h"
#include "modules/core/NativeModule.h"
#include "modules/network/WebSocketModule.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

const char* kWebSocketBenchPython = "/usr/bin/python3";
constexpr int64_t kWebSocketBenchStreamBytes = 4 << 20;

std::string WebSocketBenchPeerScript() { return std::string(QX_SOURCE_DIR) + "/bench/react/QxWebSocketStreamPeer.py"; }

// The stream server for the whole run.
struct WebSocketBenchServer {
  WebSocketBenchServer() : peer({kWebSocketBenchPython, WebSocketBenchPeerScript(), "serve"}) {
    port = std::strtoul(peer.ReadLine().c_str(), nullptr, 10);
  }
  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/stream"; }

  QxBenchChildProcess peer;
  unsigned long port = 0;
};

WebSocketBenchServer& TheWebSocketBenchServer() {
  static WebSocketBenchServer server;
  return server;
}

// JavaScript counts the bytes of the messages of the stream it asked for and reports when all came.
constexpr const char* kWebSocketBenchBundleBody = R"JS(
  var probe = null;
  function bench() { return probe || (probe = global.nativeModuleProxy.WebSocketBenchProbe); }
  var wanted = 0;
  var received = 0;
  var bytes = 0;
  callable.AppRegistry = { runApplication: function () {} };
  callable.RCTDeviceEventEmitter = {
    emit: function (name, payload) {
      if (name === 'websocketOpen') {
        bench().opened();
      } else if (name === 'websocketMessage') {
        bytes += payload.data.length;
        if (++received === wanted) bench().done(bytes);
      }
    },
  };
  callable.BenchTest = {
    open: function (url) { global.nativeModuleProxy.WebSocketModule.connect(url, null, {headers: null}, 1); },
    stream: function (size, count) {
      wanted = count;
      received = 0;
      bytes = 0;
      global.nativeModuleProxy.WebSocketModule.send(size + ' ' + count, 1);
    },
  };
)JS";

struct WebSocketBenchCounts {
  int64_t opened = 0;
  int64_t streams = 0;
  int64_t bytes = 0;
};

WebSocketBenchCounts& WebSocketBenchCounters() {
  static WebSocketBenchCounts counts;
  return counts;
}

class WebSocketBenchProbeModule : public qx::react::NativeModule<WebSocketBenchProbeModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "WebSocketBenchProbe";
    return NAME;
  }

  virtual void opened() { ++WebSocketBenchCounters().opened; }
  virtual void done(int64_t bytes) {
    ++WebSocketBenchCounters().streams;
    WebSocketBenchCounters().bytes = bytes;
  }
};

QX_REACT_METHOD(WebSocketBenchProbeModule, opened);
QX_REACT_METHOD(WebSocketBenchProbeModule, done);

// The bench thread as the main thread, with a started bridge whose JavaScript holds an open
// connection to the stream server.
class WebSocketBenchHost {
 public:
  WebSocketBenchHost() {
    WebSocketBenchCounters() = {};
    bridge = std::make_unique<qx::react::ReactBridge>(std::make_unique<qx::react::JsBundleLoaderInlineString>(
        std::make_unique<facebook::react::JSBigStdString>(QxBatchedBridgeScript(kWebSocketBenchBundleBody))));
    bridge->AddModule<qx::react::WebSocketModule>("bench");
    bridge->AddModule<WebSocketBenchProbeModule>();
    bridge->InitAndStart();
    bridge->CallJSFunction("BenchTest", "open", qx::dyn::Value::makeArray(TheWebSocketBenchServer().Url()));
    ready =
        TheWebSocketBenchServer().port != 0 && thread.PumpUntil([] { return WebSocketBenchCounters().opened == 1; });
  }
  // First, so that the bridge goes before it.
  QxBridgeBenchThread thread;
  std::unique_ptr<qx::react::ReactBridge> bridge;
  bool ready = false;
};

int64_t WebSocketBenchCount(int64_t size) { return kWebSocketBenchStreamBytes / size; }

void BM_WebSocketModuleIntoJavaScript(benchmark::State& state) {
  WebSocketBenchHost host;
  if (!host.ready) {
    state.SkipWithError("no stream server, or the connection did not open");
    return;
  }
  const int64_t size = state.range(0);
  const int64_t count = WebSocketBenchCount(size);
  for (auto _ : state) {
    const int64_t streams = WebSocketBenchCounters().streams;
    host.bridge->CallJSFunction("BenchTest", "stream", qx::dyn::Value::makeArray(size, count));
    if (!host.thread.PumpUntil([&] { return WebSocketBenchCounters().streams == streams + 1; }) ||
        WebSocketBenchCounters().bytes != size * count) {
      state.SkipWithError("the stream did not arrive whole");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * count);
}

void BM_PythonWebSocketClient(benchmark::State& state) {
  WebSocketBenchServer& server = TheWebSocketBenchServer();
  QxBenchChildProcess client({kWebSocketBenchPython, WebSocketBenchPeerScript(), "client", server.Url()});
  if (server.port == 0 || client.ReadLine() != "ready\n") {
    state.SkipWithError("no Python client");
    return;
  }
  const int64_t size = state.range(0);
  const int64_t count = WebSocketBenchCount(size);
  for (auto _ : state) {
    client.WriteLine(std::to_string(size) + " " + std::to_string(count));
    const std::string seconds = client.ReadLine();
    if (seconds.empty() || seconds == "short\n") {
      state.SkipWithError("the stream did not arrive whole");
      return;
    }
    state.SetIterationTime(std::strtod(seconds.c_str(), nullptr));
  }
  client.WriteLine("");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * count);
}

const std::vector<int64_t> kWebSocketBenchSizes = {1 << 10, 16 << 10, 128 << 10, 1 << 20};

BENCHMARK(BM_WebSocketModuleIntoJavaScript)
    ->Arg(1 << 10)
    ->Arg(16 << 10)
    ->Arg(128 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PythonWebSocketClient)
    ->Arg(1 << 10)
    ->Arg(16 << 10)
    ->Arg(128 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  std::printf("\n4 MiB of text messages received (real time, median):\n");
  for (const int64_t size : kWebSocketBenchSizes) {
    const std::string arg = std::to_string(size);
    const auto module = reporter.medians.find("BM_WebSocketModuleIntoJavaScript/" + arg);
    const auto python = reporter.medians.find("BM_PythonWebSocketClient/" + arg);
    if (module == reporter.medians.end() || python == reporter.medians.end() || python->second.real <= 0) continue;
    std::printf("messages of %7lld bytes: into JavaScript %.2f ms, Python client %.2f ms, ratio %.2f\n",
                static_cast<long long>(size), module->second.real, python->second.real,
                module->second.real / python->second.real);
  }
  return 0;
}

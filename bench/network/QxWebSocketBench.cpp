// WebSocket echo round trips of 32 bytes and 64 KiB: the engine's client against python3-websockets'
// own client, both talking to the same python3-websockets echo server (tests/tools/websocket_peer.py)
// in the same run. The Python client times each round trip itself (bench/network/
// QxWebSocketEchoClient.py), so the pipe that drives it is not counted. Prints the medians' ratio.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../QxBenchChildProcess.h"
#include "../QxBenchMedians.h"
#include "network/socket/QxWebSocket.h"

namespace {

// Both the echo server and the Python client run under this interpreter. The first benchmark to
// ask for the server starts it, and the port it prints reaches both clients through Url(). The
// engine side counts arrivals in a signal handler and then reads each echo from the socket, the
// Python side exchanges text lines with its child process, and main sets the two medians against
// each other.
const char* kPython = "/usr/bin/python3";

// The echo server for the whole run.
struct Server {
  Server() : peer({kPython, std::string(QX_SOURCE_DIR) + "/tests/tools/websocket_peer.py"}) {
    // Reads the peer's lines up to "ready" or an empty string. A line such as "ws 8765" sets port
    // to 8765 and other lines are passed over. Without such a line port stays 0, which both
    // benchmarks report as an error.
    for (std::string line = peer.ReadLine(); !line.empty(); line = peer.ReadLine()) {
      unsigned value = 0;
      if (std::sscanf(line.c_str(), "ws %u", &value) == 1) port = value;
      if (line == "ready\n") break;
    }
  }
  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/echo"; }

  QxBenchChildProcess peer;
  unsigned port = 0;
};

// The static starts the peer on the first call and keeps it until the program exits, so repeated
// runs do not start it again.
Server& TheServer() {
  static Server server;
  return server;
}

// Wakes the benchmark thread when the receive thread has queued a message.
struct Arrivals : CQXSignalHandler {
  void OnMessage() {
    {
      // The count changes under the mutex that the waiter tests it with; otherwise the
      // notification could fall between the waiter's test and its sleep and be lost.
      std::lock_guard<std::mutex> lock(mutex);
      ++count;
    }
    condition.notify_one();
  }
  // The argument is a running total, not a number of new messages: the third round trip waits for
  // a count of 3. An echo that came before the call is already counted, so the wait ends at once.
  void WaitFor(uint64_t wanted) {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [&] { return count >= wanted; });
  }
  std::mutex mutex;
  std::condition_variable condition;
  uint64_t count = 0;
};

void BM_EngineWebSocketEcho(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  Server& server = TheServer();
  auto socket = CQXWebSocket::Create(server.Url().c_str());
  Arrivals arrivals;
  // The benchmark thread blocks in WaitFor and runs no events meanwhile, so the handler has to be
  // called straight from the emitting thread.
  socket->MessageReceived.Connect(arrivals, &Arrivals::OnMessage, CQXSignalBase::Direct);
  if (server.port == 0 || socket->Connect() != CQXWebSocket::Success) {
    state.SkipWithError("no echo server");
    return;
  }
  std::vector<uint8_t> payload(size);
  for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(i % 251);
  std::vector<uint8_t> echo(size);
  uint64_t sent = 0;
  for (auto _ : state) {
    socket->Send(CQXWebSocket::Binary, payload.data(), static_cast<uint32_t>(size));
    // One message is in flight at a time, so an iteration measures the latency of a round trip and
    // not throughput.
    arrivals.WaitFor(++sent);
    CQXWebSocket::MessageType type = CQXWebSocket::Binary;
    uint32_t length = 0;
    if (socket->ReadMessage(&type, echo.data(), static_cast<uint32_t>(echo.size()), &length) != CQXWebSocket::Success ||
        length != size) {
      state.SkipWithError("short echo");
      break;
    }
  }
  socket->Disconnect();
}

void BM_PythonWebSocketEcho(benchmark::State& state) {
  Server& server = TheServer();
  QxBenchChildProcess client(
      {kPython, std::string(QX_SOURCE_DIR) + "/bench/network/QxWebSocketEchoClient.py", server.Url()});
  if (server.port == 0 || client.ReadLine() != "ready\n") {
    state.SkipWithError("no Python client");
    return;
  }
  const std::string size = std::to_string(state.range(0));
  for (auto _ : state) {
    client.WriteLine(size);
    const std::string seconds = client.ReadLine();
    // Tested before the conversion, because strtod would turn either reply into 0 seconds.
    if (seconds.empty() || seconds == "short\n") {
      state.SkipWithError("short echo");
      break;
    }
    state.SetIterationTime(std::strtod(seconds.c_str(), nullptr));
  }
  client.Finish();
}

BENCHMARK(BM_EngineWebSocketEcho)->Arg(32)->Arg(65536)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PythonWebSocketEcho)->Arg(32)->Arg(65536)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  for (const char* size : {"32", "65536"}) {
    const auto engine = reporter.medians.find(std::string("BM_EngineWebSocketEcho/") + size);
    const auto python = reporter.medians.find(std::string("BM_PythonWebSocketEcho/") + size);
    // A benchmark filter can leave one side out, and then that size prints nothing. With 30 us for
    // the engine and 60 us for Python the ratio is 0.50, so below 1 the engine is faster.
    if (engine == reporter.medians.end() || python == reporter.medians.end() || python->second.real <= 0) continue;
    std::printf("echo round trip of %s bytes (real time, median): engine %.1f us, Python client %.1f us, ratio %.2f\n",
                size, engine->second.real, python->second.real, engine->second.real / python->second.real);
  }
  return 0;
}

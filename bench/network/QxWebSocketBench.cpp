// WebSocket echo round trips of 32 bytes and 64 KiB: the engine's client against python3-websockets'
// own client, both talking to the same python3-websockets echo server (tests/tools/websocket_peer.py)
// in the same run. The Python client times each round trip itself (bench/network/
// QxWebSocketEchoClient.py), so the pipe that drives it is not counted. Prints the medians' ratio.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "network/socket/QxWebSocket.h"

extern char** environ;

namespace {

const char* kPython = "/usr/bin/python3";

// A child process whose standard input and output this program holds.
class Child {
 public:
  explicit Child(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    m_in = ::fdopen(input[1], "w");
    m_out = ::fdopen(output[0], "r");
  }
  ~Child() {
    if (m_in != nullptr) std::fclose(m_in);
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out != nullptr) std::fclose(m_out);
  }
  // Ends its input and waits for it to leave on its own (the Python client closes its connection
  // properly then).
  void Finish() {
    if (m_in != nullptr) std::fclose(m_in);
    m_in = nullptr;
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  bool Running() const { return m_pid > 0 && m_in != nullptr && m_out != nullptr; }
  std::string ReadLine() {
    char line[256];
    return Running() && std::fgets(line, sizeof(line), m_out) != nullptr ? std::string(line) : std::string();
  }
  void WriteLine(const std::string& text) {
    std::fputs((text + "\n").c_str(), m_in);
    std::fflush(m_in);
  }

 private:
  pid_t m_pid = -1;
  FILE* m_in = nullptr;
  FILE* m_out = nullptr;
};

// The echo server for the whole run.
struct Server {
  Server() : peer({kPython, std::string(QX_SOURCE_DIR) + "/tests/tools/websocket_peer.py"}) {
    for (std::string line = peer.ReadLine(); !line.empty(); line = peer.ReadLine()) {
      unsigned value = 0;
      if (std::sscanf(line.c_str(), "ws %u", &value) == 1) port = value;
      if (line == "ready\n") break;
    }
  }
  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/echo"; }

  Child peer;
  unsigned port = 0;
};

Server& TheServer() {
  static Server server;
  return server;
}

// Wakes the benchmark thread when the receive thread has queued a message.
struct Arrivals : CQXSignalHandler {
  void OnMessage() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++count;
    }
    condition.notify_one();
  }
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
    arrivals.WaitFor(++sent);
    CQXWebSocket::MessageType type = CQXWebSocket::Binary;
    uint32_t length = 0;
    if (socket->ReadMessage(&type, echo.data(), static_cast<uint32_t>(echo.size()), &length) !=
            CQXWebSocket::Success ||
        length != size) {
      state.SkipWithError("short echo");
      break;
    }
  }
  socket->Disconnect();
}

void BM_PythonWebSocketEcho(benchmark::State& state) {
  Server& server = TheServer();
  Child client({kPython, std::string(QX_SOURCE_DIR) + "/bench/network/QxWebSocketEchoClient.py", server.Url()});
  if (server.port == 0 || client.ReadLine() != "ready\n") {
    state.SkipWithError("no Python client");
    return;
  }
  const std::string size = std::to_string(state.range(0));
  for (auto _ : state) {
    client.WriteLine(size);
    const std::string seconds = client.ReadLine();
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
    if (engine == reporter.medians.end() || python == reporter.medians.end() || python->second.real <= 0) continue;
    std::printf("echo round trip of %s bytes (real time, median): engine %.1f us, Python client %.1f us, ratio %.2f\n",
                size, engine->second.real, python->second.real, engine->second.real / python->second.real);
  }
  return 0;
}

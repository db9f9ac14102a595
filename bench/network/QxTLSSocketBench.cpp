// 100 MB through the TLS socket against `openssl s_client` reading the same stream from the same
// `openssl s_server -WWW` in the same run. Both verify the server against the same root.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "network/socket/QxSSLRootCertificateProvider.h"
#include "network/socket/QxTCPSecureSocket.h"
#include "socket/QxTCPSocketPriv_Default.h"

extern char** environ;

namespace {

constexpr uint64_t kSize = 100ull * 1024 * 1024;

int ResolveToLoopback(const char*, in_addr* address) {
  address->s_addr = htonl(INADDR_LOOPBACK);
  return 0;
}

uint16_t FreePort() {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), length) != 0)
    throw std::system_error(errno, std::generic_category(), "bind");
  ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(descriptor);
  return ntohs(address.sin_port);
}

bool CanConnect(uint16_t port) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(descriptor);
  return connected;
}

// A root, a leaf for "w.c.d", a 100 MB file and the server that hands it out, for the whole run.
class Server {
 public:
  Server() {
    char pattern[] = "/tmp/qx-tls-bench-XXXXXX";
    m_dir = ::mkdtemp(pattern);
    const std::string script =
        "cd '" + m_dir +
        "' && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key 2>/dev/null"
        " && openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj /CN=root"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign"
        " && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key 2>/dev/null"
        " && openssl req -new -key leaf.key -out leaf.csr -subj /CN=leaf"
        " && printf 'subjectAltName=DNS:w.c.d\\n' > leaf.ext"
        " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out leaf.pem"
        " -extfile leaf.ext 2>/dev/null"
        " && head -c " + std::to_string(kSize) + " /dev/urandom > big.bin";
    if (std::system(script.c_str()) != 0) return;
    m_port = FreePort();
    std::vector<std::string> arguments = {
        "openssl", "s_server", "-quiet", "-WWW",    "-accept", "127.0.0.1:" + std::to_string(m_port),
        "-cert",   "leaf.pem", "-key",   "leaf.key"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    if (posix_spawnp(&m_pid, "openssl", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    std::filesystem::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 500 && m_pid > 0 && !CanConnect(m_port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QxSetTCPHostResolver(&ResolveToLoopback);
    CQXSSLRootCertificateProvider::SetBundleFilePath((m_dir + "/ca.pem").c_str());
  }
  ~Server() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    std::filesystem::remove_all(m_dir);
  }
  bool Ready() const { return m_pid > 0; }
  uint16_t Port() const { return m_port; }
  const std::string& Dir() const { return m_dir; }

 private:
  std::string m_dir;
  pid_t m_pid = -1;
  uint16_t m_port = 0;
};

Server& TheServer() {
  static Server server;
  return server;
}

const char kRequest[] = "GET /big.bin HTTP/1.0\r\n\r\n";

void BM_TLSSocketDownload(benchmark::State& state) {
  Server& server = TheServer();
  if (!server.Ready()) {
    state.SkipWithError("no openssl s_server");
    return;
  }
  std::vector<char> buffer(65536);
  for (auto _ : state) {
    CQXTCPSecureSocket socket("w.c.d", server.Port());
    if (!socket.Connect() || socket.Send(kRequest, sizeof(kRequest) - 1) != IQXSocket::Success) {
      state.SkipWithError("connect failed");
      return;
    }
    uint64_t total = 0;
    for (;;) {
      uint32_t received = 0;
      const IQXSocket::Status status = socket.Receive(buffer.data(), static_cast<uint32_t>(buffer.size()), &received);
      total += received;
      if (status != IQXSocket::Success && status != IQXSocket::WouldBlock) break;
    }
    if (total < kSize) {
      state.SkipWithError("short read");
      return;
    }
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(total));
  }
}

void BM_OpenSSLClientDownload(benchmark::State& state) {
  Server& server = TheServer();
  if (!server.Ready()) {
    state.SkipWithError("no openssl s_server");
    return;
  }
  const std::string command =
      "printf 'GET /big.bin HTTP/1.0\\r\\n\\r\\n' | openssl s_client -quiet -connect 127.0.0.1:" +
      std::to_string(server.Port()) + " -servername w.c.d -verify_hostname w.c.d -CAfile '" + server.Dir() +
      "/ca.pem' -verify_return_error 2>/dev/null | wc -c";
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    unsigned long long total = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%llu", &total) != 1) total = 0;
    if (pipe != nullptr) ::pclose(pipe);
    if (total < kSize) {
      state.SkipWithError("short read");
      return;
    }
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(total));
  }
}

BENCHMARK(BM_TLSSocketDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_OpenSSLClientDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

}  // namespace

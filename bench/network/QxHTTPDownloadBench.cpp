// One 200 MB GET from a loopback server through the HTTP service (libcurl multi layer) against
// `curl -o /dev/null` of the same URL from the same server in the same run. The server answers on
// its own thread from one buffer in memory, so that it is never what both sides wait for. curl's
// figure includes starting its process. Prints the medians and the ratio.
//
// curl throws the bytes away, while the service must hand the whole body over in memory. A third
// figure, libcurl receiving into a buffer reserved up front with small pages, shows what keeping
// 200 MB in new memory costs on the machine at hand when every 4 KiB page is touched on its own
// (where the first touch of a page is dear, it dominates); the service asks for huge pages.
//
//   build/bench/qx_bench_http_download --benchmark_repetitions=5
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../QxBenchMedians.h"
#include "app/QxApp.h"
#include "network/QxMaximumBodySize.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxNetworkConfiguration.h"

namespace {

constexpr size_t kBodyBytes = 200u * 1000u * 1000u;
constexpr size_t kChunkBytes = 1u << 20;

// Answers every GET on every connection with kBodyBytes of body, one connection at a time.
class LoopbackServer {
 public:
  LoopbackServer() : m_chunk(kChunkBytes, 'x') {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0)
      throw std::system_error(errno, std::generic_category(), "bind");
    ::listen(m_listener, 16);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/large"; }

 private:
  void Serve() {
    int connection;
    while ((connection = ::accept(m_listener, nullptr, nullptr)) >= 0) {
      Answer(connection);
      ::close(connection);
    }
  }

  void Answer(int connection) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(kBodyBytes) +
        "\r\n\r\n";
    std::string request;
    char buffer[4096];
    for (;;) {
      size_t end;
      while ((end = request.find("\r\n\r\n")) != std::string::npos) {
        request.erase(0, end + 4);
        if (!SendAll(connection, head.data(), head.size())) return;
        for (size_t sent = 0; sent < kBodyBytes; sent += kChunkBytes) {
          if (!SendAll(connection, m_chunk.data(), std::min(kChunkBytes, kBodyBytes - sent))) return;
        }
      }
      const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
  }

  static bool SendAll(int connection, const char* bytes, size_t length) {
    while (length > 0) {
      const ssize_t sent = ::send(connection, bytes, length, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes += sent;
      length -= static_cast<size_t>(sent);
    }
    return true;
  }

  std::vector<char> m_chunk;
  int m_listener = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
};

LoopbackServer& TheServer() {
  static LoopbackServer server;
  return server;
}

class BenchApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

// Notes the completion on the worker thread and wakes the bench thread.
class Completion : public CQXSignalHandler {
 public:
  // The code and the body size of the completed request.
  std::pair<int, size_t> Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_finished; });
    m_finished = false;
    return {m_code, m_size};
  }
  void OnCompleted(const std::shared_ptr<CQXHTTPRequest>&, const std::shared_ptr<CQXHTTPResponse>& response,
                   CQXHTTPService::HTTPStatusCode code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_code = code;
    m_size = response ? response->GetBodyBuffer().size() : 0;
    m_finished = true;
    m_done.notify_one();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  int m_code = 0;
  size_t m_size = 0;
};

void BM_HTTPServiceDownload(benchmark::State& state) {
  // The body is larger than the program's default maximum body size.
  QxSetMaximumBodySize(kBodyBytes);
  BenchApp app;
  CQXNetworkConfiguration configuration;
  configuration.SetPersistentCacheSize(0);
  CQXHTTPService* service = CQXHTTPService::GetInstance();
  service->Start(configuration);
  const CQXUrl url{CQXString(TheServer().Url())};
  Completion completion;
  for (auto _ : state) {
    auto request = std::make_shared<CQXHTTPRequest>(url, CQXHTTPRequest::GET);
    request->RequestCompleted.Connect(completion, &Completion::OnCompleted, CQXSignalBase::Direct);
    service->EnqueueRequest(request);
    const auto [code, size] = completion.Wait();
    if (code != 200 || size != kBodyBytes) {
      state.SkipWithError("the download failed");
      break;
    }
  }
  CQXHTTPService::Shutdown();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

void BM_CurlDownload(benchmark::State& state) {
  const std::string command = "curl --fail --silent -o /dev/null '" + TheServer().Url() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

size_t AppendToVector(char* data, size_t size, size_t count, void* body) {
  static_cast<std::vector<uint8_t>*>(body)->insert(static_cast<std::vector<uint8_t>*>(body)->end(), data,
                                                   data + size * count);
  return size * count;
}

void BM_LibcurlIntoReservedMemory(benchmark::State& state) {
  const std::string url = TheServer().Url();
  for (auto _ : state) {
    std::vector<uint8_t> body;
    body.reserve(kBodyBytes);
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // The service's receive buffer, so that only keeping the body is compared.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 100L * 1024L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendToVector);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (result != CURLE_OK || body.size() != kBodyBytes) {
      state.SkipWithError("libcurl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

BENCHMARK(BM_HTTPServiceDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LibcurlIntoReservedMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const auto service = reporter.medians.find("BM_HTTPServiceDownload");
  const auto curl = reporter.medians.find("BM_CurlDownload");
  const auto memory = reporter.medians.find("BM_LibcurlIntoReservedMemory");
  if (service != reporter.medians.end() && curl != reporter.medians.end() && curl->second.real > 0) {
    std::printf("200 MB GET (wall, median): HTTP service %.1f ms, curl -o /dev/null %.1f ms, ratio %.2f\n",
                service->second.real, curl->second.real, service->second.real / curl->second.real);
  }
  if (service != reporter.medians.end() && memory != reporter.medians.end() && memory->second.real > 0) {
    std::printf("  libcurl into reserved memory %.1f ms: HTTP service / that %.2f\n", memory->second.real,
                service->second.real / memory->second.real);
  }
  return 0;
}

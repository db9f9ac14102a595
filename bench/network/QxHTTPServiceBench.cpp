// 1,000 small GETs through the HTTP service (libcurl multi layer, 8 transfers at once) against
// `curl --parallel --parallel-max 8` fetching the same URLs from the same loopback server in the
// same run. The server is a small keep-alive HTTP/1.1 responder on its own thread, so that it is
// never what both sides wait for. curl's figure includes starting its process. Prints the medians
// and the ratio.
//
//   build/bench/qx_bench_http_service --benchmark_repetitions=5
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../QxBenchMedians.h"
#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxNetworkConfiguration.h"

namespace {

constexpr int kRequests = 1000;
constexpr char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello";

// Answers every request on every connection with kAnswer, keeping connections open.
class LoopbackServer {
 public:
  LoopbackServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0)
      throw std::system_error(errno, std::generic_category(), "bind");
    ::listen(m_listener, 256);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    if (::pipe(m_wake) != 0) m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    [[maybe_unused]] const ssize_t woken = ::write(m_wake[1], "x", 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
  }
  uint16_t Port() const { return m_port; }

 private:
  void Serve() {
    const int poller = ::epoll_create1(0);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_listener;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, m_listener, &event);
    event.data.fd = m_wake[0];
    ::epoll_ctl(poller, EPOLL_CTL_ADD, m_wake[0], &event);
    std::map<int, std::string> pending;
    epoll_event ready[64];
    for (;;) {
      const int count = ::epoll_wait(poller, ready, 64, -1);
      for (int i = 0; i < count; ++i) {
        const int descriptor = ready[i].data.fd;
        if (descriptor == m_wake[0]) {
          for (const auto& connection : pending) ::close(connection.first);
          ::close(poller);
          return;
        }
        if (descriptor == m_listener) {
          int accepted;
          while ((accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
            event.data.fd = accepted;
            ::epoll_ctl(poller, EPOLL_CTL_ADD, accepted, &event);
            pending[accepted];
          }
          continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(descriptor, buffer, sizeof(buffer));
        if (got <= 0) {
          ::close(descriptor);
          pending.erase(descriptor);
          continue;
        }
        std::string& data = pending[descriptor];
        data.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = data.find("\r\n\r\n")) != std::string::npos) {
          data.erase(0, end + 4);
          ::send(descriptor, kAnswer, sizeof(kAnswer) - 1, MSG_NOSIGNAL);
        }
      }
    }
  }

  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  uint16_t m_port = 0;
  std::thread m_thread;
};

LoopbackServer& TheServer() {
  static LoopbackServer server;
  return server;
}

std::vector<std::string> Urls() {
  std::vector<std::string> urls;
  for (int i = 0; i < kRequests; ++i) {
    urls.push_back("http://127.0.0.1:" + std::to_string(TheServer().Port()) + "/item/" + std::to_string(i));
  }
  return urls;
}

class BenchApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

// Counts completions on the worker thread and wakes the bench thread after the last one.
class Completions : public CQXSignalHandler {
 public:
  void Wait(int expected) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_count == expected; });
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
    m_failed = 0;
  }
  int Failed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
  }
  void OnCompleted(const std::shared_ptr<CQXHTTPRequest>&, const std::shared_ptr<CQXHTTPResponse>&,
                   CQXHTTPService::HTTPStatusCode code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (code != 200) ++m_failed;
    ++m_count;
    m_done.notify_one();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  int m_count = 0;
  int m_failed = 0;
};

void BM_HTTPServiceGets(benchmark::State& state) {
  BenchApp app;
  CQXNetworkConfiguration configuration;
  configuration.SetResponseCacheSize(0);
  configuration.SetPersistentCacheSize(0);
  CQXHTTPService* service = CQXHTTPService::GetInstance();
  service->Start(configuration);
  const std::vector<std::string> urls = Urls();
  Completions completions;
  for (auto _ : state) {
    completions.Reset();
    std::vector<std::shared_ptr<CQXHTTPRequest>> requests;
    for (const std::string& url : urls) {
      auto request = std::make_shared<CQXHTTPRequest>(CQXUrl(CQXString(url)), CQXHTTPRequest::GET);
      request->RequestCompleted.Connect(completions, &Completions::OnCompleted, CQXSignalBase::Direct);
      service->EnqueueRequest(request);
      requests.push_back(std::move(request));
    }
    completions.Wait(kRequests);
    if (completions.Failed() != 0) {
      state.SkipWithError("a request failed");
      break;
    }
  }
  CQXHTTPService::Shutdown();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRequests);
}

void BM_CurlParallelGets(benchmark::State& state) {
  const std::filesystem::path config = std::filesystem::temp_directory_path() / "qx-bench-http-urls.txt";
  {
    std::ofstream out(config);
    for (const std::string& url : Urls()) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  const std::string command =
      "curl --parallel --parallel-max 8 --silent --no-progress-meter -K '" + config.string() + "' 2>/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  std::filesystem::remove(config);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRequests);
}

BENCHMARK(BM_HTTPServiceGets)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CurlParallelGets)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const auto service = reporter.medians.find("BM_HTTPServiceGets");
  const auto curl = reporter.medians.find("BM_CurlParallelGets");
  if (service != reporter.medians.end() && curl != reporter.medians.end() && curl->second.real > 0) {
    std::printf("%d GETs (wall, median): HTTP service %.1f ms, curl --parallel-max 8 %.1f ms, ratio %.2f\n", kRequests,
                service->second.real, curl->second.real, service->second.real / curl->second.real);
  }
  return 0;
}

// The profiler's listener: one thread that accepts one client at a time on a TCP port and answers
// the line commands described in QxProfiler.h. Every wait also watches a wake-up pipe, so that
// StopListening ends the thread promptly even while a client is connected and silent, or is not
// reading a long trace; and a wait on a client lasts at most the idle limit, so that a client that
// holds the one connection and does nothing with it cannot keep the next one out.

#include "profiler/QxProfiler.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr size_t kMaxLineLength = 256;

struct Listener {
  std::mutex mutex;  // serialises start and stop
  std::thread thread;
  int socket = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
  std::atomic<uint16_t> port{0};
};

Listener& GetListener() {
  static Listener* listener = new Listener;
  return *listener;
}

void CloseFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// Waits until fd is ready for events, at most timeoutMs (-1: without end); false when the time is
// up, the listener is told to stop or fd fails.
bool WaitFor(int fd, short events, int wakeFd, int timeoutMs = kQxProfilerIdleLimitMs) {
  pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int left = -1;
    if (timeoutMs >= 0) {
      const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      left = static_cast<int>(std::max<std::chrono::milliseconds::rep>(remaining.count(), 0));
    }
    const int ready = poll(fds, 2, left);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (ready == 0 || fds[1].revents != 0) {
      return false;
    }
    return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

bool SendAll(int fd, const char* data, size_t size, int wakeFd) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      size -= static_cast<size_t>(sent);
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, wakeFd)) {
        return false;
      }
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

bool SendLine(int fd, const std::string& line, int wakeFd) {
  const std::string text = line + "\n";
  return SendAll(fd, text.data(), text.size(), wakeFd);
}

// Answers one command; false ends the connection.
bool Answer(int fd, const std::string& command, int wakeFd) {
  if (command == "status") {
    return SendLine(fd, CQXProfiler::IsCaptureEnabled() ? "OK capturing" : "OK idle", wakeFd);
  }
  if (command == "start") {
    CQXProfiler::SetCaptureEnabled(true);
    return SendLine(fd, "OK capturing", wakeFd);
  }
  if (command == "stop") {
    CQXProfiler::SetCaptureEnabled(false);
    return SendLine(fd, "OK idle", wakeFd);
  }
  if (command == "dump") {
    std::string trace;
    CQXProfiler::BuildTrace(trace);
    return SendLine(fd, "OK " + std::to_string(trace.size()), wakeFd) &&
           SendAll(fd, trace.data(), trace.size(), wakeFd);
  }
  return SendLine(fd, "ERROR unknown command", wakeFd);
}

void Serve(int fd, int wakeFd) {
  std::string pending;
  char chunk[512];
  for (;;) {
    if (!WaitFor(fd, POLLIN, wakeFd)) {
      return;
    }
    const ssize_t received = recv(fd, chunk, sizeof chunk, 0);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      continue;
    }
    if (received <= 0) {
      return;
    }
    pending.append(chunk, static_cast<size_t>(received));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!command.empty() && command.back() == '\r') {
        command.pop_back();
      }
      if (command.size() > kMaxLineLength) {
        SendLine(fd, "ERROR line too long", wakeFd);
        return;
      }
      if (!command.empty() && !Answer(fd, command, wakeFd)) {
        return;
      }
    }
    if (pending.size() > kMaxLineLength) {
      SendLine(fd, "ERROR line too long", wakeFd);
      return;
    }
  }
}

void Run(int listenFd, int wakeFd) {
  for (;;) {
    if (!WaitFor(listenFd, POLLIN, wakeFd, -1)) {
      return;
    }
    int client = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
      // A client that gave up before being accepted, or a full descriptor table: wait a little
      // rather than spin, unless told to stop.
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
        pollfd wake = {wakeFd, POLLIN, 0};
        if (poll(&wake, 1, 100) > 0) {
          return;
        }
      }
      continue;
    }
    Serve(client, wakeFd);
    CloseFd(client);
  }
}

void SetError(std::string* error, const char* what) {
  if (error != nullptr) {
    *error = std::string(what) + ": " + std::strerror(errno);
  }
}

}  // namespace

bool CQXProfiler::StartListening(uint16_t port, std::string* error, const char* address) {
  Listener& listener = GetListener();
  std::lock_guard<std::mutex> lock(listener.mutex);
  if (listener.thread.joinable()) {
    return true;
  }
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(port);
  if (address == nullptr || inet_pton(AF_INET, address, &socketAddress.sin_addr) != 1) {
    if (error != nullptr) {
      *error = std::string("not an IPv4 address: ") + (address != nullptr ? address : "(null)");
    }
    return false;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetError(error, "socket");
    return false;
  }
  // A restarted listener must be able to take its port back while old connections linger.
  const int reuse = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) != 0) {
    SetError(error, "bind");
    CloseFd(fd);
    return false;
  }
  if (listen(fd, 4) != 0) {
    SetError(error, "listen");
    CloseFd(fd);
    return false;
  }
  socklen_t length = sizeof socketAddress;
  getsockname(fd, reinterpret_cast<sockaddr*>(&socketAddress), &length);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    SetError(error, "pipe");
    CloseFd(fd);
    return false;
  }
  listener.socket = fd;
  listener.wakeRead = wake[0];
  listener.wakeWrite = wake[1];
  listener.port.store(ntohs(socketAddress.sin_port), std::memory_order_relaxed);
  listener.thread = std::thread(Run, fd, wake[0]);
  return true;
}

void CQXProfiler::StopListening() {
  Listener& listener = GetListener();
  std::lock_guard<std::mutex> lock(listener.mutex);
  if (!listener.thread.joinable()) {
    return;
  }
  const char wake = 1;
  while (write(listener.wakeWrite, &wake, 1) < 0 && errno == EINTR) {
  }
  listener.thread.join();
  CloseFd(listener.socket);
  CloseFd(listener.wakeRead);
  CloseFd(listener.wakeWrite);
  listener.port.store(0, std::memory_order_relaxed);
}

bool CQXProfiler::IsListening() { return GetListener().port.load(std::memory_order_relaxed) != 0; }

uint16_t CQXProfiler::GetListeningPort() { return GetListener().port.load(std::memory_order_relaxed); }

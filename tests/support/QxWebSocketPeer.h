#pragma once
// tests/tools/websocket_peer.py as a child process on 127.0.0.1, serving until the object goes: a
// WebSocket echo server (and a TLS one with --tls-port), whose ports it reads from the peer's
// first lines.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "QxTestFixtures.h"
#include "signal/task/QxThreadPool.h"
#include "signal/task/QxThreadPools.h"

extern char** environ;

namespace qxtest {

class WebSocketPeer {
 public:
  explicit WebSocketPeer(std::vector<std::string> options) {
    std::vector<std::string> arguments = {qxtest::Python(), (qxtest::ToolsDir() / "websocket_peer.py").string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int output[2];
    if (::pipe(output) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    m_output = ::fdopen(output[0], "r");
    char line[256];
    while (m_pid > 0 && m_output != nullptr && std::fgets(line, sizeof(line), m_output) != nullptr) {
      unsigned port = 0;
      if (std::sscanf(line, "ws %u", &port) == 1) m_wsPort = static_cast<uint16_t>(port);
      if (std::sscanf(line, "wss %u", &port) == 1) m_wssPort = static_cast<uint16_t>(port);
      if (std::string(line) == "ready\n") {
        m_ready = true;
        break;
      }
    }
  }
  ~WebSocketPeer() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_output != nullptr) std::fclose(m_output);
  }
  WebSocketPeer(const WebSocketPeer&) = delete;
  WebSocketPeer& operator=(const WebSocketPeer&) = delete;

  bool Ready() const { return m_ready; }
  // Ends the server at once, as a crash would: the system closes its sockets.
  void Kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  uint16_t Port(const std::string& scheme) const { return scheme == "wss" ? m_wssPort : m_wsPort; }
  std::string Url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(Port(scheme)) + path;
  }

 private:
  pid_t m_pid = -1;
  FILE* m_output = nullptr;
  uint16_t m_wsPort = 0;
  uint16_t m_wssPort = 0;
  bool m_ready = false;
};

// Waits until no WebSocket connect runs or waits on its worker pool: after that no connect can
// announce anything more. False only when that does not happen within a limit meant to end a hung
// test.
inline bool WaitForWebSocketConnects() {
  CQXThreadPools* pools = CQXThreadPools::GetInstance();
  // The pool the connects made exists already; the arguments only matter when there is none.
  CQXThreadPool* pool =
      pools != nullptr ? pools->GetPool("WebSocketConnect", 1, 0, 0, 0, CQXThread::Inherit, 0) : nullptr;
  return pool == nullptr || pool->WaitUntilIdle(30000);
}

}  // namespace qxtest

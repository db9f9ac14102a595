#pragma once
// tests/tools/silent_peer.py as a child process: a server on 127.0.0.1 that accepts connections and
// never answers, and that tells (through its log) how many clients came and how many have gone.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "QxPeerProcess.h"
#include "QxTestFixtures.h"

namespace qxtest {

class SilentPeer {
 public:
  SilentPeer() : m_process("silent_peer.py", {"--log", (m_dir / "connections.log").string()}) {}

  uint16_t Port() const { return m_process.Port(); }
  std::string Url(const std::string& scheme) const { return scheme + "://127.0.0.1:" + std::to_string(Port()) + "/"; }
  // Waits until count clients have been accepted, or have gone ("accepted", "closed"); false only
  // when that does not happen within a limit meant to end a hung test.
  bool WaitFor(const std::string& what, size_t count) const {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count(what) < count) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  size_t Count(const std::string& what) const {
    const std::string log = ReadFile(m_dir / "connections.log");
    size_t count = 0;
    for (size_t at = log.find(what + "\n"); at != std::string::npos; at = log.find(what + "\n", at + 1)) ++count;
    return count;
  }

 private:
  TempDir m_dir;
  PeerProcess m_process;
};

}  // namespace qxtest

#pragma once
// A peer program of the tests: a script of tests/tools run with Python, which listens on 127.0.0.1
// and prints its port on its first line of output.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qxtest {

class PeerProcess {
 public:
  PeerProcess(const std::string& script, const std::vector<std::string>& arguments);
  // Stops the process.
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // 0 when the script did not start.
  uint16_t Port() const { return m_port; }
  // Terminates the process and waits for it.
  void Stop();

 private:
  pid_t m_pid = -1;
  uint16_t m_port = 0;
};

}  // namespace qxtest

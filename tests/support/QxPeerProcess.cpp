/*
 * Starts a Python script as a child process and learns its port through a pipe on the child's
 * standard output. The constructor blocks until a whole line, the end of the output or a timed-out
 * wait; without a whole line the port stays 0. Stop ends and reaps the child, and the destructor
 * calls it too.
 */
#include "QxPeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QxTestFixtures.h"

extern char** environ;

namespace qxtest {

PeerProcess::PeerProcess(const std::string& script, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {Python(), (ToolsDir() / script).string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of command, which must stay unchanged until the spawn.
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both ends out of the child, except the copy that dup2 makes as descriptor
  // 1.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  // The first line is the port; it comes once the server listens.
  std::string line;
  pollfd waiting{out[0], POLLIN, 0};
  while (m_pid > 0 && line.find('\n') == std::string::npos && ::poll(&waiting, 1, 20000) > 0) {
    char chunk[64];
    const ssize_t got = ::read(out[0], chunk, sizeof(chunk));
    if (got <= 0) break;
    line.append(chunk, static_cast<size_t>(got));
  }
  ::close(out[0]);
  if (line.find('\n') != std::string::npos) m_port = static_cast<uint16_t>(std::stoi(line));
}

PeerProcess::~PeerProcess() { Stop(); }

void PeerProcess::Stop() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
}

}  // namespace qxtest

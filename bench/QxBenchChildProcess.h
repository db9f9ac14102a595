#pragma once
// A child process of a benchmark (a Python peer) whose standard input and output the benchmark
// holds, line by line. The child is ended (SIGTERM) and waited for when the object goes, unless
// Finish let it leave on its own first.
//
//   QxBenchChildProcess peer({"/usr/bin/python3", script});
//   const std::string first = peer.ReadLine();

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

class QxBenchChildProcess {
 public:
  explicit QxBenchChildProcess(std::vector<std::string> arguments) {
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
  ~QxBenchChildProcess() {
    if (m_in != nullptr) std::fclose(m_in);
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out != nullptr) std::fclose(m_out);
  }
  QxBenchChildProcess(const QxBenchChildProcess&) = delete;
  QxBenchChildProcess& operator=(const QxBenchChildProcess&) = delete;

  // Ends its input and waits for it to leave on its own.
  void Finish() {
    if (m_in != nullptr) std::fclose(m_in);
    m_in = nullptr;
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  bool Running() const { return m_pid > 0 && m_in != nullptr && m_out != nullptr; }
  // The next line with its newline; empty when the child is gone or said nothing more.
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

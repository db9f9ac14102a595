#pragma once
// Runs a part of a test in a child process where writing fails for a real reason: as a user who
// may read a folder but not write it, or on a small tmpfs of the child's own (a full disk, and once
// remounted read-only a read-only file system). The child hands back the text its part returns.
//
// The child is a fork of a process that may run other threads: it must not wait for them or for a
// lock one of them may hold. Tests log through a synchronous capture (QxLogCapture.h) around it,
// and the part uses no thread of the parent's.

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace qxtest {

struct ConfinedOutcome {
  // False when the child could not be set up (why tells why): the part did not run.
  bool ran = false;
  std::string text;
  std::string why;
};

enum class Confinement {
  // Nothing more than a process of its own (for limits the part sets itself).
  Plain,
  // As root, the child takes user and group 65534 (nobody); otherwise it stays who it is, who cannot
  // write a folder of mode 0555 either.
  OtherUser,
  // The child enters user and mount namespaces of its own (as root, when user namespaces are
  // refused, only a mount namespace) and mounts a tmpfs of the given size on the folder.
  SmallTmpfs,
};

namespace confined_detail {

inline bool WriteProcFile(const char* path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

inline std::string TmpfsOptions(size_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0777"; }

// Empty when the child is set up; the reason otherwise.
inline std::string SetUp(Confinement confinement, const std::string& folder, size_t tmpfsBytes) {
  if (confinement == Confinement::Plain) return {};
  if (confinement == Confinement::OtherUser) {
    if (geteuid() != 0) return {};
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
      return std::string("cannot become user 65534: ") + std::strerror(errno);
    }
    return {};
  }
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "cannot map the user into its namespace";
    }
  } else if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace of its own: ") + std::strerror(errno);
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, TmpfsOptions(tmpfsBytes).c_str()) != 0) {
    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace confined_detail

// In a SmallTmpfs child: makes its tmpfs read-only (or, with readOnly false, writable again).
inline bool RemountReadOnly(const std::string& folder, size_t tmpfsBytes, bool readOnly = true) {
  return mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0) | MS_NOSUID | MS_NODEV,
               confined_detail::TmpfsOptions(tmpfsBytes).c_str()) == 0;
}

// Runs part in a forked child confined as asked and answers what it returned.
inline ConfinedOutcome RunConfined(Confinement confinement, const std::function<std::string()>& part,
                                   const std::string& folder = {}, size_t tmpfsBytes = 0) {
  ConfinedOutcome outcome;
  int channel[2];
  if (pipe(channel) != 0) {
    outcome.why = "no pipe";
    return outcome;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    outcome.why = "no fork";
    return outcome;
  }
  if (child == 0) {
    close(channel[0]);
    const std::string why = confined_detail::SetUp(confinement, folder, tmpfsBytes);
    const std::string message = why.empty() ? "+" + part() : "-" + why;
    size_t written = 0;
    while (written < message.size()) {
      const ssize_t count = write(channel[1], message.data() + written, message.size() - written);
      if (count <= 0) break;
      written += static_cast<size_t>(count);
    }
    _exit(0);
  }
  close(channel[1]);
  std::string message;
  char buffer[4096];
  for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    message.append(buffer, static_cast<size_t>(count));
  }
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (message.empty()) {
    outcome.why = "the child ended without an answer (status " + std::to_string(status) + ")";
  } else if (message[0] == '-') {
    outcome.why = message.substr(1);
  } else {
    outcome.ran = true;
    outcome.text = message.substr(1);
  }
  return outcome;
}

}  // namespace qxtest

#include "app/QxDataPath.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kDataPathTag = "CQXApp";

std::string WithSeparator(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool IsFolder(const std::string& path) {
  struct stat facts{};
  return stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

// The home folder: $HOME when it is an absolute path, else the user's entry in the password
// database; empty when neither names one.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd entry{};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

// Makes the folder and the missing folders above it (mode 0700, as the base directory rules ask);
// errno of the first failure, or 0.
int MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return IsFolder(path) ? 0 : ENOTDIR;
}

}  // namespace

CQXString QxChooseDataPath(const CQXString& boxPath, const CQXString& application) {
  const std::string box = WithSeparator(boxPath.GetStdString());
  if (IsFolder(box)) {
    // On the box: its folder holds the stores, whether or not this process may write there.
    if (access(box.c_str(), W_OK | X_OK) != 0) {
      QX_LOG(kDataPathTag, CQXLogSeverity::Warning,
             "The data folder %s cannot be written (%s): what it holds is read, and every write fails.", box.c_str(),
             std::strerror(errno));
    }
    return CQXString(box.c_str());
  }
  // XDG_DATA_HOME counts only as an absolute path (the base directory rules say to ignore a
  // relative one); the home folder must exist, since it is no folder of ours to make.
  std::string user;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') {
    user = WithSeparator(dataHome) + application.GetStdString() + "/";
  } else if (const std::string home = HomeFolder(); !home.empty() && IsFolder(home)) {
    user = WithSeparator(home) + ".local/share/" + application.GetStdString() + "/";
  }
  if (user.empty()) {
    QX_LOG(
        kDataPathTag, CQXLogSeverity::Error,
        "There is no data folder: %s does not exist, and neither XDG_DATA_HOME nor a home folder names one of " "the user's. The application's files go to the working folder.",
        box.c_str());
    return CQXString();
  }
  if (const int error = MakeFolders(user); error != 0) {
    QX_LOG(kDataPathTag, CQXLogSeverity::Error, "The data folder %s cannot be made (%s): every write to it fails.",
           user.c_str(), std::strerror(error));
  } else {
    QX_LOG(kDataPathTag, CQXLogSeverity::Warning,
           "The box's data folder %s does not exist here; the data folder is %s.", box.c_str(), user.c_str());
  }
  return CQXString(user.c_str());
}

#include "app/QxDataPath.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxDir.h"

namespace {

constexpr const char* kDataPathTag = "CQXApp";

std::string WithSeparator(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool IsWritableFolder(const std::string& path) {
  return CQXDir::Exists(CQXString(path.c_str())) && access(path.c_str(), W_OK | X_OK) == 0;
}

// Empty when the environment names no absolute base folder (a relative XDG_DATA_HOME is not one:
// the base directory rules say to ignore it).
std::string UserDataFolder(const std::string& application) {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') return WithSeparator(dataHome) + application + "/";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithSeparator(home) + ".local/share/" + application + "/";
  return {};
}

}  // namespace

CQXString QxChooseDataPath(const CQXString& boxPath, const CQXString& application) {
  const std::string box = WithSeparator(boxPath.GetStdString());
  if (IsWritableFolder(box)) return CQXString(box.c_str());
  const std::string user = UserDataFolder(application.GetStdString());
  if (!user.empty() && CQXDir::CreateDirectory(CQXString(user.c_str()), true) && IsWritableFolder(user)) {
    QX_LOG(kDataPathTag, CQXLogSeverity::Warning, "The data path %s is not a writable folder; using %s instead.",
           boxPath.GetCString(), user.c_str());
    return CQXString(user.c_str());
  }
  QX_LOG(kDataPathTag, CQXLogSeverity::Error,
         "The data path %s is not a writable folder, and no folder of the user's could be made.", boxPath.GetCString());
  return CQXString(box.c_str());
}

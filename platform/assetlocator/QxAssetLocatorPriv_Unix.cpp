/*
 * Turns an asset folder on disk into a tree of type directories, asset directories and file names,
 * using one POSIX listing per level. BuildFileStructure walks the root and calls
 * BuildTypeDirectory for each accepted name, which in turn calls BuildAssetDirectory for each
 * subfolder. A folder that cannot be opened is logged and left out, while its siblings are still
 * read.
 */
#include "QxAssetLocatorPriv_Unix.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxDir.h"

namespace {

constexpr const char* kCouldNotProcess = "Could not process assets directory [%s]";

// Closes the listing on every way out.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Some file systems leave the entry type unknown; their entries are looked up one by one.
bool IsDirectory(const std::string& parent, const dirent& entry) {
  // A symbolic link counts as no directory on either route, even when it points to one: d_type
  // reports the link itself, and so does lstat. An entry that lstat cannot read also counts as a
  // non-directory.
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat facts{};
  return lstat((parent + "/" + entry.d_name).c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

}  // namespace

std::unique_ptr<CQXAssetLocatorPriv> CQXAssetLocatorPriv::Create() { return CQXAssetLocatorPriv_Unix::Create(); }

std::unique_ptr<CQXAssetLocatorPriv> CQXAssetLocatorPriv_Unix::Create() {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<CQXAssetLocatorPriv>(new CQXAssetLocatorPriv_Unix());
}

void CQXAssetLocatorPriv_Unix::BuildFileStructure(const CQXString& path) {
  const DirHandle dir(opendir(path.GetCString()));
  if (!dir) {
    QX_LOG("CQXAssetLocatorPriv_Unix::BuildFileStructure", CQXLogSeverity::Error, kCouldNotProcess, path.GetCString());
    return;
  }
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.' || !IsDirectory(path.GetStdString(), *entry)) continue;
    const CQXString name(entry->d_name);
    if (!IsTypeDirectoryName(name)) continue;
    if (std::unique_ptr<TypeDirectory> type = BuildTypeDirectory(path, name)) {
      GetLocalFileStructure().push_back(std::move(type));
    }
  }
}

std::unique_ptr<CQXAssetLocatorPriv::TypeDirectory> CQXAssetLocatorPriv_Unix::BuildTypeDirectory(
    const CQXString& path, const CQXString& name) {
  // No separator is added here, so path must already end with one: "assets/" and "images" give
  // "assets/images". BuildAssetDirectory adds its own.
  const CQXString full = path + name;
  const DirHandle dir(opendir(full.GetCString()));
  if (!dir) {
    QX_LOG("CQXAssetLocatorPriv_Unix::BuildTypeDirectory", CQXLogSeverity::Error, kCouldNotProcess, full.GetCString());
    return nullptr;
  }
  auto type = std::make_unique<TypeDirectory>();
  type->name = name;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.' || !IsDirectory(full.GetStdString(), *entry)) continue;
    if (std::unique_ptr<AssetDirectory> directory = BuildAssetDirectory(full, entry->d_name)) {
      type->assetDirectories.push_back(std::move(directory));
    }
  }
  // A type without asset directories is still returned; null means only that its folder could not
  // be opened.
  return type;
}

std::unique_ptr<CQXAssetLocatorPriv::AssetDirectory> CQXAssetLocatorPriv_Unix::BuildAssetDirectory(
    const CQXString& path, const CQXString& name) {
  const CQXString full = path + CQXDir::GetSeparator() + name;
  const DirHandle dir(opendir(full.GetCString()));
  if (!dir) {
    QX_LOG("CQXAssetLocatorPriv_Unix::BuildAssetDirectory", CQXLogSeverity::Error, kCouldNotProcess, full.GetCString());
    return nullptr;
  }
  auto directory = std::make_unique<AssetDirectory>();
  directory->name = name;
  while (const dirent* entry = readdir(dir.get())) {
    // Dot names are not skipped at this level: "." and ".." drop out as directories, but a hidden
    // file is listed.
    if (!IsDirectory(full.GetStdString(), *entry)) directory->fileNames.emplace_back(entry->d_name);
  }
  directory->qualifiers = AssetDirectory::SplitQualifiers(name);
  return directory;
}

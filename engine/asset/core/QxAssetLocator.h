#pragma once
// Turns the name of an asset file and the asset's class into the path of the file that suits the
// running device. The asset folder is scanned once into type directories ("drawable", "layout"…)
// holding asset directories named by qualifier tokens joined by "-" ("land-hdpi", "default");
// the configurations drop the asset directories that do not suit the device and order the rest,
// and a lookup takes the first that holds the file, then the fallback directories.
//
// Locators are values: a copy keeps the scanned structures and answers as its source did without
// reading the disk. Only SetAssetsPath (with a new path), Refresh and AddFallbackDirectory read it.
//
// Threads: none of its own and no locks. The default locator is used on the main thread; nothing
// may resolve through it while another thread replaces or refreshes it.

#include <memory>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"

class CQXAbstractAssetConfiguration;
class CQXAssetLocatorPriv;
class CQXRuntimeTypeInfo;

class CQXAssetLocator : public CQXScriptableObject {
 public:
  // The built-in configurations and type directories, no assets path, nothing scanned.
  CQXAssetLocator();
  CQXAssetLocator(const CQXAssetLocator& other);
  CQXAssetLocator& operator=(const CQXAssetLocator& other);
  ~CQXAssetLocator() override;

  // The process-wide locator every asset resolves through, made on first use.
  static CQXAssetLocator& GetDefault();
  static void SetDefault(const CQXAssetLocator& locator);

  const CQXString& GetAssetsPath() const;
  // The asset root, ending with "/". A path equal to the current one changes nothing; any other
  // is scanned afresh (the fallback directories stay as they are).
  void SetAssetsPath(const CQXString& path);
  // Scans the assets path again, rebuilds the structures of the remote catalogues the program's
  // asset manager holds from their manifests and rereads every fallback directory, applying
  // configuration changes made since the last scan.
  void Refresh();

  // The path of the best-suited file called name for an asset of assetType's class. A catalogue
  // path ("catalog://<ID>:rel/<name>") is looked for first in that catalogue's structure, giving
  // an absolute catalogue path, then by its file name in the local folders. A catalogue the
  // program's asset manager no longer holds is skipped, even before the next Refresh. A name that
  // is found nowhere comes back unchanged, after an error line; a name that would climb out of the
  // asset folder (absolute, or with a ".." component) comes back empty, after an error line.
  CQXString ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& assetType) const;

  // Afterwards the last configuration accepts "default" (a new one is appended when none does).
  void AddConfiguration(std::unique_ptr<CQXAbstractAssetConfiguration> configuration, bool first);
  // Deletes every configuration that accepts the token.
  void RemoveConfiguration(const CQXString& token);
  void ClearConfigurations();

  // Scanned now; a directory that cannot be listed is not added.
  void AddFallbackDirectory(const CQXString& path);
  void ClearFallbackDirectories();

  // Refused (false, with an error line) for a class that is not an asset or that is, derives from
  // or is a base of a class already in the table.
  bool RegisterAssetTypeDirectory(const CQXString& directory, const CQXRuntimeTypeInfo& assetType);
  void UnregisterAssetTypeDirectory(const CQXRuntimeTypeInfo& assetType);

 private:
  std::unique_ptr<CQXAssetLocatorPriv> m_priv;
};

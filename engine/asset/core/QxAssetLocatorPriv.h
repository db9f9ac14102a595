#pragma once
// The asset locator's private part: the configurations, the scanned structures, the fallback
// directories and the type-directory table, with every algorithm that does not read the disk.
// The platform port derives the back end that lists directories and provides Create.
//
// Threads: those of the locator that owns it.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"

class CQXAbstractAssetConfiguration;
class CQXRuntimeTypeInfo;
struct CQXAssetManifestItem;

class CQXAssetLocatorPriv {
 public:
  // One directory of asset files whose name is made of qualifier tokens; for a fallback directory
  // the name is its path as given and there are no tokens.
  struct AssetDirectory {
    CQXString name;
    std::vector<CQXString> qualifiers;
    std::vector<CQXString> fileNames;

    // Names split at "-", empty pieces dropped.
    static std::vector<CQXString> SplitQualifiers(const CQXString& name);
    bool ContainsFile(const CQXString& fileName) const;
    bool HasQualifier(const CQXString& token) const;
    // The first token the configuration accepts; empty when none.
    CQXString GetQualifierFor(const CQXAbstractAssetConfiguration& configuration) const;
  };

  struct TypeDirectory {
    CQXString name;
    std::vector<std::unique_ptr<AssetDirectory>> assetDirectories;

    bool HasQualifierFor(const CQXAbstractAssetConfiguration& configuration) const;
    std::unique_ptr<TypeDirectory> Clone() const;
    // A type directory of a catalogue's manifest: its children are asset directories, theirs files.
    static std::unique_ptr<TypeDirectory> FromManifestItem(const CQXAssetManifestItem& item);
  };

  using FileStructure = std::vector<std::unique_ptr<TypeDirectory>>;

  // The platform's back end with the built-in configurations and type-directory table; defined by
  // the platform port.
  static std::unique_ptr<CQXAssetLocatorPriv> Create();

  virtual ~CQXAssetLocatorPriv();
  CQXAssetLocatorPriv(const CQXAssetLocatorPriv&) = delete;
  CQXAssetLocatorPriv& operator=(const CQXAssetLocatorPriv&) = delete;

  // A deep copy on a new back end; reads nothing from disk.
  std::unique_ptr<CQXAssetLocatorPriv> Clone() const;

  const CQXString& GetAssetsPath() const { return m_assetsPath; }
  void SetAssetsPath(const CQXString& path);
  void Refresh();
  CQXString ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& assetType) const;
  void AddConfiguration(std::unique_ptr<CQXAbstractAssetConfiguration> configuration, bool first);
  void RemoveConfiguration(const CQXString& token);
  void ClearConfigurations();
  void AddFallbackDirectory(const CQXString& path);
  void ClearFallbackDirectories();
  bool RegisterAssetTypeDirectory(const CQXString& directory, const CQXRuntimeTypeInfo& assetType);
  void UnregisterAssetTypeDirectory(const CQXRuntimeTypeInfo& assetType);

  // Whether the name is the directory of some entry of the type-directory table (exact bytes).
  bool IsTypeDirectoryName(const CQXString& name) const;

 protected:
  CQXAssetLocatorPriv();

  // Lists the asset folder at path (which ends with "/") into the local file structure, taking only
  // directories named in the type-directory table.
  virtual void BuildFileStructure(const CQXString& path) = 0;
  // Lists path + name (no separator between them); null when it cannot be listed.
  virtual std::unique_ptr<TypeDirectory> BuildTypeDirectory(const CQXString& path, const CQXString& name) = 0;
  // Lists path + "/" + name; null when it cannot be listed.
  virtual std::unique_ptr<AssetDirectory> BuildAssetDirectory(const CQXString& path, const CQXString& name) = 0;

  FileStructure& GetLocalFileStructure() { return m_localFileStructure; }

 private:
  struct TypeEntry {
    const CQXRuntimeTypeInfo* type;
    CQXString directory;
  };

  // One structure per live catalogue of the program's asset manager with a manifest folder "assets".
  void BuildRemoteFileStructures();
  void SortAllSearchPaths();
  void SortSearchPaths(FileStructure& structure) const;
  bool IsSearchPathDiscarded(const AssetDirectory& directory) const;
  CQXString GetTypeDirectoryName(const CQXRuntimeTypeInfo& assetType) const;
  const TypeDirectory* FindTypeDirectory(const CQXRuntimeTypeInfo& assetType, const FileStructure& structure) const;

  std::vector<std::unique_ptr<CQXAbstractAssetConfiguration>> m_configurations;
  FileStructure m_localFileStructure;
  std::map<uint64_t, FileStructure> m_remoteFileStructures;
  CQXString m_assetsPath;
  std::vector<std::unique_ptr<AssetDirectory>> m_fallbackDirectories;
  std::vector<TypeEntry> m_typeDirectories;
};

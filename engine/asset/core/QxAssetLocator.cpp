#include "asset/core/QxAssetLocator.h"

#include <algorithm>

#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetConfiguration.h"
#include "asset/core/QxAssetLocatorPriv.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/object/QxRuntimeTypeInfo.h"

namespace {

constexpr const char* kAssetLocatorTag = "CQXAssetLocator";

// The asset classes and their type directories, most specific first. Classes are found by name so
// that the table does not tie this file to every asset class; one not linked into the program has
// no directory.
constexpr struct {
  const char* className;
  const char* directory;
} kBuiltInTypeDirectories[] = {
    {"CQXAssetTimelineSource", "layout"}, {"CQXAssetViewTemplate", "layout"}, {"CQXAssetTextureBase", "drawable"},
    {"CQXAssetBif", "drawable"},          {"CQXAssetShaderObject", "shader"}, {"CQXAssetTranslation", "text"},
    {"CQXAssetSound", "audio"},           {"CQXAssetScript", "script"},       {"CQXAssetVideo", "video"},
    {"CQXAssetJSON", "json"},
};

// The file a catalogue path names: what follows the last "/" after the scheme, else what follows
// the catalogue ID and its "rel" or "abs" mark.
CQXString CatalogFileName(const CQXString& name) {
  const CQXString rest = name.SubString(CQXString(CQXAssetLocator::kCatalogScheme).GetLength());
  const int32_t slash = rest.LastIndexOf("/");
  if (slash >= 0) return rest.SubString(static_cast<uint32_t>(slash) + 1);
  const int32_t colon = rest.IndexOf(":");
  return colon >= 0 ? rest.SubString(static_cast<uint32_t>(colon) + 4) : rest;
}

// Names may come from data the program did not write: a path outside the asset folder must never
// be handed on, not even as the unchanged name of a miss.
bool ClimbsOutOfAssetFolder(const CQXString& name) {
  if (name.StartsWith("/")) return true;
  for (const CQXString& piece : name.Split("/", true, CQXString::All)) {
    if (piece == "..") return true;
  }
  return false;
}

}  // namespace

std::vector<CQXString> CQXAssetLocatorPriv::AssetDirectory::SplitQualifiers(const CQXString& name) {
  return name.Split("-", true, CQXString::All);
}

bool CQXAssetLocatorPriv::AssetDirectory::ContainsFile(const CQXString& fileName) const {
  return std::find(fileNames.begin(), fileNames.end(), fileName) != fileNames.end();
}

bool CQXAssetLocatorPriv::AssetDirectory::HasQualifier(const CQXString& token) const {
  return std::find(qualifiers.begin(), qualifiers.end(), token) != qualifiers.end();
}

CQXString CQXAssetLocatorPriv::AssetDirectory::GetQualifierFor(
    const CQXAbstractAssetConfiguration& configuration) const {
  for (const CQXString& token : qualifiers) {
    if (configuration.IsValidQualifier(token)) return token;
  }
  return {};
}

bool CQXAssetLocatorPriv::TypeDirectory::HasQualifierFor(const CQXAbstractAssetConfiguration& configuration) const {
  return std::any_of(assetDirectories.begin(), assetDirectories.end(),
                     [&](const auto& directory) { return !directory->GetQualifierFor(configuration).IsEmpty(); });
}

std::unique_ptr<CQXAssetLocatorPriv::TypeDirectory> CQXAssetLocatorPriv::TypeDirectory::Clone() const {
  auto copy = std::make_unique<TypeDirectory>();
  copy->name = name;
  for (const auto& directory : assetDirectories) copy->assetDirectories.push_back(std::make_unique<AssetDirectory>(*directory));
  return copy;
}

CQXAssetLocatorPriv::CQXAssetLocatorPriv() {
  m_configurations.push_back(std::make_unique<CQXScreenOrientation>());
  m_configurations.push_back(std::make_unique<CQXFormFactor>());
  m_configurations.push_back(std::make_unique<CQXScreenSize>());
  m_configurations.push_back(std::make_unique<CQXSurfaceWidth>());
  m_configurations.push_back(std::make_unique<CQXSurfaceHeight>());
  m_configurations.push_back(std::make_unique<CQXScreenDensity>());
  m_configurations.push_back(std::make_unique<CQXAssetConfigurationLocale>());
  m_configurations.push_back(std::make_unique<CQXDefaultAssetConfiguration>());
  for (const auto& entry : kBuiltInTypeDirectories) {
    if (const CQXRuntimeTypeInfo* type = CQXRuntimeTypeInfo::FindByName(entry.className)) {
      m_typeDirectories.push_back({type, entry.directory});
    }
  }
}

CQXAssetLocatorPriv::~CQXAssetLocatorPriv() = default;

std::unique_ptr<CQXAssetLocatorPriv> CQXAssetLocatorPriv::Clone() const {
  std::unique_ptr<CQXAssetLocatorPriv> copy = Create();
  copy->m_assetsPath = m_assetsPath;
  copy->m_configurations.clear();
  for (const auto& configuration : m_configurations) copy->m_configurations.push_back(configuration->Clone());
  for (const auto& type : m_localFileStructure) copy->m_localFileStructure.push_back(type->Clone());
  for (const auto& directory : m_fallbackDirectories) {
    copy->m_fallbackDirectories.push_back(std::make_unique<AssetDirectory>(*directory));
  }
  copy->m_typeDirectories = m_typeDirectories;
  return copy;
}

void CQXAssetLocatorPriv::SetAssetsPath(const CQXString& path) {
  if (path == m_assetsPath) return;
  m_assetsPath = path;
  m_localFileStructure.clear();
  BuildFileStructure(m_assetsPath);
  SortAllSearchPaths();
}

void CQXAssetLocatorPriv::Refresh() {
  m_localFileStructure.clear();
  BuildFileStructure(m_assetsPath);
  SortAllSearchPaths();
  // Reread so that new files are seen and directories that went away are dropped.
  std::vector<std::unique_ptr<AssetDirectory>> fallbacks = std::move(m_fallbackDirectories);
  m_fallbackDirectories.clear();
  for (const auto& directory : fallbacks) AddFallbackDirectory(directory->name);
}

void CQXAssetLocatorPriv::SortAllSearchPaths() { SortSearchPaths(m_localFileStructure); }

bool CQXAssetLocatorPriv::IsSearchPathDiscarded(const AssetDirectory& directory) const {
  bool accepted = false;
  for (const CQXString& token : directory.qualifiers) {
    for (const auto& configuration : m_configurations) {
      if (!configuration->IsValidQualifier(token)) continue;
      if (configuration->GetMatchScore(token) == 0) return true;
      accepted = true;
    }
  }
  if (!accepted) {
    QxLog("", "", 0, kAssetLocatorTag, CQXLogSeverity::Warning,
          "Asset search path '%s' is being discarded because it is not supported by any active asset configuration.",
          directory.name.GetCString());
  }
  return !accepted;
}

void CQXAssetLocatorPriv::SortSearchPaths(FileStructure& structure) const {
  for (const auto& type : structure) {
    auto& directories = type->assetDirectories;
    std::erase_if(directories, [&](const auto& directory) { return IsSearchPathDiscarded(*directory); });
    // Stable sorts from the least to the most significant configuration order by the first, then
    // by the next on ties, and keep the listing order where all agree.
    for (auto configuration = m_configurations.rbegin(); configuration != m_configurations.rend(); ++configuration) {
      const CQXAbstractAssetConfiguration& current = **configuration;
      const auto score = [&](const AssetDirectory& directory) -> uint32_t {
        const CQXString token = directory.GetQualifierFor(current);
        return token.IsEmpty() ? 0 : current.GetMatchScore(token);
      };
      std::stable_sort(directories.begin(), directories.end(), [&](const auto& a, const auto& b) {
        const uint32_t left = score(*a);
        const uint32_t right = score(*b);
        // A directory that names this dimension comes before one that does not; then the lower
        // score, the better suited.
        return left != 0 && right != 0 ? left < right : left > right;
      });
    }
    QxLog("", "", 0, kAssetLocatorTag, CQXLogSeverity::Info, "Asset search paths for: %s", type->name.GetCString());
    for (const auto& directory : directories) {
      QxLog("", "", 0, kAssetLocatorTag, CQXLogSeverity::Info, "        %s", directory->name.GetCString());
    }
  }
}

CQXString CQXAssetLocatorPriv::GetTypeDirectoryName(const CQXRuntimeTypeInfo& assetType) const {
  for (const TypeEntry& entry : m_typeDirectories) {
    if (assetType.IsA(entry.type)) return entry.directory;
  }
  return {};
}

const CQXAssetLocatorPriv::TypeDirectory* CQXAssetLocatorPriv::FindTypeDirectory(const CQXRuntimeTypeInfo& assetType,
                                                                                const FileStructure& structure) const {
  const CQXString name = GetTypeDirectoryName(assetType);
  for (const auto& type : structure) {
    if (type->name == name) return type.get();
  }
  return nullptr;
}

bool CQXAssetLocatorPriv::IsTypeDirectoryName(const CQXString& name) const {
  return std::any_of(m_typeDirectories.begin(), m_typeDirectories.end(),
                     [&](const TypeEntry& entry) { return entry.directory == name; });
}

CQXString CQXAssetLocatorPriv::ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& assetType) const {
  // No remote catalogue contributes a file structure yet, so a catalogue path is looked for in
  // the local folders by its file name alone.
  const bool catalogPath = CQXAssetLocator::IsCatalogPath(name);
  const CQXString fileName = catalogPath ? CatalogFileName(name) : name;
  if (ClimbsOutOfAssetFolder(fileName)) {
    QxLog("", "", 0, kAssetLocatorTag, CQXLogSeverity::Error,
          "Refused to resolve [%s]: an asset name must not lead out of the asset folder.", name.GetCString());
    return {};
  }

  CQXString path;
  bool found = false;
  if (const TypeDirectory* type = FindTypeDirectory(assetType, m_localFileStructure)) {
    for (const auto& directory : type->assetDirectories) {
      if (directory->ContainsFile(fileName)) {
        path = m_assetsPath + type->name + "/" + directory->name;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    for (const auto& directory : m_fallbackDirectories) {
      if (directory->ContainsFile(fileName)) {
        path = directory->name;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    if (catalogPath) {
      QxLog("", "", 0, kAssetLocatorTag, CQXLogSeverity::Warning,
            "Could not resolve path for [%s]. The file was not found in the remote asset catalog [%s], and could not "
            "be found by falling back to a local asset.",
            name.GetCString(), "missing catalog");
    } else {
      QxLog("", "", 0, kAssetLocatorTag, CQXLogSeverity::Error,
            "Could not resolve path for [%s]. The file was not found in any of the current asset search directories "
            "or fallback directories. Verify that the asset is bundled with the application and that it exists in "
            "the correct directory.",
            name.GetCString());
    }
    return fileName;
  }
  return path + "/" + fileName;
}

void CQXAssetLocatorPriv::AddConfiguration(std::unique_ptr<CQXAbstractAssetConfiguration> configuration, bool first) {
  if (!configuration) return;
  if (first) {
    m_configurations.insert(m_configurations.begin(), std::move(configuration));
  } else {
    m_configurations.push_back(std::move(configuration));
  }
  if (m_configurations.back()->IsValidQualifier("default")) return;
  std::erase_if(m_configurations, [](const auto& entry) { return entry->IsValidQualifier("default"); });
  m_configurations.push_back(std::make_unique<CQXDefaultAssetConfiguration>());
}

void CQXAssetLocatorPriv::RemoveConfiguration(const CQXString& token) {
  std::erase_if(m_configurations, [&](const auto& entry) { return entry->IsValidQualifier(token); });
}

void CQXAssetLocatorPriv::ClearConfigurations() { m_configurations.clear(); }

void CQXAssetLocatorPriv::AddFallbackDirectory(const CQXString& path) {
  std::unique_ptr<AssetDirectory> directory = BuildAssetDirectory(path, CQXString());
  if (!directory) return;
  directory->name = path;
  directory->qualifiers.clear();
  m_fallbackDirectories.push_back(std::move(directory));
}

void CQXAssetLocatorPriv::ClearFallbackDirectories() { m_fallbackDirectories.clear(); }

bool CQXAssetLocatorPriv::RegisterAssetTypeDirectory(const CQXString& directory, const CQXRuntimeTypeInfo& assetType) {
  const char* typeName = assetType.GetName().GetCString();
  if (!assetType.IsA(&CQXAsset::GetClassTypeInfo())) {
    QxLog("", "", 0, kAssetLocatorTag, CQXLogSeverity::Error, "Asset type [%s] is not a subclass of CQXAsset.", typeName);
    return false;
  }
  for (const TypeEntry& entry : m_typeDirectories) {
    const char* entryName = entry.type->GetName().GetCString();
    const char* entryDirectory = entry.directory.GetCString();
    if (entry.type == &assetType) {
      QxLog("", "", 0, kAssetLocatorTag, CQXLogSeverity::Error, "Asset type [%s] is already associated with directory [%s].",
            typeName, entryDirectory);
      return false;
    }
    if (assetType.IsA(entry.type)) {
      QxLog("", "", 0, kAssetLocatorTag, CQXLogSeverity::Error,
            "Asset type [%s] is a subclass of [%s] which is already associated with directory [%s].", typeName,
            entryName, entryDirectory);
      return false;
    }
    if (entry.type->IsA(&assetType)) {
      QxLog("", "", 0, kAssetLocatorTag, CQXLogSeverity::Error,
            "Asset type [%s] is a superclass of [%s] which is already associated with directory [%s].", typeName,
            entryName, entryDirectory);
      return false;
    }
  }
  m_typeDirectories.push_back({&assetType, directory});
  return true;
}

void CQXAssetLocatorPriv::UnregisterAssetTypeDirectory(const CQXRuntimeTypeInfo& assetType) {
  const auto entry = std::find_if(m_typeDirectories.begin(), m_typeDirectories.end(),
                                  [&](const TypeEntry& candidate) { return candidate.type == &assetType; });
  if (entry != m_typeDirectories.end()) m_typeDirectories.erase(entry);
}

CQXAssetLocator::CQXAssetLocator() : m_priv(CQXAssetLocatorPriv::Create()) {}

CQXAssetLocator::CQXAssetLocator(const CQXAssetLocator& other)
    : CQXScriptableObject(other), m_priv(other.m_priv->Clone()) {}

CQXAssetLocator& CQXAssetLocator::operator=(const CQXAssetLocator& other) {
  if (this != &other) m_priv = other.m_priv->Clone();
  return *this;
}

CQXAssetLocator::~CQXAssetLocator() = default;

CQXAssetLocator& CQXAssetLocator::GetDefault() {
  // Made on first use rather than during static initialisation, so that the asset classes the
  // type-directory table names have registered their records by then.
  static CQXAssetLocator locator;
  return locator;
}

void CQXAssetLocator::SetDefault(const CQXAssetLocator& locator) { GetDefault() = locator; }

const CQXString& CQXAssetLocator::GetAssetsPath() const { return m_priv->GetAssetsPath(); }
void CQXAssetLocator::SetAssetsPath(const CQXString& path) { m_priv->SetAssetsPath(path); }
void CQXAssetLocator::Refresh() { m_priv->Refresh(); }

CQXString CQXAssetLocator::ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& assetType) const {
  return m_priv->ResolvePath(name, assetType);
}

void CQXAssetLocator::AddConfiguration(std::unique_ptr<CQXAbstractAssetConfiguration> configuration, bool first) {
  m_priv->AddConfiguration(std::move(configuration), first);
}

void CQXAssetLocator::RemoveConfiguration(const CQXString& token) { m_priv->RemoveConfiguration(token); }
void CQXAssetLocator::ClearConfigurations() { m_priv->ClearConfigurations(); }
void CQXAssetLocator::AddFallbackDirectory(const CQXString& path) { m_priv->AddFallbackDirectory(path); }
void CQXAssetLocator::ClearFallbackDirectories() { m_priv->ClearFallbackDirectories(); }

bool CQXAssetLocator::RegisterAssetTypeDirectory(const CQXString& directory, const CQXRuntimeTypeInfo& assetType) {
  return m_priv->RegisterAssetTypeDirectory(directory, assetType);
}

void CQXAssetLocator::UnregisterAssetTypeDirectory(const CQXRuntimeTypeInfo& assetType) {
  m_priv->UnregisterAssetTypeDirectory(assetType);
}

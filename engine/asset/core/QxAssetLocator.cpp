/*
 * Answers lookups from listings held in memory: one structure for the local asset folder, one per
 * remote catalogue ID, and a list of fallback directories. Building comes first, from a scan or
 * from catalogue manifests; SortAllSearchPaths then deletes the unsuited directories and puts the
 * rest in order of preference, so that ResolvePath can simply take the first hit. Because sorting
 * happens at build time, a changed configuration list has no effect until Refresh or a new assets
 * path, whereas the type-directory table is read during each lookup. CQXAssetLocator forwards to
 * CQXAssetLocatorPriv and copies by cloning it.
 */
#include "asset/core/QxAssetLocator.h"

#include <algorithm>
#include <memory>
#include <string>

#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetConfiguration.h"
#include "asset/core/QxAssetLocatorPriv.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxRemoteAssetCatalogBase.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/string/QxUrl.h"

namespace {

constexpr const char* kAssetLocatorTag = "CQXAssetLocator";

// The asset classes and their type directories, most specific first. Classes are found by name so
// that the table does not tie this file to every asset class; one not linked into the program has
// no directory.
constexpr struct {
  // Runtime type name handed to FindByName by the constructor.
  const char* className;
  // Folder name compared with the type directories of the scanned structures. Several classes may
  // share one, as the two "layout" entries do.
  const char* directory;
} kBuiltInTypeDirectories[] = {
    {"CQXAssetTimelineSource", "layout"}, {"CQXAssetViewTemplate", "layout"},
    {"CQXAssetTextureBase", "drawable"},  {"CQXAssetBif", "drawable"},
    {"CQXAssetShaderObject", "shader"},   {"CQXAssetTranslation", "text"},
    {"CQXAssetSound", "audio"},           {"CQXAssetScript", "script"},
    {"CQXAssetVideo", "video"},           {"CQXAssetJSON", "json"},
};

// Names may come from data the program did not write: a path outside the asset folder must never
// be handed on, not even as the unchanged name of a miss.
bool ClimbsOutOfAssetFolder(const CQXString& name) {
  // An absolute name is refused before the split, which looks for ".." components and not for a
  // leading slash.
  if (name.StartsWith("/")) return true;
  // Whole components are compared, so "a..png" passes while "x/../y.png" is refused, even though
  // the latter would end up inside the folder again.
  for (const CQXString& piece : name.Split("/", true, CQXString::All)) {
    if (piece == "..") return true;
  }
  return false;
}

// Null when there are no asset services, no asset manager, or no catalogue with this ID, so
// callers need a single test for all three.
std::shared_ptr<CQXAbstractRemoteAssetCatalog> LiveCatalog(uint64_t catalogID) {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr;
  return manager != nullptr ? manager->GetRemoteCatalog(catalogID) : nullptr;
}

// The name of the catalogue a path names, for messages.
CQXString CatalogName(bool knownID, uint64_t catalogID) {
  // Without a readable ID there is nothing to look up, and catalogID must not be used.
  const auto catalog = knownID ? LiveCatalog(catalogID) : nullptr;
  return catalog != nullptr ? catalog->GetName() : CQXString("missing catalog");
}

}  // namespace

// The directory name "land-hdpi" gives the tokens "land" and "hdpi"; their order matters to
// GetQualifierFor, which takes the first match.
std::vector<CQXString> CQXAssetLocatorPriv::AssetDirectory::SplitQualifiers(const CQXString& name) {
  return name.Split("-", true, CQXString::All);
}

bool CQXAssetLocatorPriv::AssetDirectory::ContainsFile(const CQXString& fileName) const {
  return std::find(fileNames.begin(), fileNames.end(), fileName) != fileNames.end();
}

bool CQXAssetLocatorPriv::AssetDirectory::HasQualifier(const CQXString& token) const {
  return std::find(qualifiers.begin(), qualifiers.end(), token) != qualifiers.end();
}

// Returns the first token, in name order, that the configuration recognises, or an empty string
// when the directory says nothing about that dimension. Recognised does not mean suited to the
// device: that is what GetMatchScore tells.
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

// The asset directories are held by unique_ptr, so each is copied into a new object; the clone
// shares none with its source, and sorting or erasing in one leaves the other alone.
std::unique_ptr<CQXAssetLocatorPriv::TypeDirectory> CQXAssetLocatorPriv::TypeDirectory::Clone() const {
  auto copy = std::make_unique<TypeDirectory>();
  copy->name = name;
  for (const auto& directory : assetDirectories)
    copy->assetDirectories.push_back(std::make_unique<AssetDirectory>(*directory));
  return copy;
}

// Reads exactly two levels below the item: its children become asset directories and their
// children file names; anything deeper is ignored. An item without children still becomes a type
// directory, an empty one, and ResolvePath relies on that to find files listed directly under
// "assets".
std::unique_ptr<CQXAssetLocatorPriv::TypeDirectory> CQXAssetLocatorPriv::TypeDirectory::FromManifestItem(
    const CQXAssetManifestItem& item) {
  auto type = std::make_unique<TypeDirectory>();
  type->name = item.name;
  for (const CQXAssetManifestItem& child : item.children) {
    auto directory = std::make_unique<AssetDirectory>();
    directory->name = child.name;
    directory->qualifiers = AssetDirectory::SplitQualifiers(child.name);
    for (const CQXAssetManifestItem& file : child.children) directory->fileNames.push_back(file.name);
    type->assetDirectories.push_back(std::move(directory));
  }
  return type;
}

// The order of this list is the order of importance: SortSearchPaths lets an earlier configuration
// outrank all later ones. The default configuration stands last so that a directory named
// "default" is preferred only where nothing more specific applies.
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
    // A class that is not found is skipped, so the entries of m_typeDirectories hold no null type
    // and can be used without a test.
    if (const CQXRuntimeTypeInfo* type = CQXRuntimeTypeInfo::FindByName(entry.className)) {
      m_typeDirectories.push_back({type, entry.directory});
    }
  }
}

CQXAssetLocatorPriv::~CQXAssetLocatorPriv() = default;

std::unique_ptr<CQXAssetLocatorPriv> CQXAssetLocatorPriv::Clone() const {
  std::unique_ptr<CQXAssetLocatorPriv> copy = Create();
  copy->m_assetsPath = m_assetsPath;
  // The new object arrives with the constructor's built-in configurations; they must go first, or
  // the copy would hold them as well as the source's own.
  copy->m_configurations.clear();
  for (const auto& configuration : m_configurations) copy->m_configurations.push_back(configuration->Clone());
  // The structures are copied as already filtered and ordered, so the clone needs neither a scan
  // nor a sort.
  for (const auto& type : m_localFileStructure) copy->m_localFileStructure.push_back(type->Clone());
  for (const auto& [id, structure] : m_remoteFileStructures) {
    FileStructure& remote = copy->m_remoteFileStructures[id];
    for (const auto& type : structure) remote.push_back(type->Clone());
  }
  for (const auto& directory : m_fallbackDirectories) {
    copy->m_fallbackDirectories.push_back(std::make_unique<AssetDirectory>(*directory));
  }
  // Assigned, not appended, so that built-in entries unregistered in the source do not reappear.
  // The entries point to the same type records in both objects.
  copy->m_typeDirectories = m_typeDirectories;
  return copy;
}

// Rebuilds the local structure alone. The remote structures are kept but filtered and sorted again
// with the current configurations; directories dropped from them earlier do not come back before
// Refresh.
void CQXAssetLocatorPriv::SetAssetsPath(const CQXString& path) {
  if (path == m_assetsPath) return;
  m_assetsPath = path;
  m_localFileStructure.clear();
  BuildFileStructure(m_assetsPath);
  SortAllSearchPaths();
}

// Starts from empty structures because sorting deletes directories for good: one that was
// discarded under the old configurations can return only by being read again. Both structures must
// be built before the sort, which filters them.
void CQXAssetLocatorPriv::Refresh() {
  m_localFileStructure.clear();
  m_remoteFileStructures.clear();
  BuildFileStructure(m_assetsPath);
  BuildRemoteFileStructures();
  SortAllSearchPaths();
  // Reread so that new files are seen and directories that went away are dropped.
  std::vector<std::unique_ptr<AssetDirectory>> fallbacks = std::move(m_fallbackDirectories);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before being filled
  // again.
  m_fallbackDirectories.clear();
  // The old list was moved aside because AddFallbackDirectory appends to the member; looping over
  // the member itself would invalidate the iteration. The search order of the directories that
  // remain is kept.
  for (const auto& directory : fallbacks) AddFallbackDirectory(directory->name);
}

// Expects m_remoteFileStructures to have been cleared, since emplace leaves an existing entry for
// the same ID untouched. Without an asset manager the map simply stays empty. The result is
// unfiltered until SortAllSearchPaths has run.
void CQXAssetLocatorPriv::BuildRemoteFileStructures() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr;
  if (manager == nullptr) return;
  for (const auto& catalog : manager->GetRemoteCatalogs()) {
    const CQXAssetManifestItem& root = catalog->GetManifestRoot();
    const auto assets = std::find_if(root.children.begin(), root.children.end(),
                                     [](const CQXAssetManifestItem& item) { return item.name == "assets"; });
    // A catalogue without a top-level "assets" item gets no entry, and lookups in it go on to the
    // local folders.
    if (assets == root.children.end()) continue;
    FileStructure structure;
    for (const CQXAssetManifestItem& type : assets->children)
      structure.push_back(TypeDirectory::FromManifestItem(type));
    if (!structure.empty()) m_remoteFileStructures.emplace(catalog->GetCatalogID(), std::move(structure));
  }
}

void CQXAssetLocatorPriv::SortAllSearchPaths() {
  SortSearchPaths(m_localFileStructure);
  for (auto& [id, structure] : m_remoteFileStructures) SortSearchPaths(structure);
}

// One recognised token with score 0 rejects the whole directory: if "land" scores 0, "land-hdpi"
// goes, however well "hdpi" scores. Tokens that no configuration recognises are tolerated as long
// as another token is accepted. A directory with no recognised token at all is rejected with a
// warning, so with an empty configuration list everything is discarded.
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
    QX_LOG(kAssetLocatorTag, CQXLogSeverity::Warning,
           "Asset search path '%s' is being discarded because it is not supported by any active asset configuration.",
           directory.name.GetCString());
  }
  return !accepted;
}

// Works in two steps: delete the directories that do not suit the device, then order the others.
// Suppose the first configuration claims "land" and a later one "hdpi": the later one's pass puts
// "hdpi" ahead, then the first one's pass, run last, moves "land" in front, and "land" wins.
void CQXAssetLocatorPriv::SortSearchPaths(FileStructure& structure) const {
  for (const auto& type : structure) {
    auto& directories = type->assetDirectories;
    std::erase_if(directories, [&](const auto& directory) { return IsSearchPathDiscarded(*directory); });
    // Stable sorts from the least to the most significant configuration order by the first, then
    // by the next on ties, and keep the listing order where all agree.
    for (auto configuration = m_configurations.rbegin(); configuration != m_configurations.rend(); ++configuration) {
      const CQXAbstractAssetConfiguration& current = **configuration;
      // Here 0 can only mean that the directory does not name this dimension, because directories
      // with a recognised token scoring 0 were erased above. The comparison below depends on that.
      const auto score = [&](const AssetDirectory& directory) -> uint32_t {
        const CQXString token = directory.GetQualifierFor(current);
        return token.IsEmpty() ? 0 : current.GetMatchScore(token);
      };
      // Scores 0, 3 and 1 end up in the order 1, 3, 0. Two zeros compare as equal, which leaves
      // the order set by the earlier passes untouched.
      std::stable_sort(directories.begin(), directories.end(), [&](const auto& a, const auto& b) {
        const uint32_t left = score(*a);
        const uint32_t right = score(*b);
        // A directory that names this dimension comes before one that does not; then the lower
        // score, the better suited.
        return left != 0 && right != 0 ? left < right : left > right;
      });
    }
    QX_LOG(kAssetLocatorTag, CQXLogSeverity::Info, "Asset search paths for: %s", type->name.GetCString());
    for (const auto& directory : directories) {
      QX_LOG(kAssetLocatorTag, CQXLogSeverity::Info, "        %s", directory->name.GetCString());
    }
  }
}

// The first entry that is the class or one of its bases decides, which is why the order of the
// table matters. A class outside the table gets an empty name.
CQXString CQXAssetLocatorPriv::GetTypeDirectoryName(const CQXRuntimeTypeInfo& assetType) const {
  for (const TypeEntry& entry : m_typeDirectories) {
    if (assetType.IsA(entry.type)) return entry.directory;
  }
  return {};
}

// Null when the class has no entry in the table or this structure lacks its folder. The same class
// may therefore be found locally and not in a catalogue.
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

// Tries the catalogue named by the path, then the local type directory, then the fallback
// directories, and stops at the first that lists the file. It consults the listings and not the
// disk, so a file added since the last scan is not found.
CQXString CQXAssetLocatorPriv::ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& assetType) const {
  const bool catalogPath = CQXAbstractRemoteAssetCatalog::IsCatalogPath(name);
  CQXString fileName = catalogPath ? CQXAbstractRemoteAssetCatalog::GetAssetNameFromPath(name) : name;
  // The test is made on the extracted asset name, as that is the text joined to the folder paths
  // below.
  if (ClimbsOutOfAssetFolder(fileName)) {
    QX_LOG(kAssetLocatorTag, CQXLogSeverity::Error,
           "Refused to resolve [%s]: an asset name must not lead out of the asset folder.", name.GetCString());
    return {};
  }

  // The ID stays 0 when the path carries none that can be read, so knownID, not the number, says
  // whether it may be used.
  uint64_t catalogID = 0;
  const bool knownID = catalogPath && CQXAbstractRemoteAssetCatalog::GetCatalogID(name, &catalogID);
  if (knownID) {
    // The structure outlives its catalogue until the next Refresh; a path into a catalogue that is
    // gone could not be loaded, so the name falls through to the local folders.
    const auto remote = m_remoteFileStructures.find(catalogID);
    if (remote != m_remoteFileStructures.end() && LiveCatalog(catalogID) != nullptr) {
      const CQXString prefix = CQXString("catalog://") + CQXString(std::to_string(catalogID)) + ":abs/assets/";
      // The manifest's names are spliced in encoded: the path is URL text, read back decoded.
      if (const TypeDirectory* type = FindTypeDirectory(assetType, remote->second)) {
        for (const auto& directory : type->assetDirectories) {
          if (directory->ContainsFile(fileName)) {
            return prefix + CQXUrl::Encode(type->name) + "/" + CQXUrl::Encode(directory->name) + "/" +
                   CQXUrl::Encode(fileName);
          }
        }
      } else {
        // Reached only when the catalogue has no folder for the class. Items directly under
        // "assets" were stored as type directories, so a file lying there is found by comparing
        // their names. When the folder exists but lacks the file, this is not tried.
        for (const auto& type : remote->second) {
          if (type->name == fileName) return prefix + CQXUrl::Encode(fileName);
        }
      }
    }
  }

  CQXString path;
  bool found = false;
  if (const TypeDirectory* type = FindTypeDirectory(assetType, m_localFileStructure)) {
    for (const auto& directory : type->assetDirectories) {
      if (directory->ContainsFile(fileName)) {
        // The root is joined without a separator, so m_assetsPath must already end with "/":
        // "assets/" gives "assets/drawable/land-hdpi", whereas "assets" would give
        // "assetsdrawable/land-hdpi".
        path = m_assetsPath + type->name + "/" + directory->name;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    for (const auto& directory : m_fallbackDirectories) {
      if (directory->ContainsFile(fileName)) {
        // A fallback directory's name is its full path, as set by AddFallbackDirectory, so neither
        // the assets path nor a type folder is added, and the asset's class plays no part.
        path = directory->name;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    if (catalogPath) {
      QX_LOG(
          kAssetLocatorTag, CQXLogSeverity::Warning,
          "Could not resolve path for [%s]. The file was not found in the remote asset catalog [%s], and could not " "be found by falling back to a local asset.",
          name.GetCString(), CatalogName(knownID, catalogID).GetCString());
    } else {
      QX_LOG(kAssetLocatorTag, CQXLogSeverity::Error,
            "Could not resolve path for [%s]. The file was not found in any of the current asset search directories "
            "or fallback directories. Verify that the asset is bundled with the application and that it exists in "
            "the correct directory.",
            name.GetCString());
    }
    // For a catalogue path this is the extracted asset name, not the catalogue path that was
    // passed in. A caller cannot tell a miss from the return value alone.
    return fileName;
  }
  return path + "/" + fileName;
}

// Null is ignored. With first set, the new configuration outranks all others; otherwise it ranks
// just above the default one. Directories already scanned are not sorted again here.
void CQXAssetLocatorPriv::AddConfiguration(std::unique_ptr<CQXAbstractAssetConfiguration> configuration, bool first) {
  if (!configuration) return;
  if (first) {
    m_configurations.insert(m_configurations.begin(), std::move(configuration));
  } else {
    m_configurations.push_back(std::move(configuration));
  }
  // The list cannot be empty at this point, so back() is valid. After appending X to a list ending
  // in the default configuration, X is last: the code below then removes the old default and puts
  // a new one behind X. If the default ranked higher, "default" directories would come before
  // better suited ones.
  if (m_configurations.back()->IsValidQualifier("default")) return;
  std::erase_if(m_configurations, [](const auto& entry) { return entry->IsValidQualifier("default"); });
  m_configurations.push_back(std::make_unique<CQXDefaultAssetConfiguration>());
}

// A token stands for its whole dimension: naming one value removes the configuration along with
// the other values it accepts. Directories whose tokens are then all unrecognised are discarded at
// the next sort.
void CQXAssetLocatorPriv::RemoveConfiguration(const CQXString& token) {
  std::erase_if(m_configurations, [&](const auto& entry) { return entry->IsValidQualifier(token); });
}

void CQXAssetLocatorPriv::ClearConfigurations() { m_configurations.clear(); }

void CQXAssetLocatorPriv::AddFallbackDirectory(const CQXString& path) {
  std::unique_ptr<AssetDirectory> directory = BuildAssetDirectory(path, CQXString());
  if (!directory) return;
  // Lookups use the name as the full path, so it is set to the path given. Qualifiers are cleared
  // because fallback directories are neither filtered nor sorted; they are searched in the order
  // added.
  directory->name = path;
  directory->qualifiers.clear();
  m_fallbackDirectories.push_back(std::move(directory));
}

void CQXAssetLocatorPriv::ClearFallbackDirectories() { m_fallbackDirectories.clear(); }

// Refusing related classes keeps lookups unambiguous, since GetTypeDirectoryName takes the first
// match. The directory name is not checked, so unrelated classes may share a folder. The entry
// counts from the next lookup on, but files are found only if that folder is in the scanned
// structure.
bool CQXAssetLocatorPriv::RegisterAssetTypeDirectory(const CQXString& directory, const CQXRuntimeTypeInfo& assetType) {
  const char* typeName = assetType.GetName().GetCString();
  if (!assetType.IsA(&CQXAsset::GetClassTypeInfo())) {
    QX_LOG(kAssetLocatorTag, CQXLogSeverity::Error, "Asset type [%s] is not a subclass of CQXAsset.", typeName);
    return false;
  }
  for (const TypeEntry& entry : m_typeDirectories) {
    const char* entryName = entry.type->GetName().GetCString();
    const char* entryDirectory = entry.directory.GetCString();
    // Identity is tested before the two inheritance checks so that registering a class twice is
    // reported as such.
    if (entry.type == &assetType) {
      QX_LOG(kAssetLocatorTag, CQXLogSeverity::Error, "Asset type [%s] is already associated with directory [%s].",
             typeName, entryDirectory);
      return false;
    }
    if (assetType.IsA(entry.type)) {
      QX_LOG(kAssetLocatorTag, CQXLogSeverity::Error,
             "Asset type [%s] is a subclass of [%s] which is already associated with directory [%s].", typeName,
             entryName, entryDirectory);
      return false;
    }
    if (entry.type->IsA(&assetType)) {
      QX_LOG(kAssetLocatorTag, CQXLogSeverity::Error,
             "Asset type [%s] is a superclass of [%s] which is already associated with directory [%s].", typeName,
             entryName, entryDirectory);
      return false;
    }
  }
  m_typeDirectories.push_back({&assetType, directory});
  return true;
}

// Matches the exact class: passing a subclass of a registered class changes nothing. The scanned
// folder stays in memory, merely no longer reachable through this entry.
void CQXAssetLocatorPriv::UnregisterAssetTypeDirectory(const CQXRuntimeTypeInfo& assetType) {
  const auto entry = std::find_if(m_typeDirectories.begin(), m_typeDirectories.end(),
                                  [&](const TypeEntry& candidate) { return candidate.type == &assetType; });
  // The test is needed because erasing the end iterator is undefined.
  if (entry != m_typeDirectories.end()) m_typeDirectories.erase(entry);
}

CQXAssetLocator::CQXAssetLocator() : m_priv(CQXAssetLocatorPriv::Create()) {}

CQXAssetLocator::CQXAssetLocator(const CQXAssetLocator& other)
    : CQXScriptableObject(other), m_priv(other.m_priv->Clone()) {}

// The clone is complete before the old private object is released. The scriptable base keeps its
// own state; only the locator data is replaced.
CQXAssetLocator& CQXAssetLocator::operator=(const CQXAssetLocator& other) {
  if (this != &other) m_priv = other.m_priv->Clone();
  return *this;
}

// Defined here because the header only forward-declares CQXAssetLocatorPriv, and unique_ptr needs
// the complete type to delete it.
CQXAssetLocator::~CQXAssetLocator() = default;

CQXAssetLocator& CQXAssetLocator::GetDefault() {
  // Made on first use rather than during static initialisation, so that the asset classes the
  // type-directory table names have registered their records by then.
  static CQXAssetLocator locator;
  return locator;
}

// Copies into the existing object, so references obtained from GetDefault stay valid, and later
// changes to the argument do not reach the default locator.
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

/*
 * Keeps shared assets findable by ID, name and path through weak map entries, so a lookup of a
 * released asset comes back null. Both ways of adding an asset end in Priv::AddAsset, which
 * refuses clashes, hands out the ID, prepares the GPU object and enters the maps last. An asset
 * must therefore have its name and path before it is added, since these are read as keys at that
 * moment. The constructor builds the system assets and also stores them in a second, owning map
 * that keeps them alive when nobody else does. Public operations call each other under one lock,
 * so the mutex has to be recursive.
 */
#include "asset/core/QxAssetManager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/core/QxRemoteAssetCatalogBase.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxShaderFactory.h"
#include "asset/gpu/QxSystemAssets.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxBuiltinShaders.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"

namespace {

constexpr const char* kAssetManagerTag = "CQXAssetManager";

constexpr uint32_t kManagerVertexShader = 0;
constexpr uint32_t kManagerFragmentShader = 1;
constexpr int32_t kWrapRepeat = 2;
constexpr int32_t kFilterNearest = 1;

// The maps are swept for expired entries once they hold this many entries, and then whenever they
// have doubled since the last sweep.
constexpr size_t kFirstSweep = 1024;

const char* TypeName(CQXAsset& asset) { return asset.GetRuntimeTypeInfo()->GetName().GetCString(); }

// Asks IsA, whereas the destructor and RemoveAssetsOfType compare type pointers and so match one
// exact class.
bool IsKindOf(CQXAsset& asset, const CQXRuntimeTypeInfo& type) { return asset.GetRuntimeTypeInfo()->IsA(&type); }

// A unit quad as a triangle strip: x, y, z, u, v per vertex with z 0.1 and (u, v) = (x, y).
std::array<float, 20> QuadVertices(const std::array<float, 8>& corners) {
  std::array<float, 20> vertices{};
  for (size_t v = 0; v < 4; ++v) {
    // Corners come as x, y pairs in strip order. In kQuad the pair at v = 1 is (0, 1), read from
    // corners[2] and corners[3], and it fills vertices[5] to vertices[9] with 0, 1, 0.1, 0, 1.
    const float x = corners[2 * v];
    const float y = corners[2 * v + 1];
    vertices[5 * v + 0] = x;
    vertices[5 * v + 1] = y;
    vertices[5 * v + 2] = 0.1f;
    vertices[5 * v + 3] = x;
    vertices[5 * v + 4] = y;
  }
  return vertices;
}

// RGBA bytes from a picture: 'B' opaque black, 'G' opaque grey, anything else transparent.
template <size_t Side>
std::array<uint8_t, Side * Side * 4> PixelsFromPicture(const std::array<const char*, Side>& rows) {
  // The zero initialisation matters: 'B' writes only the alpha byte and other characters write
  // nothing, so their remaining bytes must already be 0.
  std::array<uint8_t, Side * Side * 4> pixels{};
  for (size_t y = 0; y < Side; ++y) {
    for (size_t x = 0; x < Side; ++x) {
      // Four bytes per pixel, rows top to bottom as written in the picture. In the 9 x 9 crosshair
      // the 'G' at row 1, column 4 starts at byte (1 * 9 + 4) * 4 = 52.
      uint8_t* pixel = &pixels[(y * Side + x) * 4];
      if (rows[y][x] == 'B') {
        pixel[3] = 255;
      } else if (rows[y][x] == 'G') {
        pixel[0] = pixel[1] = pixel[2] = 188;
        pixel[3] = 255;
      }
    }
  }
  return pixels;
}

// The crosshair bitmaps point at these without owning them. They are not const because a bitmap
// writes into the buffer it is given; nothing does, but a write must not land in read-only memory.
uint8_t* CrosshairPixels() {
  // Built on the first call and kept until static destruction, so a texture may outlive the
  // manager that made it. All managers share these bytes.
  static std::array<uint8_t, 9 * 9 * 4> pixels = PixelsFromPicture<9>({
      "....B....",
      "....G....",
      "....B....",
      "...G.G...",
      "BGB...BGB",
      "...G.G...",
      "....B....",
      "....G....",
      "....B....",
  });
  return pixels.data();
}

uint8_t* SmallCrosshairPixels() {
  // The returned pointer carries no size, so the side of 5 must agree with the one
  // CreateSystemTextures pairs with it.
  static std::array<uint8_t, 5 * 5 * 4> pixels = PixelsFromPicture<5>({
      "..B..",
      "..G..",
      "BG.GB",
      "..G..",
      "..B..",
  });
  return pixels.data();
}

// One query for all managers, which is why it lives outside Priv; null means there are no such
// names.
std::atomic<CQXAssetManager::SystemTextureNameQuery> g_systemTextureNameQuery{nullptr};

}  // namespace

// The manager's state. Of the maps only system owns assets; an entry in the others may outlive its
// asset, so every reader must lock the weak pointer and cope with null.
struct CQXAssetManager::Priv {
  // Member order is the teardown order, reversed: visitors go first, the ID map last.
  std::recursive_mutex mutex;
  // The ordered map is what gives LiveAssets, GetAssets and the visitors their ascending ID order.
  std::map<int32_t, std::weak_ptr<CQXAsset>> ids;
  // RemoveAsset and RemoveAllAssets leave this map alone, so a system asset lives until the
  // manager goes.
  std::map<int32_t, std::shared_ptr<CQXAsset>> system;
  // The key is a copy of the name at registration. A name change that bypassed RenameAsset would
  // leave the old key behind and the new name unknown.
  std::map<CQXString, std::weak_ptr<CQXAsset>> names;
  // Nothing re-keys this map, so an asset must still report its registered path when it is
  // removed, or the entry stays.
  std::map<CQXString, std::weak_ptr<CQXAsset>> paths;
  // Names no managed asset may be renamed to (the system assets' names).
  std::set<CQXString> reservedNames;
  std::list<std::unique_ptr<CQXAssetVisitor>> visitors;
  // Remote catalogues by their catalogue ID, for the loader and the locator.
  std::map<uint64_t, std::weak_ptr<CQXAbstractRemoteAssetCatalog>> catalogs;
  int32_t nextID = 0;
  size_t sweepAt = kFirstSweep;

  // IDs only count upwards. One used by a removed asset, or spent on an asset whose preparation
  // failed, is not given out again, so an old ID cannot come to name a newer asset.
  int32_t GetNextAssetID() { return nextID++; }

  // Runs after SetID, because the ID is a key. Plain assignment is enough here: AddAsset has ruled
  // out a live holder of the name or path, so at most an expired entry is overwritten. A catalogue
  // replaces an earlier one with the same catalogue ID.
  void RegisterAsset(const std::shared_ptr<CQXAsset>& asset) {
    if (!asset->GetName().IsEmpty()) names[asset->GetName()] = asset;
    if (!asset->GetPath().IsEmpty()) paths[asset->GetPath()] = asset;
    ids[asset->GetID()] = asset;
    if (auto catalog = QxAssetCast<CQXAbstractRemoteAssetCatalog>(asset)) catalogs[catalog->GetCatalogID()] = catalog;
  }

  // Assets released by all their owners leave entries behind, and streamed assets never come back
  // under the same key: without a sweep the maps would grow with every asset ever added. Sweeping
  // when they have doubled keeps the cost per added asset constant.
  void SweepWhenGrown() {
    // Counts entries, not assets: an asset with both a name and a path counts three times.
    if (ids.size() + names.size() + paths.size() < sweepAt) return;
    std::erase_if(ids, [](const auto& entry) { return entry.second.expired(); });
    std::erase_if(names, [](const auto& entry) { return entry.second.expired(); });
    std::erase_if(paths, [](const auto& entry) { return entry.second.expired(); });
    // With 700 entries left the next sweep comes at 1400, with 300 left at 1024. Without the lower
    // bound an empty result would set the limit to 0 and every later addition would sweep.
    sweepAt = std::max(kFirstSweep, 2 * (ids.size() + names.size() + paths.size()));
  }

  // Under the mutex. givenID receives the ID the asset was given, or stays as it was.
  bool AddAsset(const std::shared_ptr<CQXAsset>& asset, int32_t* givenID);

  // Under the mutex: the live managed assets in ascending ID order.
  template <class Container>
  Container LiveAssets() const {
    // The result is a snapshot of strong pointers. Assets cannot die while a caller walks it, and
    // the caller may add or remove assets without disturbing the walk.
    Container live;
    for (const auto& [id, weak] : ids) {
      if (std::shared_ptr<CQXAsset> asset = weak.lock()) live.push_back(std::move(asset));
    }
    return live;
  }

  // Stores a system asset for the manager's lifetime, whether or not adding it worked.
  void AddSystemAsset(const std::shared_ptr<CQXAsset>& asset) {
    // The ID is the sign of how far AddAsset came. A refusal for a taken name leaves it invalid
    // and the asset is not stored; a failed preparation has already reported an ID, so the asset
    // is still kept alive under it.
    int32_t id = CQXAsset::InvalidID;
    AddAsset(asset, &id);
    if (id != CQXAsset::InvalidID) system[id] = asset;
  }
};

// The checks come first and change nothing. If preparation fails after them, the asset gets the
// invalid ID back and the maps are untouched; only the number is used up.
bool CQXAssetManager::Priv::AddAsset(const std::shared_ptr<CQXAsset>& asset, int32_t* givenID) {
  if (!asset) {
    QX_LOG(kAssetManagerTag, CQXLogSeverity::Error,
           "A non-null asset must be supplied when adding it to the asset manager");
    return false;
  }
  const CQXString& path = asset->GetPath();
  const CQXString& name = asset->GetName();
  // Must precede the path and name checks, where an asset added twice would clash with its own
  // entry and be refused. Adding the same live asset again logs an error but answers true.
  if (asset->GetID() != CQXAsset::InvalidID) {
    if (!path.IsEmpty()) {
      QX_LOG(kAssetManagerTag, CQXLogSeverity::Error,
             "The asset with path:[%s] name:[%s] ID:[%lld] type:[%s] already exists in the asset manager",
             path.GetCString(), name.GetCString(), static_cast<long long>(asset->GetID()), TypeName(*asset));
    } else {
      QX_LOG(kAssetManagerTag, CQXLogSeverity::Error,
             "The virtual asset with name:[%s] ID:[%lld] type:[%s] already exists in the asset manager",
             name.GetCString(), static_cast<long long>(asset->GetID()), TypeName(*asset));
    }
    // An ID from another manager does not make the asset managed here.
    auto entry = ids.find(asset->GetID());
    return entry != ids.end() && entry->second.lock() == asset;
  }
  if (!path.IsEmpty()) {
    auto entry = paths.find(path);
    // An expired entry does not block the path, so a file whose asset was released can be added
    // again.
    if (entry != paths.end() && !entry->second.expired()) {
      QX_LOG(kAssetManagerTag, CQXLogSeverity::Error, "The asset [%s] already exists in the asset manager",
             path.GetCString());
      // The caller's asset is not the one registered: answering true would have it used as if it
      // were managed, with the invalid ID and no entry.
      return false;
    }
  }
  // Unnamed assets skip this check and the name map, so any number of them can be managed. The
  // reserved names are not consulted, because the system assets themselves are added through here.
  if (!name.IsEmpty()) {
    auto entry = names.find(name);
    if (entry != names.end() && !entry->second.expired()) {
      QX_LOG(
          kAssetManagerTag, CQXLogSeverity::Error,
          "An asset named [%s] already exists in the asset manager. Assets added to the asset manager must be " "uniquely named.",
          name.GetCString());
      return false;
    }
  }
  const int32_t id = GetNextAssetID();
  asset->SetID(id);
  // Reported before the preparation, so the caller learns the ID even when that fails;
  // AddSystemAsset depends on this.
  if (givenID != nullptr) *givenID = id;
  if (!asset->EnsureGPUObject()) {
    if (!path.IsEmpty()) {
      QX_LOG(kAssetManagerTag, CQXLogSeverity::Warning, "Could not prepare the asset [%s]", path.GetCString());
    } else {
      QX_LOG(kAssetManagerTag, CQXLogSeverity::Warning, "Could not prepare the virtual asset [%lld]",
             static_cast<long long>(id));
    }
    // An asset that is in no map must not look managed: with an ID kept, a later AddAsset would
    // answer "already exists" and SetName would ask the manager about it.
    asset->SetID(CQXAsset::InvalidID);
    return false;
  }
  SweepWhenGrown();
  RegisterAsset(asset);
  return true;
}

// The lock is held throughout. The shader helpers call GetAsset, which takes it again on the same
// thread.
CQXAssetManager::CQXAssetManager() : m_priv(std::make_unique<Priv>()) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  for (const CQXString* name : QxGetReservedSystemAssetNames()) m_priv->reservedNames.insert(*name);

  static const std::array<float, 20> kQuad = QuadVertices({1, 1, 0, 1, 1, 0, 0, 0});
  // This is kQuad with each y replaced by 1 - y, in position and texture coordinate alike: (1, 1)
  // becomes (1, 0) and (0, 0) becomes (0, 1).
  static const std::array<float, 20> kQuadYFlip = QuadVertices({1, 0, 0, 0, 1, 1, 0, 1});
  const std::pair<const CQXString*, const std::array<float, 20>*> quads[] = {
      {&QxSystemAssetName::NORMALIZED_QUAD_VBO, &kQuad},
      {&QxSystemAssetName::NORMALIZED_QUAD_YFLIP_VBO, &kQuadYFlip},
  };
  for (const auto& [name, vertices] : quads) {
    auto quad = std::make_shared<CQXAssetBufferObjectData>();
    quad->SetBufferType(IQXBufferData::kVertexData);
    // The size is given as an element size and a count of floats: 4 vertices of 5 floats make 20.
    quad->SetData(vertices->data(), sizeof(float), static_cast<uint32_t>(vertices->size()));
    // The name is set before the asset is added. Once it is managed, RenameAsset would refuse this
    // name as reserved.
    quad->SetName(*name);
    m_priv->AddSystemAsset(quad);
  }

  auto textIndices = std::make_shared<CQXAssetBufferObjectData>();
  textIndices->SetBufferType(IQXBufferData::kIndexData);
  const CQXCapabilityRecord& device = CQXGLBindingCache::GetInstalledDeviceCapabilities();
  // Looping indices are preferred when a device offers both features. The 6 indices per 4 vertices
  // are one quad drawn as two triangles.
  if (device.loopingIndices) {
    textIndices->SetIndexFormat(CQXAssetBufferObjectData::kIndexFormatBatched);
    textIndices->SetIndexBatchLimits(6, 4);
  } else if (device.indices32Bit) {
    textIndices->SetIndexFormat(CQXAssetBufferObjectData::kIndexFormat32Bit);
  } else {
    textIndices->SetIndexFormat(CQXAssetBufferObjectData::kIndexFormat16Bit);
  }
  textIndices->SetName(QxSystemAssetName::TEXT_ATLAS_IBO);
  QxSystemAssets::EnsureQuadIndexCapacity(textIndices, 1);
  m_priv->AddSystemAsset(textIndices);

  CreateSystemShaderPrograms();
  CreateSystemTextures();
}

CQXAssetManager::~CQXAssetManager() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
    // View templates refer to other assets by name; they leave first, while those are still found.
    if (const CQXRuntimeTypeInfo* templateType = CQXRuntimeTypeInfo::FindByName("CQXAssetViewTemplate")) {
      // Walks a snapshot, because RemoveAsset erases from the ID map.
      for (const std::shared_ptr<CQXAsset>& asset : m_priv->LiveAssets<std::vector<std::shared_ptr<CQXAsset>>>()) {
        if (asset->GetRuntimeTypeInfo() == templateType) RemoveAsset(asset);
      }
    }
    // Assets that others still hold keep their old ID here. That is why AddAsset and RemoveAsset
    // compare pointers and do not trust a matching ID alone.
    m_priv->ids.clear();
  }
  // Outside the block on purpose: the lock must release the mutex before Priv, which contains it,
  // is destroyed.
  m_priv.reset();
}

bool CQXAssetManager::AddAsset(const std::shared_ptr<CQXAsset>& asset) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  return m_priv->AddAsset(asset, nullptr);
}

std::shared_ptr<CQXAsset> CQXAssetManager::GetAsset(const CQXString& name) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  if (name.IsEmpty()) {
    QX_LOG(kAssetManagerTag, CQXLogSeverity::Error, "Supplied asset name cannot be empty.");
    return nullptr;
  }
  auto entry = m_priv->names.find(name);
  return entry != m_priv->names.end() ? entry->second.lock() : nullptr;
}

std::shared_ptr<CQXAsset> CQXAssetManager::GetAssetByPath(const CQXString& path) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  if (path.IsEmpty()) return nullptr;
  auto entry = m_priv->paths.find(path);
  return entry != m_priv->paths.end() ? entry->second.lock() : nullptr;
}

// Takes away the lookup entries, not the asset. A removed system asset stays alive through the
// system map, and IsSystemAsset still recognises it.
void CQXAssetManager::RemoveAsset(const std::shared_ptr<CQXAsset>& asset) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  if (!asset) {
    QX_LOG(kAssetManagerTag, CQXLogSeverity::Error, "Cannot remove a null asset from the asset manager");
    return;
  }
  if (auto catalog = QxAssetCast<CQXAbstractRemoteAssetCatalog>(asset)) m_priv->catalogs.erase(catalog->GetCatalogID());
  auto entry = m_priv->ids.find(asset->GetID());
  if (entry == m_priv->ids.end()) return;
  if (std::shared_ptr<CQXAsset> managed = entry->second.lock()) {
    // An ID given by another manager (one that was replaced) names somebody else's entry here.
    if (managed != asset) return;
    // With the invalid ID the asset can be added again, here or to another manager.
    managed->SetID(CQXAsset::InvalidID);
    if (!managed->GetName().IsEmpty()) m_priv->names.erase(managed->GetName());
    if (!managed->GetPath().IsEmpty()) m_priv->paths.erase(managed->GetPath());
  }
  m_priv->ids.erase(entry);
}

std::shared_ptr<CQXAbstractRemoteAssetCatalog> CQXAssetManager::GetRemoteCatalog(uint64_t catalogID) const {
  auto entry = m_priv->catalogs.find(catalogID);
  return entry != m_priv->catalogs.end() ? entry->second.lock() : nullptr;
}

std::vector<std::shared_ptr<CQXAbstractRemoteAssetCatalog>> CQXAssetManager::GetRemoteCatalogs() const {
  std::vector<std::shared_ptr<CQXAbstractRemoteAssetCatalog>> catalogs;
  for (const auto& [id, weak] : m_priv->catalogs) {
    if (auto catalog = weak.lock()) catalogs.push_back(std::move(catalog));
  }
  return catalogs;
}

// Updates only the name map; the caller changes the asset's own name after a true answer. Renaming
// ID 7 from "a" to "b" points "b" at the asset and then erases "a". An empty new name just drops
// the old entry. A new name equal to the registered one is refused, because the asset's own live
// entry holds it.
bool CQXAssetManager::RenameAsset(const CQXString& oldName, const CQXString& newName, int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  if (!newName.IsEmpty()) {
    if (m_priv->reservedNames.count(newName) != 0) return false;
    auto taken = m_priv->names.find(newName);
    if (taken != m_priv->names.end() && !taken->second.expired()) return false;
    auto entry = m_priv->ids.find(id);
    if (entry != m_priv->ids.end()) {
      if (std::shared_ptr<CQXAsset> asset = entry->second.lock()) m_priv->names[newName] = asset;
    }
  }
  if (!oldName.IsEmpty()) m_priv->names.erase(oldName);
  return true;
}

std::vector<std::shared_ptr<CQXAsset>> CQXAssetManager::GetAssets() {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  std::vector<std::shared_ptr<CQXAsset>> assets;
  // An upper bound, since the map may contain expired entries.
  assets.reserve(m_priv->ids.size());
  for (const auto& [id, weak] : m_priv->ids) {
    if (std::shared_ptr<CQXAsset> asset = weak.lock()) assets.push_back(std::move(asset));
  }
  return assets;
}

CQXAssetSizeInfo CQXAssetManager::GetTotalApproximateSize(bool includeSystemAssets) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  CQXAssetSizeInfo total;
  for (const std::shared_ptr<CQXAsset>& asset : m_priv->LiveAssets<std::vector<std::shared_ptr<CQXAsset>>>()) {
    if (!includeSystemAssets && IsSystemAsset(asset)) continue;
    const CQXAssetSizeInfo size = asset->GetApproximateSize();
    total.mainMemory += size.mainMemory;
    total.gpuMemory += size.gpuMemory;
  }
  return total;
}

bool CQXAssetManager::IsSystemAsset(const std::shared_ptr<CQXAsset>& asset) const {
  if (!asset) return false;
  // Compares pointers, not IDs, because RemoveAllAssets resets the IDs while these assets live on.
  for (const auto& [id, system] : m_priv->system) {
    if (system == asset) return true;
  }
  const CQXString& name = asset->GetName();
  // These name patterns count for textures only; a buffer has its own prefix below, and the
  // developer panel's mark counts for every type and anywhere in the name.
  if (IsKindOf(*asset, CQXAssetTextureBase::GetClassTypeInfo())) {
    if (name.StartsWith("GEOMETRY_BATCH_") || name == CQXString("NVG:Dummy")) return true;
    // Read once into a local, so that a query cleared by another thread cannot turn null between
    // the test and the call.
    const SystemTextureNameQuery query = g_systemTextureNameQuery.load(std::memory_order_acquire);
    if (query != nullptr && !name.IsEmpty() && query(name)) return true;
  }
  if (IsKindOf(*asset, CQXAssetBufferObjectData::GetClassTypeInfo()) && name.StartsWith("GeometryBatchBuffer[")) {
    return true;
  }
  return name.Contains(kQxDevPanelNameMark);
}

void CQXAssetManager::SetSystemTextureNameQuery(SystemTextureNameQuery query) {
  // Pairs with the acquire load in IsSystemAsset: what was written before the query was set is
  // visible to the thread that calls it.
  g_systemTextureNameQuery.store(query, std::memory_order_release);
}

void CQXAssetManager::InvalidateHardwareAssets() {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  for (const std::shared_ptr<CQXAsset>& asset : m_priv->LiveAssets<std::vector<std::shared_ptr<CQXAsset>>>()) {
    if (auto hardware = QxAssetCast<CQXAssetHardware>(asset)) hardware->RequestGPUInvalidate();
  }
}

void CQXAssetManager::RestoreHardwareAssets() {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  for (const std::shared_ptr<CQXAsset>& asset : m_priv->LiveAssets<std::vector<std::shared_ptr<CQXAsset>>>()) {
    auto hardware = QxAssetCast<CQXAssetHardware>(asset);
    if (!hardware) continue;
    // The order matters: the data must be in memory and the new handle requested before the upload
    // is.
    if (!hardware->IsLoaded()) hardware->Load();
    hardware->RequestGPUGenerate();
    hardware->RequestGPULoad();
  }
}

// Works in two passes. RemoveAsset erases from the ID map, which would invalidate the iterator of
// the first loop, so matches are collected and held alive, then removed.
void CQXAssetManager::RemoveAssetsOfType(const CQXRuntimeTypeInfo& type) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  std::vector<std::shared_ptr<CQXAsset>> matching;
  for (auto entry = m_priv->ids.begin(); entry != m_priv->ids.end();) {
    std::shared_ptr<CQXAsset> asset = entry->second.lock();
    if (!asset) {
      // erase returns the next entry, so this branch must skip the increment below.
      entry = m_priv->ids.erase(entry);
      continue;
    }
    if (asset->GetRuntimeTypeInfo() == &type) matching.push_back(std::move(asset));
    ++entry;
  }
  for (const std::shared_ptr<CQXAsset>& asset : matching) RemoveAsset(asset);
}

// Assets still held elsewhere get the invalid ID so that they can be added again. The ID counter
// is not reset, so later assets do not reuse earlier numbers.
void CQXAssetManager::RemoveAllAssets() {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  for (const auto& [id, weak] : m_priv->ids) {
    if (std::shared_ptr<CQXAsset> asset = weak.lock()) asset->SetID(CQXAsset::InvalidID);
  }
  m_priv->catalogs.clear();
  m_priv->ids.clear();
  m_priv->names.clear();
  m_priv->paths.clear();
  // From here on RenameAsset no longer refuses the system assets' names.
  m_priv->reservedNames.clear();
}

void CQXAssetManager::DumpAssets() {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  for (const std::shared_ptr<CQXAsset>& asset : m_priv->LiveAssets<std::vector<std::shared_ptr<CQXAsset>>>()) {
    // The size shown is the main-memory estimate alone. The cast makes the argument match %zu, as
    // a variadic call does not convert it.
    QX_LOG(kAssetManagerTag, CQXLogSeverity::Debug, "Asset path: %s, Name: %s, Type: %s, Approx. Size: %zu",
           asset->GetPath().IsEmpty() ? "VIRTUAL" : asset->GetPath().GetCString(),
           asset->GetName().IsEmpty() ? "UNNAMED" : asset->GetName().GetCString(), TypeName(*asset),
           static_cast<size_t>(asset->GetApproximateSize().mainMemory));
  }
}

void CQXAssetManager::AddAssetVisitor(std::unique_ptr<CQXAssetVisitor> visitor) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  if (visitor) m_priv->visitors.push_back(std::move(visitor));
}

std::unique_ptr<CQXAssetVisitor> CQXAssetManager::RemoveAssetVisitor(CQXAssetVisitor* visitor) {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  if (visitor == nullptr) return nullptr;
  for (auto entry = m_priv->visitors.begin(); entry != m_priv->visitors.end(); ++entry) {
    if (entry->get() == visitor) {
      // Moved out before the erase, which would otherwise delete the visitor together with its
      // list element.
      std::unique_ptr<CQXAssetVisitor> removed = std::move(*entry);
      m_priv->visitors.erase(entry);
      return removed;
    }
  }
  return nullptr;
}

// All visitors get the same snapshot, even if one of them adds or removes assets. A visitor must
// not remove itself from within Visit: the recursive mutex would let it in, and the loop still
// stands on its list element.
void CQXAssetManager::VisitAssets() {
  std::lock_guard<std::recursive_mutex> lock(m_priv->mutex);
  const auto assets = m_priv->LiveAssets<std::list<std::shared_ptr<CQXAsset>>>();
  for (const std::unique_ptr<CQXAssetVisitor>& visitor : m_priv->visitors) visitor->Visit(assets);
}

std::shared_ptr<CQXAssetShaderObject> CQXAssetManager::CreateSystemShaderObject(
    uint32_t shaderType, const CQXString& name, const CQXShaderSourceDescriptor& descriptor) {
  // Programs may share a shader by name. The first one created is used, and the descriptor of a
  // later call with that name is ignored.
  if (auto existing = QxAssetCast<CQXAssetShaderObject>(GetAsset(name))) return existing;
  auto object = std::make_shared<CQXAssetShaderObject>();
  object->SetFromDisk(false);
  const auto codeType = static_cast<int32_t>(descriptor.sourceKind);
  // Source text is measured with strlen and must end in a zero byte; the other kinds carry their
  // own size. A null pointer counts as length 0 in both cases.
  if (descriptor.sourceKind == 1) {
    const char* text = descriptor.text != nullptr ? descriptor.text : "";
    object->SetCode(text, static_cast<uint32_t>(std::strlen(text)), codeType);
  } else {
    object->SetCode(descriptor.binary, descriptor.binary != nullptr ? descriptor.binarySize : 0, codeType);
  }
  object->SetShaderType(shaderType);
  object->SetName(name);
  m_priv->AddSystemAsset(object);
  return object;
}

std::shared_ptr<CQXAssetShaderProgram> CQXAssetManager::CreateSystemShaderProgram(
    const CQXString& programName, const CQXString& vertexShaderName, const CQXShaderSourceDescriptor& vertex,
    const CQXString& fragmentShaderName, const CQXShaderSourceDescriptor& fragment) {
  if (auto existing = QxAssetCast<CQXAssetShaderProgram>(GetAsset(programName))) return existing;
  std::shared_ptr<CQXAssetShaderObject> vertexObject =
      CreateSystemShaderObject(kManagerVertexShader, vertexShaderName, vertex);
  std::shared_ptr<CQXAssetShaderObject> fragmentObject =
      CreateSystemShaderObject(kManagerFragmentShader, fragmentShaderName, fragment);
  std::shared_ptr<CQXAssetShaderProgram> program = CQXShaderFactory::CreateProgramAsset(vertexObject, fragmentObject);
  program->SetName(programName);
  // A screen draws with a few of the built-in programs; each is built when it first draws.
  program->DeferBuildToFirstUse();
  // The deferral has to be set before this call, because adding an asset runs EnsureGPUObject at
  // once.
  m_priv->AddSystemAsset(program);
  return program;
}

void CQXAssetManager::CreateSystemShaderPrograms() {
  const auto shaders = QxGetBuiltinShaders();
  // A program names its two shaders by index into the shader table, so the order of that table and
  // these indices must change together.
  for (const CQXBuiltinProgram& builtin : QxGetBuiltinPrograms()) {
    std::shared_ptr<CQXAssetShaderProgram> program =
        CreateSystemShaderProgram(builtin.name, builtin.vertexShaderName, shaders[builtin.vertexShader],
                                  builtin.fragmentShaderName, shaders[builtin.fragmentShader]);
    for (const CQXBuiltinAttribute& attribute : builtin.attributes) {
      // The program is already managed at this point; its deferred build leaves time to set the
      // attribute locations first.
      program->SetAttribute(CQXString(attribute.name), attribute.location);
    }
  }
}

void CQXAssetManager::CreateSystemTextures() {
  auto checkerboard = std::make_shared<CQXAssetTexture>();
  {
    auto bitmap = std::make_shared<CQXBitmap>();
    bitmap->Create(2, 2);
    // Four RGBA pixels, row by row: transparent black, white, then white, transparent black, so
    // equal pixels meet on the diagonals.
    static constexpr uint8_t kPixels[16] = {0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0};
    // The bitmap frees what it owns with free().
    auto* pixels = static_cast<uint8_t*>(std::malloc(sizeof(kPixels)));
    if (pixels != nullptr) {
      std::memcpy(pixels, kPixels, sizeof(kPixels));
      // The last argument hands the buffer to the bitmap. If the call fails, the buffer is still
      // ours and is freed here.
      if (!bitmap->SetPixels(pixels, 2, 2, true)) std::free(pixels);
    }
    checkerboard->SetBitmap(std::move(bitmap));
  }
  // Repeating tiles the 2 x 2 pattern over a larger area, and nearest filtering keeps its squares
  // sharp.
  checkerboard->SetWrapMode(kWrapRepeat, kWrapRepeat);
  checkerboard->SetFilterMode(kFilterNearest, kFilterNearest);
  checkerboard->SetName(QxSystemAssetName::CHECKERBOARD_TEXTURE);
  m_priv->AddSystemAsset(checkerboard);

  const struct {
    const CQXString& name;
    uint8_t* pixels;
    int side;
  } crosshairs[] = {
      {QxSystemAssetName::CROSSHAIR_TEXTURE, CrosshairPixels(), 9},
      {QxSystemAssetName::SMALL_CROSSHAIR_TEXTURE, SmallCrosshairPixels(), 5},
  };
  for (const auto& crosshair : crosshairs) {
    auto texture = std::make_shared<CQXAssetTexture>();
    auto bitmap = std::make_shared<CQXBitmap>();
    bitmap->Create(crosshair.side, crosshair.side);
    // The last argument leaves the buffer with its static owner, as free() on it would be invalid.
    // The side must fit the picture: 9 * 9 * 4 = 324 bytes for the large one, 5 * 5 * 4 = 100 for
    // the small one.
    bitmap->SetPixels(crosshair.pixels, crosshair.side, crosshair.side, false);
    texture->SetBitmap(std::move(bitmap));
    texture->SetFilterMode(kFilterNearest, kFilterNearest);
    texture->SetName(crosshair.name);
    m_priv->AddSystemAsset(texture);
  }
}

bool CQXAssetManagerServices::RenameAsset(CQXAsset& asset, const CQXString& oldName, const CQXString& newName) {
  // Passes the ID because the name map needs a shared pointer, which the manager finds in its ID
  // map; a plain reference cannot supply one.
  return m_manager.RenameAsset(oldName, newName, asset.GetID());
}

void CQXAssetManagerServices::LoadIntoAsset(const std::shared_ptr<CQXAsset>& asset) {
  // Without a loader the asset is left as it is, and nothing is reported from here.
  if (m_loader != nullptr) m_loader->LoadIntoAsset(asset);
}

CQXString CQXAssetManagerServices::ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& assetType) {
  // Fetches the default locator on each call and keeps no reference to it; the manager plays no
  // part in resolving paths.
  return CQXAssetLocator::GetDefault().ResolvePath(name, assetType);
}

#pragma once
// The process-wide registry of shared assets. It gives every asset added to it a numeric ID and
// finds it again by name, by path and by ID; a second asset with a taken name or path is refused.
// Assets are held weakly, so an asset lives as long as somebody else holds it, except the system
// assets the manager makes while it is constructed (the unit quads, the text-atlas index buffer,
// the built-in shader programs and the small system textures), which it holds strongly.
//
// The names of the system assets are reserved from construction on, so that no managed asset can
// be renamed to one of them.
//
// Threads: used from the main thread and from any thread that holds an asset (loader jobs,
// download helpers). One recursive mutex serialises the operations, which nest; visitors are
// called with it held. IsSystemAsset reads without it: it must not run while another thread adds
// or removes assets.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetServices.h"
#include "foundation/string/QxString.h"

class CQXAbstractRemoteAssetCatalog;
class CQXAssetShaderObject;
class CQXAssetShaderProgram;
class CQXRuntimeTypeInfo;
struct CQXShaderSourceDescriptor;

// Something that looks at all managed assets at once (the manager only stores and calls it).
class CQXAssetVisitor {
 public:
  virtual ~CQXAssetVisitor() = default;
  // The live managed assets in ascending ID order; runs with the manager's mutex held.
  virtual void Visit(const std::list<std::shared_ptr<CQXAsset>>& assets) = 0;
};

// The developer panel marks the names of its own assets, views and nodes with this text, so that
// the asset manager counts its assets among the system's and the developer tools leave the panel
// out of what they show of the application.
inline constexpr char kQxDevPanelNameMark[] = "QorvexEngineDevPanel";

class CQXAssetManager {
 public:
  // Makes the system assets. The installed binding cache's device record chooses the index format
  // of the text-atlas index buffer: looping indices give format 2 in groups of 6 indices per 4
  // vertices, else 32-bit indices give format 1, else (also without a cache) format 0. Made once
  // the draw dispatcher exists, the system assets queue their GPU objects and uploads at once;
  // otherwise they wait for RestoreHardwareAssets.
  CQXAssetManager();
  virtual ~CQXAssetManager();
  CQXAssetManager(const CQXAssetManager&) = delete;
  CQXAssetManager& operator=(const CQXAssetManager&) = delete;

  // Gives the asset the next ID, prepares its GPU object and enters it under its ID, name and
  // path. True when the asset is managed here afterwards: false for a null asset, an asset whose
  // path or name another live asset holds, an asset that has an ID from somewhere else, or one
  // whose preparation failed (it then leaves with the invalid ID).
  bool AddAsset(const std::shared_ptr<CQXAsset>& asset);
  // Null for an empty name (logged), an unknown name or an asset no longer alive.
  std::shared_ptr<CQXAsset> GetAsset(const CQXString& name);
  // Null for an empty path, an unknown path or an asset no longer alive.
  std::shared_ptr<CQXAsset> GetAssetByPath(const CQXString& path);
  // The asset leaves the maps with the invalid ID; its name and path entries go whatever they
  // point to.
  void RemoveAsset(const std::shared_ptr<CQXAsset>& asset);
  // CQXAsset::SetName of a managed asset asks here before it changes its name: false when a live
  // asset holds newName or newName is reserved for a system asset.
  bool RenameAsset(const CQXString& oldName, const CQXString& newName, int32_t id);

  // The catalogue registered under its catalogue ID; null when none or no longer alive.
  std::shared_ptr<CQXAbstractRemoteAssetCatalog> GetRemoteCatalog(uint64_t catalogID) const;
  // The live registered catalogues in ascending catalogue-ID order.
  std::vector<std::shared_ptr<CQXAbstractRemoteAssetCatalog>> GetRemoteCatalogs() const;

  // The live managed assets in ascending ID order.
  std::vector<std::shared_ptr<CQXAsset>> GetAssets();
  // The sum of the live managed assets' estimates, wrapping at 32 bits.
  CQXAssetSizeInfo GetTotalApproximateSize(bool includeSystemAssets);
  // One of this manager's system assets, or an asset the engine makes for itself by its name.
  bool IsSystemAsset(const std::shared_ptr<CQXAsset>& asset) const;
  // Tells IsSystemAsset the names of textures a higher layer makes for itself (the text engine's
  // glyph atlases, which it names as the atlases are named); null for none. Main thread.
  using SystemTextureNameQuery = bool (*)(const CQXString& name);
  static void SetSystemTextureNameQuery(SystemTextureNameQuery query);

  // When the drawing surface is taken away: every live managed hardware asset forgets its GPU
  // handle.
  void InvalidateHardwareAssets();
  // After a new surface: every live managed hardware asset is loaded if need be and gets a new
  // GPU handle and upload.
  void RestoreHardwareAssets();

  // Removes the live assets whose class is exactly type (not derived ones); drops expired entries.
  void RemoveAssetsOfType(const CQXRuntimeTypeInfo& type);
  // Removes every asset and name, the reserved ones too. The system assets stay alive but are no
  // longer found.
  void RemoveAllAssets();
  // One DEBUG line per live asset.
  void DumpAssets();

  // Takes the visitor; null is ignored.
  void AddAssetVisitor(std::unique_ptr<CQXAssetVisitor> visitor);
  // Gives the visitor back; null when it is not registered.
  std::unique_ptr<CQXAssetVisitor> RemoveAssetVisitor(CQXAssetVisitor* visitor);
  // Hands the live managed assets to every visitor in the order they were added.
  void VisitAssets();

 private:
  // Run by the constructor only, in this order after the quad and index buffers.
  void CreateSystemShaderPrograms();
  void CreateSystemTextures();
  std::shared_ptr<CQXAssetShaderObject> CreateSystemShaderObject(uint32_t shaderType, const CQXString& name,
                                                                 const CQXShaderSourceDescriptor& descriptor);
  std::shared_ptr<CQXAssetShaderProgram> CreateSystemShaderProgram(const CQXString& programName,
                                                                   const CQXString& vertexShaderName,
                                                                   const CQXShaderSourceDescriptor& vertex,
                                                                   const CQXString& fragmentShaderName,
                                                                   const CQXShaderSourceDescriptor& fragment);

  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

// The asset services of the program: renames of managed assets go to the manager, loads into
// existing assets to the loader (they fail without one), and names resolve through the default
// asset locator. The audio sample rate is the audio engine's, 0 without one.
class CQXAssetManagerServices final : public IQXAssetServices {
 public:
  explicit CQXAssetManagerServices(CQXAssetManager& manager, CQXAssetLoader* loader = nullptr,
                                   uint32_t audioSampleRate = 0)
      : m_manager(manager), m_loader(loader), m_audioSampleRate(audioSampleRate) {}

  bool RenameAsset(CQXAsset& asset, const CQXString& oldName, const CQXString& newName) override;
  void LoadIntoAsset(const std::shared_ptr<CQXAsset>& asset) override;
  CQXString ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& assetType) override;
  CQXAssetManager* GetAssetManager() override { return &m_manager; }
  CQXAssetLoader* GetAssetLoader() override { return m_loader; }
  uint32_t GetAudioSampleRate() override { return m_audioSampleRate; }

 private:
  CQXAssetManager& m_manager;
  CQXAssetLoader* m_loader;
  uint32_t m_audioSampleRate;
};

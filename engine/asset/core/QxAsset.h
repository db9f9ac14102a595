#pragma once
// Assets: the engine's loadable resources (textures, framebuffers, GPU buffer data, shader
// programs and objects, and the data kinds), always shared through std::shared_ptr.
//
// An asset carries an identity (the ID the asset manager gives it, a unique name, a file path), a
// loaded flag, the parameters it was decoded with and its own estimate of the memory it holds. An
// asset with an empty path is virtual: made in memory, counted as loaded, never unloaded.
//
// Threads: no lock. An asset is set up and used on one thread at a time (the main thread, or a
// decode worker before the finished load hands it over); Load and SetPath run on the calling
// thread. Hardware assets move their GPU work to the draw thread (QxAssetHardware.h).

#include <cstdint>
#include <memory>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"

class CQXAssetLoadParams;

// Bytes an asset holds: in main memory, then on the GPU.
struct CQXAssetSizeInfo {
  uint32_t mainMemory = 0;
  uint32_t gpuMemory = 0;

  bool operator==(const CQXAssetSizeInfo&) const = default;
};

class CQXAsset : public CQXScriptableRTTIObject, public std::enable_shared_from_this<CQXAsset> {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAsset, QX_RTTI_NON_INSTANTIABLE)

 public:
  // The ID of an asset that the asset manager does not hold.
  static constexpr int32_t InvalidID = -1;

  CQXAsset();
  ~CQXAsset() override;
  CQXAsset(const CQXAsset&) = delete;
  CQXAsset& operator=(const CQXAsset&) = delete;

  int32_t GetID() const;
  // For the asset manager only.
  void SetID(int32_t id);

  const CQXString& GetName() const;
  // False, with the name unchanged, when the asset is managed and the manager refuses the name
  // (another managed asset holds it). An unmanaged asset takes any name.
  bool SetName(const CQXString& name);

  const CQXString& GetPath() const;
  // With resolve 1 a non-empty path is an asset name, resolved to a full path for the asset's
  // class; otherwise the path is stored as given.
  void SetPath(const CQXString& path, int resolve);

  bool IsLoaded() const;
  void SetLoaded(bool loaded);

  virtual CQXAssetSizeInfo GetApproximateSize();
  // The main-memory byte count the base size query reports; kinds set it as their data changes.
  void SetApproximateSize(uint32_t bytes);

  // Not owned by the caller; null when none were given.
  CQXAssetLoadParams* GetLoadParams() const;
  // Takes the parameters; the previous ones are destroyed.
  void SetLoadParams(std::unique_ptr<CQXAssetLoadParams> params);

  // Loads on demand through the asset loader, synchronously; answers the loaded flag. A virtual
  // asset is loaded at once. The asset must be held by a std::shared_ptr.
  bool Load();
  // Releases the data of a loaded file-backed asset and clears its loaded flag; a later Load
  // reads the file again. Nothing for a virtual asset.
  void Unload();

  // The asset manager calls it when the asset is added and refuses the asset on false.
  virtual bool EnsureGPUObject();
  // Run by Load after a successful load.
  virtual void OnLoaded();
  // Frees the decoded data; identity, path and parameters stay.
  virtual void ReleaseData();

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

// The asset as a T when its class is T or derives from T (asked of the object's own record), else
// empty. The result shares ownership with asset.
template <class T>
std::shared_ptr<T> QxAssetCast(const std::shared_ptr<CQXAsset>& asset) {
  if (!asset) return {};
  const CQXTypedObject typed = asset->GetTypedObject();
  void* object = typed.typeInfo->Cast(&T::GetClassTypeInfo(), typed.object);
  if (object == nullptr) return {};
  return std::shared_ptr<T>(asset, static_cast<T*>(object));
}

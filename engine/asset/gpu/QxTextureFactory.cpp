/*
 * Turns a path, an encoded image in memory or a colour into a texture asset. The path forms share
 * one helper, which answers an empty path with a new texture and otherwise runs the caller's load
 * and checks the result, logging an error when it is no texture. The memory form hands its bytes
 * straight to the loader and logs nothing here. The colour form builds its own bitmap and talks to
 * the asset manager directly, asking for an existing texture first and registering a new one last.
 */
#include "asset/gpu/QxTextureFactory.h"

#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"

namespace {

constexpr const char* kTextureFactoryTag = "CQXTextureFactory";
constexpr int kResolvePath = 1;

// Asked for anew on each call, so no loader pointer is kept here from one call to the next.
CQXAssetLoader* Loader() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetLoader() : nullptr;
}

std::shared_ptr<CQXAssetTextureBase> CheckedTexture(const std::shared_ptr<CQXAsset>& asset) {
  if (!asset) QX_LOG(kTextureFactoryTag, CQXLogSeverity::Error, "Factory failed to produce texture.");
  std::shared_ptr<CQXAssetTextureBase> texture = QxAssetCast<CQXAssetTextureBase>(asset);
  if (!texture) QX_LOG(kTextureFactoryTag, CQXLogSeverity::Error, "Produced asset is not a texture.");
  return texture;
}

// The path forms: an empty path asks for a new empty texture; otherwise load runs.
template <class Load>
std::shared_ptr<CQXAssetTextureBase> CreateFromPath(const CQXString& path, Load load) {
  // Tested before the loader is fetched, so an empty path gives a texture even without asset
  // services.
  if (path.IsEmpty())
    return std::make_shared<CQXAssetTexture>(CQXString(), kResolvePath, CQXAssetTextureBase::kUsageStatic);
  CQXAssetLoader* loader = Loader();
  // A missing loader takes the same route as a load that produced nothing, so it is logged and
  // answered with an empty pointer.
  return CheckedTexture(loader != nullptr ? load(*loader) : nullptr);
}

}  // namespace

std::shared_ptr<CQXAssetTextureBase> CQXTextureFactory::CreateTexture(const CQXRuntimeTypeInfo& type,
                                                                      const CQXString& path,
                                                                      const CQXAssetLoadParams* params) {
  // The lambda holds references to the arguments, which is enough because CreateFromPath runs it
  // before returning and does not keep it.
  return CreateFromPath(path, [&](CQXAssetLoader& loader) { return loader.Load(type, path, params); });
}

std::shared_ptr<CQXAssetTextureBase> CQXTextureFactory::CreateTexture(const CQXString& path,
                                                                      const CQXAssetLoadParams* params) {
  return CreateTexture(CQXAssetTextureBase::GetClassTypeInfo(), path, params);
}

std::shared_ptr<CQXAssetTextureBase> CQXTextureFactory::CreateTextureFromPath(const CQXRuntimeTypeInfo& type,
                                                                              const CQXString& path,
                                                                              const CQXAssetLoadParams* params) {
  return CreateFromPath(path, [&](CQXAssetLoader& loader) { return loader.LoadFromPath(type, path, params); });
}

std::shared_ptr<CQXAssetTextureBase> CQXTextureFactory::CreateTextureFromBitmap(const CQXRuntimeTypeInfo& type,
                                                                                const uint8_t* data, size_t size,
                                                                                const CQXAssetLoadParams* params) {
  CQXAssetLoader* loader = Loader();
  if (loader == nullptr) return nullptr;
  return QxAssetCast<CQXAssetTextureBase>(loader->LoadFromMemory(type, data, size, params));
}

std::shared_ptr<CQXAssetTextureBase> CQXTextureFactory::CreateTextureFromBitmap(const uint8_t* data, size_t size,
                                                                                const CQXAssetLoadParams* params) {
  return CreateTextureFromBitmap(CQXAssetTextureBase::GetClassTypeInfo(), data, size, params);
}

std::shared_ptr<CQXAssetTexture> CQXTextureFactory::CreateColorTexture(const CQXColor& color) {
  const CQXString name = color.ToHexString(CQXColor::RGBA);
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr;
  if (manager != nullptr) {
    // An asset of this name that is not a CQXAssetTexture fails the cast and falls through to the
    // creation below.
    if (std::shared_ptr<CQXAssetTexture> shared = QxAssetCast<CQXAssetTexture>(manager->GetAsset(name))) return shared;
  }
  auto bitmap = std::make_unique<CQXBitmap>();
  bitmap->Create(1, 1);
  bitmap->Fill(color);
  auto texture = std::make_shared<CQXAssetTexture>(CQXString(), kResolvePath, CQXAssetTextureBase::kUsageStatic);
  texture->SetBitmap(std::move(bitmap));
  // Named before AddAsset, so that the manager receives the texture under the text the lookup
  // above asks for.
  texture->SetName(name);
  // With a manager present, a refused texture is released here and not handed out unregistered.
  if (manager != nullptr && !manager->AddAsset(texture)) return nullptr;
  return texture;
}

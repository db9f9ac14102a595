#pragma once
// The three things an asset asks of the asset manager, the asset loader and the default asset
// locator, which sit above this folder: a managed rename, a synchronous load into an existing
// asset, and the resolution of an asset name to a full path. The program installs the one
// implementation when it has built those three; until then a managed asset cannot be renamed,
// CQXAsset::Load fails and paths are kept as given.
//
// Threads: installed once at start-up, before any asset asks; the calls run on the asking thread.

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"

class CQXAsset;
class CQXAssetLoader;
class CQXAssetManager;
class CQXRuntimeTypeInfo;

class IQXAssetServices {
 public:
  static IQXAssetServices* GetInstance();
  // Null uninstalls.
  static void SetInstance(IQXAssetServices* services);

  virtual ~IQXAssetServices() = default;

  // Moves the manager's name entry of a managed asset from oldName to newName (an empty newName
  // only removes the old entry); false when another managed asset holds newName. The asset's own
  // name is left to the caller.
  virtual bool RenameAsset(CQXAsset& asset, const CQXString& oldName, const CQXString& newName) = 0;
  // Decodes into the asset with the decoder chosen by its class and path, setting its loaded
  // flag on success.
  virtual void LoadIntoAsset(const std::shared_ptr<CQXAsset>& asset) = 0;
  // The full path of the asset name in the asset-type directory of assetType's class.
  virtual CQXString ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& assetType) = 0;
  // The program's asset manager, which the drawing code registers its own assets with and finds
  // the system assets in; null when there is none.
  virtual CQXAssetManager* GetAssetManager() { return nullptr; }
  // The program's asset loader, which the texture and shader factories load through; null when
  // there is none.
  virtual CQXAssetLoader* GetAssetLoader() { return nullptr; }
  // The audio engine's sample rate, which decoded sounds are resampled to; 0 when the program has
  // no audio engine.
  virtual uint32_t GetAudioSampleRate() { return 0; }
};

#pragma once
// The asset locator's back end on the set-top port: reads the asset folder with POSIX directory
// listings. Entries are taken in the order the file system lists them.
//
// Threads: those of the locator that owns it.

#include <memory>

#include "asset/core/QxAssetLocatorPriv.h"

class CQXAssetLocatorPriv_Unix final : public CQXAssetLocatorPriv {
 public:
  static std::unique_ptr<CQXAssetLocatorPriv> Create();

 protected:
  void BuildFileStructure(const CQXString& path) override;
  std::unique_ptr<TypeDirectory> BuildTypeDirectory(const CQXString& path, const CQXString& name) override;
  std::unique_ptr<AssetDirectory> BuildAssetDirectory(const CQXString& path, const CQXString& name) override;

 private:
  CQXAssetLocatorPriv_Unix() = default;
};

#pragma once
// A translation catalogue, shared with the translation service that reads it so that it outlives
// an unload for as long as the service holds it.
//
// Threads: the thread that owns the asset (the main thread, or a decode worker before hand-over).
// The translator itself is used by one thread at a time (foundation/string/QxTranslation.h).

#include <memory>

#include "asset/core/QxAsset.h"

class CQXMOTranslator;

class CQXAssetTranslation : public CQXAsset {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetTranslation, QX_RTTI_INSTANTIABLE, CQXAsset)

 public:
  CQXAssetTranslation();
  CQXAssetTranslation(const CQXString& path, int resolve);
  ~CQXAssetTranslation() override;

  // The approximate size stays as it was.
  void SetTranslator(const std::shared_ptr<CQXMOTranslator>& translator);
  const std::shared_ptr<CQXMOTranslator>& GetTranslator() const;

  // Drops the translator.
  void ReleaseData() override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

#pragma once
// A script's text as the decoder read it.
//
// Threads: the thread that owns the asset (the main thread, or a decode worker before hand-over).

#include <memory>

#include "asset/core/QxAsset.h"

class CQXAssetScript : public CQXAsset {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetScript, QX_RTTI_INSTANTIABLE, CQXAsset)

 public:
  CQXAssetScript();
  CQXAssetScript(const CQXString& path, int resolve);
  ~CQXAssetScript() override;

  // The approximate size becomes the text's byte length.
  void SetText(const CQXString& text);
  const CQXString& GetText() const;

  // Empties the text.
  void ReleaseData() override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

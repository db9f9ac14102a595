#pragma once
// A parsed JSON document, shared with its readers so that it outlives an unload for as long as
// one of them holds it. Its size is what the document's memory pool has handed out.
//
// Threads: the thread that owns the asset (the main thread, or a decode worker before hand-over).

#include <memory>

#include <rapidjson/fwd.h>

#include "asset/core/QxAsset.h"

class CQXAssetJSON : public CQXAsset {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetJSON, QX_RTTI_INSTANTIABLE, CQXAsset)

 public:
  CQXAssetJSON();
  CQXAssetJSON(const CQXString& path, int resolve);
  ~CQXAssetJSON() override;

  void SetDocument(const std::shared_ptr<rapidjson::Document>& document);
  const std::shared_ptr<rapidjson::Document>& GetDocument() const;

  // The used bytes of the document's memory pool; 0 without a document.
  CQXAssetSizeInfo GetApproximateSize() override;
  // Drops the document.
  void ReleaseData() override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

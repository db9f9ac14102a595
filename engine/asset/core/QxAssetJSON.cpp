/*
 * Keeps a shared JSON document behind a private struct, so that the header needs only rapidjson's
 * forward declarations.
 */
#include "asset/core/QxAssetJSON.h"

#include <algorithm>
#include <cstdint>

#include <rapidjson/document.h>

struct CQXAssetJSON::Priv {
  std::shared_ptr<rapidjson::Document> document;
};

CQXAssetJSON::CQXAssetJSON() : m_priv(std::make_unique<Priv>()) {}

CQXAssetJSON::CQXAssetJSON(const CQXString& path, int resolve) : CQXAssetJSON() { SetPath(path, resolve); }

// Defined here because unique_ptr can delete Priv only where that type is complete.
CQXAssetJSON::~CQXAssetJSON() = default;

void CQXAssetJSON::SetDocument(const std::shared_ptr<rapidjson::Document>& document) { m_priv->document = document; }

const std::shared_ptr<rapidjson::Document>& CQXAssetJSON::GetDocument() const { return m_priv->document; }

CQXAssetSizeInfo CQXAssetJSON::GetApproximateSize() {
  if (!m_priv->document) return {0, 0};
  const size_t used = m_priv->document->GetAllocator().Size();
  // Clamped to UINT32_MAX, since a bare cast would wrap a 5 GiB pool to 1 GiB.
  return {static_cast<uint32_t>(std::min<size_t>(used, UINT32_MAX)), 0};
}

void CQXAssetJSON::ReleaseData() { m_priv->document.reset(); }

/*
 * Holds what the decoders have in common: the runtime record of the asset class they make and
 * their extension list, both behind a private struct. The constructor fixes the class and
 * SetExtensions supplies the list afterwards; the type and extension queries read these two.
 */
#include "asset/decoders/QxAssetDecoder.h"

#include <utility>

struct CQXAssetDecoder::Priv {
  std::vector<CQXString> extensions;
  // Kept by address, so the record must outlive the decoder.
  const CQXRuntimeTypeInfo* assetType;
};

CQXAssetDecoder::CQXAssetDecoder(const CQXRuntimeTypeInfo& assetType)
    : m_priv(std::make_unique<Priv>(Priv{{}, &assetType})) {}

CQXAssetDecoder::~CQXAssetDecoder() = default;

bool CQXAssetDecoder::SupportsExtension(const CQXString& extension) const {
  for (const CQXString& own : m_priv->extensions) {
    if (own == extension) return true;
  }
  return false;
}

bool CQXAssetDecoder::SupportsLoadParams(const CQXAssetLoadParams*) const { return true; }

bool CQXAssetDecoder::SupportsType(const CQXRuntimeTypeInfo& type) const { return type.IsA(m_priv->assetType); }

const std::vector<CQXString>& CQXAssetDecoder::GetExtensions() const { return m_priv->extensions; }

CQXString CQXAssetDecoder::GetExtension() const {
  return m_priv->extensions.empty() ? CQXString() : m_priv->extensions.front();
}

const CQXRuntimeTypeInfo& CQXAssetDecoder::GetAssetType() const { return *m_priv->assetType; }

void CQXAssetDecoder::SetExtensions(std::vector<CQXString> extensions) { m_priv->extensions = std::move(extensions); }

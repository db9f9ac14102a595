/*
 * Holds a shared thumbnail reader and answers time and image queries through it. Both queries go
 * through GetBif, which triggers the load, so the first one may block on reading the file.
 */
#include "asset/core/QxAssetBif.h"

#include <algorithm>

struct CQXAssetBif::Priv {
  std::shared_ptr<IQXThumbnailIndex> reader;
};

CQXAssetBif::CQXAssetBif() : m_priv(std::make_unique<Priv>()) {}

CQXAssetBif::~CQXAssetBif() = default;

void CQXAssetBif::SetBif(const std::shared_ptr<IQXThumbnailIndex>& reader) {
  m_priv->reader = reader;
  // A size beyond 32 bits is capped at UINT32_MAX instead of wrapping to a small number.
  if (reader) SetApproximateSize(static_cast<uint32_t>(std::min<size_t>(reader->GetDataSize(), UINT32_MAX)));
}

const std::shared_ptr<IQXThumbnailIndex>& CQXAssetBif::GetBif() {
  if (!IsLoaded()) Load();
  return m_priv->reader;
}

bool CQXAssetBif::GetThumbnailData(uint32_t index, std::vector<uint8_t>* out) {
  const std::shared_ptr<IQXThumbnailIndex>& reader = GetBif();
  return reader ? reader->GetThumbnailData(index, out) : false;
}

uint32_t CQXAssetBif::GetIndexForTime(uint64_t timeMs) {
  const std::shared_ptr<IQXThumbnailIndex>& reader = GetBif();
  return reader ? reader->GetIndexForTime(timeMs) : 0;
}

void CQXAssetBif::ReleaseData() {
  // Touches the member directly, since GetBif could start a load.
  m_priv->reader.reset();
  SetApproximateSize(0);
}

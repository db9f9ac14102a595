/*
 * Shares a timeline store with its users, taking the asset's size from it when it is set and
 * loading it on demand.
 */
#include "asset/core/QxAssetTimelineSource.h"

struct CQXAssetTimelineSource::Priv {
  std::shared_ptr<IQXTimelineBackingStore> store;
};

CQXAssetTimelineSource::CQXAssetTimelineSource() : m_priv(std::make_unique<Priv>()) {}

CQXAssetTimelineSource::CQXAssetTimelineSource(const CQXString& path, int resolve) : CQXAssetTimelineSource() {
  SetPath(path, resolve);
}

CQXAssetTimelineSource::~CQXAssetTimelineSource() = default;

void CQXAssetTimelineSource::SetBackingStore(const std::shared_ptr<IQXTimelineBackingStore>& store) {
  m_priv->store = store;
  SetApproximateSize(store ? store->GetSizeInBytes() : 0);
}

const std::shared_ptr<IQXTimelineBackingStore>& CQXAssetTimelineSource::GetBackingStore() {
  if (!IsLoaded()) Load();
  // This refers to the member itself, so a later SetBackingStore or ReleaseData changes it; copy
  // the pointer to keep the store.
  return m_priv->store;
}

void CQXAssetTimelineSource::ReleaseData() { m_priv->store.reset(); }

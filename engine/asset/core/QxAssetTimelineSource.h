#pragma once
// A timeline source: the tracks and markers of a composition's animations, which the composition
// template builds the timelines of its views from. The store is shared, so it outlives an unload
// for as long as a timeline or template still holds it.
//
// The store belongs to the timelines, above this folder; the asset reaches it only through
// IQXTimelineBackingStore, the one thing it asks of it.
//
// Threads: the thread that owns the asset (the main thread, or a decode worker before hand-over).

#include <cstdint>
#include <memory>

#include "asset/core/QxAsset.h"

// What a timeline-source asset asks of the store it holds.
class IQXTimelineBackingStore {
 public:
  virtual ~IQXTimelineBackingStore() = default;
  // The store's estimate of the bytes it holds: the asset's approximate size.
  virtual uint32_t GetSizeInBytes() const = 0;
};

class CQXAssetTimelineSource : public CQXAsset {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetTimelineSource, QX_RTTI_INSTANTIABLE, CQXAsset)

 public:
  CQXAssetTimelineSource();
  CQXAssetTimelineSource(const CQXString& path, int resolve);
  ~CQXAssetTimelineSource() override;

  // The approximate size becomes the store's estimate, 0 without a store.
  void SetBackingStore(const std::shared_ptr<IQXTimelineBackingStore>& store);
  // Loads the asset first when it is not loaded; empty when that fails.
  const std::shared_ptr<IQXTimelineBackingStore>& GetBackingStore();

  // Drops the store.
  void ReleaseData() override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

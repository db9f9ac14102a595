#pragma once
// The composition reader the asset decoders use (asset/decoders/QxCompositionReader.h): composition files and
// streams become composition view templates (QxAEViewTemplate.h), timeline files and streams
// timeline backing stores through the timeline import.
//
// Threads: keeps no state, so the decoding thread, the main thread and the decode-pool workers
// may read through it at once.

#include "asset/decoders/QxCompositionReader.h"

class CQXAECompositionReader final : public IQXCompositionReader {
 public:
  CQXAECompositionReader();
  ~CQXAECompositionReader() override;
  CQXAECompositionReader(const CQXAECompositionReader&) = delete;
  CQXAECompositionReader& operator=(const CQXAECompositionReader&) = delete;

  std::shared_ptr<IQXViewTemplate> LoadViewTemplate(const CQXString& path) override;
  std::shared_ptr<IQXViewTemplate> CreateViewTemplateFromStream(std::istream& stream) override;
  std::shared_ptr<IQXTimelineBackingStore> LoadTimelineBackingStore(const CQXString& path) override;
  std::shared_ptr<IQXTimelineBackingStore> CreateTimelineBackingStoreFromStream(std::istream& stream) override;
};

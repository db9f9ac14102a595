#include "composition/QxAECompositionReader.h"

#include "animation/QxTimelineBackingStore.h"
#include "composition/QxAETimelineImport.h"
#include "foundation/QxLog.h"

namespace {

constexpr const char* kTag = "CQXAECompositionReader";

}  // namespace

CQXAECompositionReader::CQXAECompositionReader() = default;

CQXAECompositionReader::~CQXAECompositionReader() = default;

std::shared_ptr<IQXViewTemplate> CQXAECompositionReader::LoadViewTemplate(const CQXString& path) {
  QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Composition view templates cannot be read yet [%s]",
        path.GetCString());
  return nullptr;
}

std::shared_ptr<IQXViewTemplate> CQXAECompositionReader::CreateViewTemplateFromStream(std::istream&) {
  QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Composition view templates cannot be read yet");
  return nullptr;
}

std::shared_ptr<IQXTimelineBackingStore> CQXAECompositionReader::LoadTimelineBackingStore(const CQXString& path) {
  return CQXAEFilterUtilities::LoadTimelineBackingStore(path);
}

std::shared_ptr<IQXTimelineBackingStore> CQXAECompositionReader::CreateTimelineBackingStoreFromStream(
    std::istream& stream) {
  return CQXAEFilterUtilities::CreateTimelineBackingStoreFromStream(stream);
}

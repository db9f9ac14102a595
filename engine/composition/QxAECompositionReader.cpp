/*
 * Forwards each read to the composition template class or to the timeline import and returns the
 * result unchanged, with no caching, checking or logging of its own, so what a failed read yields
 * is decided by the function called.
 */
#include "composition/QxAECompositionReader.h"

#include "animation/QxTimelineBackingStore.h"
#include "composition/QxAETimelineImport.h"
#include "composition/QxAEViewTemplate.h"

CQXAECompositionReader::CQXAECompositionReader() = default;

CQXAECompositionReader::~CQXAECompositionReader() = default;

std::shared_ptr<IQXViewTemplate> CQXAECompositionReader::LoadViewTemplate(const CQXString& path) {
  return CQXAEViewTemplate::Load(path);
}

std::shared_ptr<IQXViewTemplate> CQXAECompositionReader::CreateViewTemplateFromStream(std::istream& stream) {
  return CQXAEViewTemplate::CreateFromStream(stream);
}

std::shared_ptr<IQXTimelineBackingStore> CQXAECompositionReader::LoadTimelineBackingStore(const CQXString& path) {
  return CQXAEFilterUtilities::LoadTimelineBackingStore(path);
}

// The stream is passed on by reference, so reading moves the caller's own position.
std::shared_ptr<IQXTimelineBackingStore> CQXAECompositionReader::CreateTimelineBackingStoreFromStream(
    std::istream& stream) {
  return CQXAEFilterUtilities::CreateTimelineBackingStoreFromStream(stream);
}

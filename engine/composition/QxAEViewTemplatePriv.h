#pragma once
// The composition view template's private part: the parsed message and what is read from it once.
//
// Threads: as the template.

#include <list>
#include <memory>

#include "composition/AEFilter.pb.h"
#include "foundation/object/QxPropertiesSource.h"
#include "foundation/string/QxString.h"
#include "scene/manager/QxSceneManager.h"

class CQXAssetTimelineSource;
class CQXSceneView;

class CQXAEViewTemplatePriv {
 public:
  explicit CQXAEViewTemplatePriv(std::unique_ptr<aefilter::AELayout> layout);
  virtual ~CQXAEViewTemplatePriv();
  CQXAEViewTemplatePriv(const CQXAEViewTemplatePriv&) = delete;
  CQXAEViewTemplatePriv& operator=(const CQXAEViewTemplatePriv&) = delete;

  virtual float GetDefaultCameraDistance() const { return GetComposition().defaultcameradistance(); }

  const aefilter::AELayout& GetLayout() const { return *m_layout; }
  // The message's active composition, or the composition type's default instance without one.
  const aefilter::AEComposition& GetComposition() const { return m_layout->activecomp(); }

  // Fills root from the composition (QxAECompositionBuild.cpp).
  bool BuildSubTree(CQXSceneView* root, const CQXString& path, CQXSceneManager::MissingClassHandlingMode mode) const;

  std::shared_ptr<CQXAssetTimelineSource> timelineSource;
  CQXPropertyMap properties;
  CQXString className;
  std::list<CQXString> childTemplates;

 private:
  std::unique_ptr<aefilter::AELayout> m_layout;
};

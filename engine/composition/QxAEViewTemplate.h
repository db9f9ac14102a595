#pragma once
// The view template of a composition (".layout") stream: the composition's size, name, class,
// background colour, properties, child templates and sources, the timelines of the matching
// ".timeline" store bound to the nodes of the views built from it, and the build of those views
// (BuildSubTree, BuildRootComposition: QxAECompositionBuild.cpp).
//
// Threads: read on the thread that loads its asset and used on the main thread, where scenes are
// built; it does not change after the decoder has set its timeline source.

#include <istream>
#include <memory>

#include "scene/manager/QxSceneManager.h"
#include "view/QxViewTemplate.h"

class CQXAEViewTemplatePriv;
class CQXSceneView;

class CQXAEViewTemplate final : public CQXViewTemplate {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAEViewTemplate, QX_RTTI_NON_INSTANTIABLE, CQXViewTemplate)

 public:
  explicit CQXAEViewTemplate(std::unique_ptr<CQXAEViewTemplatePriv> priv);
  ~CQXAEViewTemplate() override;

  // The template read from a composition stream (header, then the message); null when it does not
  // read (the stream reader logs why).
  static std::unique_ptr<CQXAEViewTemplate> CreateFromStream(std::istream& stream);
  // The template of the composition file at path; null when the file cannot be opened or read.
  static std::unique_ptr<CQXAEViewTemplate> Load(const CQXString& path);
  // The template of the view-template asset named assetName, resolved by the asset locator.
  static std::unique_ptr<CQXAEViewTemplate> LoadAsset(const CQXString& assetName);

  // The root view of a whole scene from the composition asset named assetName (the full asset
  // name, ".layout" included): of the template's class (a plain view for mode 1 when the class
  // cannot be made, else null), under an empty parent when asked, with a camera, a screen render
  // target and the template's background colour. Null when the asset cannot be loaded or added.
  static std::unique_ptr<CQXSceneView> BuildRootComposition(CQXSceneManager* manager, const CQXString& assetName,
                                                            CQXSceneManager::MissingClassHandlingMode mode,
                                                            bool emptyParent);
  // Makes the scene manager's LoadScene build through BuildRootComposition (once per process is
  // enough; the builder is a process-wide object). UninstallRootViewBuilder removes it.
  static void InstallRootViewBuilder();
  static void UninstallRootViewBuilder();

  bool GetProperty(const CQXString& name, CQXString* value) const override;
  const CQXPropertyMap& GetProperties() const override;
  bool HasProperties() const override;
  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>& source) override;
  std::shared_ptr<CQXAssetTimelineSource> GetTimelineSource() const override;
  CQXTimeline* CreateTimeline(CQXSceneView* view) const override;
  CQXTimeline* CreateTimeline(CQXSceneView* view, const CQXString& markerName) const override;
  CQXTimeline* CreateTimeline(CQXSceneView* view, int32_t viewStateCode) const override;
  CQXTimeline* CreateTimeline(CQXSceneView* view, uint32_t start, uint32_t duration) const override;
  void GetSize(float& width, float& height) const override;
  float GetHeight() const override;
  float GetWidth() const override;
  float GetDefaultCameraDistance() const override;
  CQXString GetName() const override;
  const CQXString& GetClassName() const override;
  bool GetBackgroundColor(CQXColor* color) const override;
  const std::list<CQXString>& GetChildTemplates() const override;
  uint32_t GetSizeInBytes() const override;
  SourceList GetSources() const override;
  bool BuildSubTree(CQXSceneView* root, const CQXString& path, int32_t buildMode) const override;

  const CQXAEViewTemplatePriv& GetPriv() const { return *m_priv; }

 private:
  std::unique_ptr<CQXAEViewTemplatePriv> m_priv;
};

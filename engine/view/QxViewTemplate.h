#pragma once
// View templates: the read-only descriptions scene views and their node trees are built from.
// CQXViewTemplate is the base every kind derives from (compositions, the empty template, the React
// layer's templates); CQXEmptyViewTemplate describes nothing and builds nothing. Templates are
// reached by name through the asset system: a template is wrapped in a view-template asset held by
// the asset manager under the template's name followed by ".layout", and every view built from it
// holds that asset.
//
// Timelines a template creates are owned by the caller; CreateTimeline and CreateView hand back
// raw owning pointers, as the view-template asset's interface does.
//
// Threads: a template is read on the thread that loads its asset and used on the main thread,
// where scenes are built. It does not change once its decoder has set its timeline source, so
// readers take no lock.

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "animation/QxTimeline.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/object/QxPropertiesSource.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"

class CQXAssetTimelineSource;
class CQXColor;
class CQXSceneManager;
class CQXSceneView;

class CQXViewTemplate : public IQXPropertiesSource, public CQXScriptableRTTIObject, public IQXViewTemplate {
  QX_RTTI_SCRIPTABLE_CLASS(CQXViewTemplate, QX_RTTI_NON_INSTANTIABLE)

 public:
  // A source of the template: its name and its source type (the composition's source types;
  // 6, no source, for a default entry).
  struct SourceEntry {
    CQXString name;
    int32_t type = 6;
  };
  using SourceList = std::vector<SourceEntry>;

  CQXViewTemplate();
  ~CQXViewTemplate() override;
  CQXViewTemplate(const CQXViewTemplate&) = delete;
  CQXViewTemplate& operator=(const CQXViewTemplate&) = delete;

  // ---- Properties ----
  bool GetProperty(const CQXString& name, CQXString* value) const override = 0;
  const CQXPropertyMap& GetProperties() const override = 0;
  bool HasProperties() const override = 0;

  // ---- Timelines ----
  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>& source) override = 0;
  std::shared_ptr<CQXAssetTimelineSource> GetTimelineSource() const override = 0;
  // A new timeline over the whole timeline store, over its marker of that name, over its first
  // marker with that view-state code (0: none), or over [start, start + duration) milliseconds;
  // its tracks bound to the nodes of view, which was built from this template. Null without a
  // timeline source or such a marker. The caller owns the timeline.
  virtual CQXTimeline* CreateTimeline(CQXSceneView* view) const = 0;
  CQXTimeline* CreateTimeline(CQXSceneView* view, const CQXString& markerName) const override = 0;
  virtual CQXTimeline* CreateTimeline(CQXSceneView* view, int32_t viewStateCode) const = 0;
  virtual CQXTimeline* CreateTimeline(CQXSceneView* view, uint32_t start, uint32_t duration) const = 0;

  // ---- Description ----
  virtual void GetSize(float& width, float& height) const = 0;
  float GetHeight() const override = 0;
  float GetWidth() const override = 0;
  CQXString GetName() const override = 0;
  // Empty when the template names no class: its views are plain scene views.
  const CQXString& GetClassName() const override = 0;
  // False, colour untouched, when the template has no background colour.
  virtual bool GetBackgroundColor(CQXColor* color) const = 0;
  virtual const std::list<CQXString>& GetChildTemplates() const = 0;
  uint32_t GetSizeInBytes() const override = 0;
  virtual SourceList GetSources() const = 0;
  // Fills root, a view built from this template at path.
  bool BuildSubTree(CQXSceneView* root, const CQXString& path, int32_t buildMode) const override = 0;

  // A new view of the template's class (a plain scene view when it names none), built under
  // manager from asset with mode 0; null when the class can be made neither by the type registry
  // nor by the application's object factory. The caller owns the view.
  CQXSceneView* CreateView(CQXSceneManager* manager, const std::shared_ptr<CQXAssetViewTemplate>& asset) const override;

  // ---- Templates by name ----
  // The view-template asset of name + ".layout": the asset manager's, else loaded and added to
  // it; empty (logged) when it cannot be loaded or added.
  static std::shared_ptr<CQXAssetViewTemplate> GetViewTemplate(const CQXString& name);
  // A new view-template asset named assetName whose path is assetName resolved by the asset
  // locator; neither loaded nor added to the asset manager.
  static std::shared_ptr<CQXAssetViewTemplate> CreateTemplateAsset(const CQXString& assetName);
  // A new view-template asset over path as given, named by its last component; neither loaded nor
  // added.
  static std::shared_ptr<CQXAssetViewTemplate> CreateTemplateAssetFromPath(const CQXString& path);
  // The size of the template GetViewTemplate finds for name; (0, 0) (warned) when there is none.
  static void GetViewTemplateSize(const CQXString& name, float& width, float& height);
};

// The template that describes nothing: every query answers empty, zero or false, and building
// from it makes nothing. It answers the type record of CQXViewTemplate.
class CQXEmptyViewTemplate final : public CQXViewTemplate {
 public:
  CQXEmptyViewTemplate();
  ~CQXEmptyViewTemplate() override;

  // A new view-template asset over a new empty template.
  static std::shared_ptr<CQXAssetViewTemplate> CreateAsset();

  bool GetProperty(const CQXString& name, CQXString* value) const override;
  const CQXPropertyMap& GetProperties() const override;
  bool HasProperties() const override { return false; }
  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>& source) override;
  std::shared_ptr<CQXAssetTimelineSource> GetTimelineSource() const override;
  CQXTimeline* CreateTimeline(CQXSceneView* view) const override;
  CQXTimeline* CreateTimeline(CQXSceneView* view, const CQXString& markerName) const override;
  CQXTimeline* CreateTimeline(CQXSceneView* view, int32_t viewStateCode) const override;
  CQXTimeline* CreateTimeline(CQXSceneView* view, uint32_t start, uint32_t duration) const override;
  void GetSize(float& width, float& height) const override;
  float GetHeight() const override { return 0.0f; }
  float GetWidth() const override { return 0.0f; }
  CQXString GetName() const override;
  const CQXString& GetClassName() const override;
  bool GetBackgroundColor(CQXColor* color) const override;
  const std::list<CQXString>& GetChildTemplates() const override;
  uint32_t GetSizeInBytes() const override;
  SourceList GetSources() const override;
  bool BuildSubTree(CQXSceneView* root, const CQXString& path, int32_t buildMode) const override;
};

// A read-only property set over its own copy of a map: a list view's item properties.
class CQXPropertySource final : public IQXPropertiesSource {
 public:
  explicit CQXPropertySource(CQXPropertyMap properties);
  ~CQXPropertySource() override;

  bool GetProperty(const CQXString& name, CQXString* value) const override;
  const CQXPropertyMap& GetProperties() const override { return m_properties; }
  bool HasProperties() const override { return !m_properties.empty(); }

 private:
  CQXPropertyMap m_properties;
};

// What every template's GetProperty does over its map.
bool QxGetTemplateProperty(const CQXPropertyMap& properties, const CQXString& name, CQXString* value);

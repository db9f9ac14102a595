#pragma once
// View-template assets: the description a scene view and its node tree are built from, wrapped
// as an asset so that templates are found by name, loaded on demand and shared by every view built
// from them (each view keeps the asset it came from).
//
// The templates themselves (compositions, the empty template, the React layer's templates) sit
// above the scene graph; this folder reaches them only through IQXViewTemplate, the two things a
// view-template asset asks of its template.
//
// Threads: the main thread, where scenes are built; a decode worker may fill a template asset
// before the finished load hands it over.

#include <cstdint>
#include <memory>

#include "asset/core/QxAsset.h"
#include "foundation/object/QxPropertiesSource.h"

class CQXAbstractTimeline;
class CQXAssetTimelineSource;
class CQXAssetViewTemplate;
class CQXSceneManager;
class CQXSceneView;

// What a view-template asset, its decoder and the views built from it ask of the template. A
// template does not change once its decoder has finished with it, hence the const queries. The
// queries a view asks answer as an empty template does unless a template says more.
class IQXViewTemplate {
 public:
  virtual ~IQXViewTemplate() = default;

  // The timeline source the template builds its views' timelines from, replacing any earlier
  // one; set by the decoder before the template is handed over.
  virtual void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>& source) = 0;
  virtual std::shared_ptr<CQXAssetTimelineSource> GetTimelineSource() const { return nullptr; }

  // The template's properties, which stand behind a view's own: false, value untouched, for a
  // name the template does not hold (and for a null value).
  virtual bool GetProperty(const CQXString& /*name*/, CQXString* /*value*/) const { return false; }
  virtual bool HasProperties() const { return false; }
  // Every property of the template, in key order: what a list item built from it is configured
  // with.
  virtual const CQXPropertyMap& GetProperties() const;
  // The template's own name (not its asset's), and the view class it names: empty when its views
  // are plain scene views. Recyclers pool views by the two.
  virtual CQXString GetName() const { return CQXString(); }
  virtual const CQXString& GetClassName() const;
  // The size of the composition, in its pixels.
  virtual float GetWidth() const { return 0.0f; }
  virtual float GetHeight() const { return 0.0f; }
  // The distance of the camera that frames the composition; half the far plane (20000) of the
  // cameras a build makes when the template names none.
  virtual float GetDefaultCameraDistance() const { return 10000.0f; }

  // Builds the content of root (a view that was built from this template) from the template at
  // path; false when the build failed, whatever it created before failing staying in root. Once
  // the content stands, the template has the view collect its anchors.
  virtual bool BuildSubTree(CQXSceneView* /*root*/, const CQXString& /*path*/, int32_t /*buildMode*/) const {
    return true;
  }
  // A new timeline over the marker of that name, bound to the nodes of view, which was built from
  // this template; null without a timeline source or such a marker. The caller owns it.
  virtual CQXAbstractTimeline* CreateTimeline(CQXSceneView* /*view*/, const CQXString& /*markerName*/) const {
    return nullptr;
  }

  // The template's own estimate of the bytes it holds: the asset's approximate size.
  virtual uint32_t GetSizeInBytes() const = 0;
  // A new view of the template's class, built under manager and keeping asset, the asset it was
  // built from; null when the view cannot be made. The caller owns the view.
  virtual CQXSceneView* CreateView(CQXSceneManager* manager,
                                   const std::shared_ptr<CQXAssetViewTemplate>& asset) const = 0;
};

class CQXAssetViewTemplate : public CQXAsset {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetViewTemplate, QX_RTTI_INSTANTIABLE, CQXAsset)

 public:
  CQXAssetViewTemplate();
  CQXAssetViewTemplate(const CQXString& path, int resolve);
  ~CQXAssetViewTemplate() override;

  // The approximate size becomes the template's own estimate, 0 without a template.
  void SetTemplate(const std::shared_ptr<IQXViewTemplate>& viewTemplate);
  // Loads the asset first when it is not loaded; empty when that fails.
  const std::shared_ptr<IQXViewTemplate>& GetTemplate();

  // A new view built from the template (loaded on demand) and keeping this asset; null, after an
  // error is logged, without a template. The caller owns the view. The asset must be held by a
  // std::shared_ptr for the view to keep it.
  CQXSceneView* BuildView(CQXSceneManager* manager);

  // Drops the template; whoever still holds it keeps it, and GetTemplate loads it again.
  void ReleaseData() override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

// A view-template asset over an empty template, one that describes nothing: a view built from it
// has no content of its own. It has no path, so it counts as loaded and never touches a file. It
// answers the type record of CQXAssetViewTemplate.
class CQXAssetEmptyViewTemplate : public CQXAssetViewTemplate {
 public:
  // emptyTemplate is made by the template layer, which this folder cannot reach.
  explicit CQXAssetEmptyViewTemplate(const std::shared_ptr<IQXViewTemplate>& emptyTemplate);
  ~CQXAssetEmptyViewTemplate() override;
};

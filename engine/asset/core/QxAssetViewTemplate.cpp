/*
 * Wraps a shared view template as an asset and builds views from it. BuildView gets the template
 * through GetTemplate, so a first build may trigger the load. The base-class queries answer for
 * templates that hold no properties or class name.
 */
#include "asset/core/QxAssetViewTemplate.h"

#include "foundation/diagnostics/QxLog.h"

namespace {
constexpr const char* kAssetViewTemplateTag = "CQXAssetViewTemplate";
}  // namespace

const CQXPropertyMap& IQXViewTemplate::GetProperties() const {
  // A static object gives the returned reference something that outlives the call; all templates
  // without an override share it.
  static const CQXPropertyMap empty;
  return empty;
}

const CQXString& IQXViewTemplate::GetClassName() const {
  static const CQXString empty;
  return empty;
}

struct CQXAssetViewTemplate::Priv {
  std::shared_ptr<IQXViewTemplate> viewTemplate;
};

CQXAssetViewTemplate::CQXAssetViewTemplate() : m_priv(std::make_unique<Priv>()) {}

CQXAssetViewTemplate::CQXAssetViewTemplate(const CQXString& path, int resolve) : CQXAssetViewTemplate() {
  SetPath(path, resolve);
}

CQXAssetViewTemplate::~CQXAssetViewTemplate() = default;

void CQXAssetViewTemplate::SetTemplate(const std::shared_ptr<IQXViewTemplate>& viewTemplate) {
  m_priv->viewTemplate = viewTemplate;
  SetApproximateSize(viewTemplate ? viewTemplate->GetSizeInBytes() : 0);
}

const std::shared_ptr<IQXViewTemplate>& CQXAssetViewTemplate::GetTemplate() {
  if (!IsLoaded()) Load();
  return m_priv->viewTemplate;
}

CQXSceneView* CQXAssetViewTemplate::BuildView(CQXSceneManager* manager) {
  // Held for the call: the template must outlive the build even if the asset is unloaded meanwhile.
  const std::shared_ptr<IQXViewTemplate> viewTemplate = GetTemplate();
  if (!viewTemplate) {
    QX_LOG(kAssetViewTemplateTag, CQXLogSeverity::Error, "Unable to create view due to an invalid view template");
    return nullptr;
  }
  // Locking the weak pointer gives null when no shared_ptr owns the asset, where shared_from_this
  // would throw.
  const std::shared_ptr<CQXAssetViewTemplate> self = QxAssetCast<CQXAssetViewTemplate>(weak_from_this().lock());
  return viewTemplate->CreateView(manager, self);
}

void CQXAssetViewTemplate::ReleaseData() { m_priv->viewTemplate.reset(); }

CQXAssetEmptyViewTemplate::CQXAssetEmptyViewTemplate(const std::shared_ptr<IQXViewTemplate>& emptyTemplate) {
  // Going through SetTemplate also takes the asset's size from the template.
  SetTemplate(emptyTemplate);
}

CQXAssetEmptyViewTemplate::~CQXAssetEmptyViewTemplate() = default;

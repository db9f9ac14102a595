/*
 * Finds view templates by name, turns them into views and supplies a template that stands for
 * nothing. A lookup goes to the asset manager first and loads from storage when that has no match;
 * a newly loaded asset is handed out just when the manager has accepted it. Building a view takes
 * two steps: an object is made from the template's class name, then it fills its own tree from the
 * asset. The empty template gives neutral answers throughout, so code can use it through the same
 * interface without a special case. Property lookups share one helper, which leaves the output
 * alone on a miss.
 */
#include "view/QxViewTemplate.h"

#include "animation/QxTimeline.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/object/QxObjectFactory.h"
#include "profiler/QxProfiler.h"
#include "view/QxSceneView.h"

QX_RTTI_REGISTER(CQXViewTemplate);

namespace {

constexpr const char* kViewTemplateTag = "CQXViewTemplate";
constexpr int kResolvePath = 1;
constexpr int kKeepPath = 0;

// Null while no asset services exist, so callers have to test the result.
CQXAssetManager* AssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

}  // namespace

bool QxGetTemplateProperty(const CQXPropertyMap& properties, const CQXString& name, CQXString* value) {
  // A null output counts as a miss even if the property exists, so this cannot serve as a bare
  // existence test.
  if (value == nullptr) return false;
  const auto found = properties.find(name);
  if (found == properties.end()) return false;
  *value = found->second;
  return true;
}

// ---- CQXViewTemplate ----

CQXViewTemplate::CQXViewTemplate() = default;
CQXViewTemplate::~CQXViewTemplate() = default;

CQXSceneView* CQXViewTemplate::CreateView(CQXSceneManager* manager,
                                          const std::shared_ptr<CQXAssetViewTemplate>& asset) const {
  QX_PROFILER_BLOCK("Constructing View From Template");
  const CQXString& className = GetClassName();
  // The view is held by a unique_ptr until the end, so it is freed if building throws. Ownership
  // passes to the caller at release().
  std::unique_ptr<CQXSceneView> view =
      QxCreateObjectByName<CQXSceneView>(className.IsEmpty() ? CQXString("CQXSceneView") : className);
  if (view == nullptr) return nullptr;
  // The view stands whatever its build reports: a failed build leaves it without content.
  view->BuildTree(manager, asset, 0);
  return view.release();
}

std::shared_ptr<CQXAssetViewTemplate> CQXViewTemplate::GetViewTemplate(const CQXString& name) {
  QX_PROFILER_BLOCK("Loading View Template");
  const CQXString assetName = name + ".layout";
  CQXAssetManager* manager = AssetManager();
  if (manager != nullptr) {
    // Reusing the listed asset lets callers share one loaded template: a second request for "menu"
    // finds "menu.layout" here and loads nothing.
    if (std::shared_ptr<CQXAssetViewTemplate> existing =
            QxAssetCast<CQXAssetViewTemplate>(manager->GetAsset(assetName)))
      return existing;
  }
  std::shared_ptr<CQXAssetViewTemplate> asset = CreateTemplateAsset(assetName);
  asset->SetName(assetName);
  // The order matters: an asset is added after it has loaded, so a failed load never reaches the
  // manager. Without a manager even a loaded asset ends in the error below, since it could not be
  // shared.
  if (asset->Load() && manager != nullptr && manager->AddAsset(asset)) return asset;
  QX_LOG(kViewTemplateTag, CQXLogSeverity::Error,
         "Failed to load and add AE view template asset [%s] to asset management.", assetName.GetCString());
  return nullptr;
}

std::shared_ptr<CQXAssetViewTemplate> CQXViewTemplate::CreateTemplateAsset(const CQXString& assetName) {
  auto asset = std::make_shared<CQXAssetViewTemplate>(assetName, kResolvePath);
  asset->SetName(assetName);
  return asset;
}

std::shared_ptr<CQXAssetViewTemplate> CQXViewTemplate::CreateTemplateAssetFromPath(const CQXString& path) {
  auto asset = std::make_shared<CQXAssetViewTemplate>(path, kKeepPath);
  const std::string& text = path.GetStdString();
  const size_t slash = text.rfind('/');
  // "ui/menu.layout" is named "menu.layout"; a path without a slash is its own name. Just the
  // forward slash separates components.
  asset->SetName(slash == std::string::npos ? path : CQXString(text.substr(slash + 1)));
  return asset;
}

void CQXViewTemplate::GetViewTemplateSize(const CQXString& name, float& width, float& height) {
  // Zeroed first, so that every early return already answers (0, 0). The query is not free of side
  // effects: GetViewTemplate may load the asset and add it to the manager.
  width = 0.0f;
  height = 0.0f;
  const std::shared_ptr<CQXAssetViewTemplate> asset = GetViewTemplate(name);
  const std::shared_ptr<IQXViewTemplate> description = asset != nullptr ? asset->GetTemplate() : nullptr;
  // A template that no longer loads answers no size rather than a crash.
  const auto* viewTemplate = dynamic_cast<const CQXViewTemplate*>(description.get());
  if (viewTemplate == nullptr) {
    // Warns for a missing asset alone; an asset that has no usable template gives (0, 0) silently.
    if (asset == nullptr)
      QX_LOG(kViewTemplateTag, CQXLogSeverity::Warning, "Could not get template [%s]. Returning invalid size.",
             name.GetCString());
    return;
  }
  viewTemplate->GetSize(width, height);
}

// ---- CQXEmptyViewTemplate ----

CQXEmptyViewTemplate::CQXEmptyViewTemplate() = default;
CQXEmptyViewTemplate::~CQXEmptyViewTemplate() = default;

std::shared_ptr<CQXAssetViewTemplate> CQXEmptyViewTemplate::CreateAsset() {
  return std::make_shared<CQXAssetEmptyViewTemplate>(std::make_shared<CQXEmptyViewTemplate>());
}

bool CQXEmptyViewTemplate::GetProperty(const CQXString& /*name*/, CQXString* /*value*/) const { return false; }

const CQXPropertyMap& CQXEmptyViewTemplate::GetProperties() const {
  // Returned by reference, so the map has to outlive the call; all empty templates share this one.
  // The class name and the child list below are static for the same reason.
  static const CQXPropertyMap empty;
  return empty;
}

// The source is dropped, which is why GetTimelineSource stays null and the CreateTimeline
// overloads have nothing to build from. Callers must expect null from all of them.
void CQXEmptyViewTemplate::SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>& /*source*/) {}

std::shared_ptr<CQXAssetTimelineSource> CQXEmptyViewTemplate::GetTimelineSource() const { return nullptr; }

CQXTimeline* CQXEmptyViewTemplate::CreateTimeline(CQXSceneView* /*view*/) const { return nullptr; }

CQXTimeline* CQXEmptyViewTemplate::CreateTimeline(CQXSceneView* /*view*/, const CQXString& /*markerName*/) const {
  return nullptr;
}

CQXTimeline* CQXEmptyViewTemplate::CreateTimeline(CQXSceneView* /*view*/, int32_t /*viewStateCode*/) const {
  return nullptr;
}

CQXTimeline* CQXEmptyViewTemplate::CreateTimeline(CQXSceneView* /*view*/, uint32_t /*start*/,
                                                  uint32_t /*duration*/) const {
  return nullptr;
}

void CQXEmptyViewTemplate::GetSize(float& width, float& height) const {
  width = 0.0f;
  height = 0.0f;
}

CQXString CQXEmptyViewTemplate::GetName() const { return CQXString(); }

// An empty class name makes CreateView fall back to CQXSceneView, so an empty template still
// produces a view.
const CQXString& CQXEmptyViewTemplate::GetClassName() const {
  static const CQXString empty;
  return empty;
}

bool CQXEmptyViewTemplate::GetBackgroundColor(CQXColor* /*color*/) const { return false; }

const std::list<CQXString>& CQXEmptyViewTemplate::GetChildTemplates() const {
  static const std::list<CQXString> empty;
  return empty;
}

// Counts the object itself, which has no contents to add.
uint32_t CQXEmptyViewTemplate::GetSizeInBytes() const { return static_cast<uint32_t>(sizeof(*this)); }

CQXViewTemplate::SourceList CQXEmptyViewTemplate::GetSources() const { return {}; }

bool CQXEmptyViewTemplate::BuildSubTree(CQXSceneView* /*root*/, const CQXString& /*path*/,
                                        int32_t /*buildMode*/) const {
  // Having nothing to build counts as success, not as a failed build.
  return true;
}

// ---- CQXPropertySource ----

CQXPropertySource::CQXPropertySource(CQXPropertyMap properties) : m_properties(std::move(properties)) {}
CQXPropertySource::~CQXPropertySource() = default;

bool CQXPropertySource::GetProperty(const CQXString& name, CQXString* value) const {
  // Uses the helper templates use as well, so a miss leaves value untouched here too.
  return QxGetTemplateProperty(m_properties, name, value);
}

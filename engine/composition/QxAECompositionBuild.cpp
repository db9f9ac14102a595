// Building scene views from compositions: the root view of a scene (BuildRootComposition) and the
// content of one view, root or nested (the template's BuildSubTree).

#include <algorithm>
#include <cfloat>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "composition/QxAELayerUtilities.h"
#include "composition/QxAEViewTemplate.h"
#include "composition/QxAEViewTemplatePriv.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "profiler/QxProfiler.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "view/QxSceneView.h"
#include "view/QxViewTemplate.h"
#include "view/list/QxListView.h"

namespace {

constexpr const char* kSceneTag = "CQXAESceneFilter";
constexpr const char* kAECompositionBuildTag = "QxAEFilterUtilities";
// Nested compositions deeper than this stop the build: far beyond any designed screen, well short
// of the stack.
constexpr int32_t kMaxNestingDepth = 32;

// The templates whose BuildSubTree runs on this thread, outermost first: a composition met again
// inside itself would recurse without end.
thread_local std::vector<const CQXAEViewTemplatePriv*> t_building;

// Null for a null node, and for one whose kind flags lack part of the KindSceneView mask; the cast
// is tried only once the whole mask matches.
CQXSceneView* AsView(CQXSceneNode* node) {
  if (node == nullptr || (node->GetKindFlags() & CQXSceneNode::KindSceneView) != CQXSceneNode::KindSceneView)
    return nullptr;
  return QxRuntimeCast<CQXSceneView>(node);
}

// A list view's items come from the compositions its placeholder layers name: each such
// composition is registered once, under its name, with the layer's properties but "placeholder".
void RegisterListItemTemplates(CQXListView* list, const aefilter::AEComposition& comp,
                               const CQXAEFilterUtilities::SourceList& sources) {
  for (const aefilter::AELayer& layer : comp.layer()) {
    const CQXAEFilterUtilities::SourceRecord* record = CQXAEFilterUtilities::FindSource(layer, sources);
    if (record == nullptr) continue;
    CQXString name;
    // A source that is no view template, or whose template is not a CQXViewTemplate, leaves name
    // as constructed, and the layer is still registered under that.
    if (auto asset = QxAssetCast<CQXAssetViewTemplate>(record->asset)) {
      if (const auto* item = dynamic_cast<const CQXViewTemplate*>(asset->GetTemplate().get())) name = item->GetName();
    }
    // The first placeholder layer for a composition wins: a later one naming the same composition
    // is skipped, and its properties are not merged in.
    if (list->FindItemTemplateProperties(name) != nullptr) continue;
    if (!CQXAEFilterUtilities::IsPlaceholderLayer(layer)) continue;
    CQXPropertyMap properties;
    for (const aefilter::AEKeyPair& pair : layer.properties()) {
      const CQXString key(pair.key());
      // The key is compared in lower case but stored as written, so "Placeholder" is left out too.
      // For a key that occurs twice the last value stays.
      if (key.ToLower() == CQXString("placeholder")) continue;
      properties[key] = CQXString(pair.value());
    }
    list->SetItemTemplateProperties(name, std::make_unique<CQXPropertySource>(std::move(properties)));
  }
}

// Parenting: every record whose parent chain reaches a record without a parent is attached, in list
// order (to its parent, drawn under root; or to root). The others are dropped with their nodes: a
// parent id no node has, a parent dropped itself, a layer its own parent or part of a cycle.
//
// Children are given to their parents deepest first, while those parents hang in no tree yet:
// adding a child walks up from its parent (to refuse cycles, to tell the nearest view, to place the
// transform), and down a long chain attached from the top that walk made the build quadratic.
void AttachNodes(CQXAEFilterUtilities::NodeList& nodes, CQXSceneView* root) {
  using Record = CQXAEFilterUtilities::NodeRecord;
  // Holds pointers into nodes, so it must not be used once the last loop starts erasing.
  std::vector<Record*> records;
  records.reserve(nodes.size());
  std::unordered_map<int32_t, size_t> firstById;
  for (Record& record : nodes) {
    // When two nodes share an id, the first in list order becomes the parent of the layers that
    // name it; try_emplace leaves the earlier entry alone.
    firstById.try_emplace(record.nodePtr->GetUniqueNumber(), records.size());
    records.push_back(&record);
  }
  constexpr size_t kNoParent = SIZE_MAX;
  std::vector<size_t> parent(records.size(), kNoParent);
  enum : uint8_t { Unknown, Visiting, Alive, Dropped };
  std::vector<uint8_t> state(records.size(), Unknown);
  // The number of ancestors of each record that stays.
  std::vector<size_t> depth(records.size(), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    if (!records[i]->hasParent) {
      state[i] = Alive;
      continue;
    }
    const auto found = firstById.find(records[i]->parentId);
    if (found == firstById.end())
      state[i] = Dropped;
    else
      parent[i] = found->second;
  }
  std::vector<size_t> chain;
  for (size_t i = 0; i < records.size(); ++i) {
    chain.clear();
    size_t at = i;
    // Only a record with a parent index is still Unknown here, since roots are Alive and orphans
    // Dropped, so parent[at] is a valid index. Each step marks its record, which ends the walk
    // even on a cycle: it then stops at a record that is Visiting.
    while (state[at] == Unknown) {
      state[at] = Visiting;
      chain.push_back(at);
      at = parent[at];
    }
    // A chain that runs into itself is a cycle: dropped like an orphan.
    const uint8_t outcome = state[at] == Alive ? Alive : Dropped;
    // Depth counts up from the record where the walk stopped. With C under B under the root layer
    // A, a walk from C collects C, B and stops at A with depth 0; going backwards B gets 1 and C
    // gets 2. Later walks stop at these settled records, so each record is walked through once.
    size_t below = depth[at];
    for (auto member = chain.rbegin(); member != chain.rend(); ++member) {
      state[*member] = outcome;
      depth[*member] = ++below;
    }
  }

  std::vector<size_t> parented;
  for (size_t i = 0; i < records.size(); ++i) {
    if (state[i] == Alive && parent[i] != kNoParent) parented.push_back(i);
  }
  // Siblings keep their list order.
  std::stable_sort(parented.begin(), parented.end(), [&depth](size_t a, size_t b) { return depth[a] > depth[b]; });
  // In the example above C goes to B, then B to A, and A joins root only in the loop below. The
  // owning pointer is moved away here, so later steps reach the node through nodePtr.
  for (const size_t index : parented) records[parent[index]]->nodePtr->AddChild(std::move(records[index]->node));

  // Counts positions in the list as it was before erasing, so it advances after an erase as well,
  // while the iterator does not. Otherwise state and parent would be read for the wrong record.
  size_t index = 0;
  for (auto it = nodes.begin(); it != nodes.end(); ++index) {
    if (state[index] == Dropped) {
      it = nodes.erase(it);
      continue;
    }
    if (parent[index] == kNoParent) {
      root->AddChild(std::move(it->node));
    } else {
      CQXSceneNode::DrawLastIn(it->nodePtr, root);
    }
    ++it;
  }
}

// The camera is handed to the caller without joining a tree. A width or height that is zero,
// negative or tiny is replaced by 1 on its own, so 1920 by 0 gives a field of view for 1920 by 1.
std::unique_ptr<CQXPerspectiveCameraSceneNode> MakeReferenceCamera(CQXSceneManager* manager,
                                                                   const aefilter::AEComposition& comp) {
  auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>(CQXString(comp.name()) + "_GeneratedCamera");
  camera->SetSceneManager(manager);
  const float width = comp.width() > FLT_EPSILON ? comp.width() : 1.0f;
  const float height = comp.height() > FLT_EPSILON ? comp.height() : 1.0f;
  camera->SetFieldOfViewForSize(comp.defaultcameradistance(), width, height);
  return camera;
}

// LoadScene builds through the composition build.
class CQXAERootViewBuilder final : public IQXRootViewBuilder {
 public:
  std::unique_ptr<CQXSceneNode> BuildRootView(CQXSceneManager* manager, const CQXString& templateName, int32_t mode,
                                              bool emptyParent) override {
    return CQXAEViewTemplate::BuildRootComposition(
        manager, templateName, static_cast<CQXSceneManager::MissingClassHandlingMode>(mode), emptyParent);
  }
  CQXString GetTemplateName(CQXSceneNode* node) const override {
    const CQXSceneView* view = AsView(node);
    // The conditional yields a temporary shared_ptr, not a reference into the view; binding it to
    // a const reference keeps it alive to the end of the method.
    const std::shared_ptr<CQXAssetViewTemplate>& asset = view != nullptr ? view->GetTemplate() : nullptr;
    const std::shared_ptr<IQXViewTemplate> description = asset != nullptr ? asset->GetTemplate() : nullptr;
    const auto* viewTemplate = dynamic_cast<const CQXViewTemplate*>(description.get());
    return viewTemplate != nullptr ? viewTemplate->GetName() : CQXString("No View Template");
  }
};

// Keeps no state. Its address is what installing hands over and what uninstalling compares with.
CQXAERootViewBuilder g_rootViewBuilder;

}  // namespace

// Fills root with the layers of this composition, then builds the nested views, whose templates
// come back here through BuildTree. False means that nothing was added: root is null, this
// template is already being built on this thread, or 32 builds are under way.
bool CQXAEViewTemplatePriv::BuildSubTree(CQXSceneView* root, const CQXString& path,
                                         CQXSceneManager::MissingClassHandlingMode mode) const {
  QX_PROFILER_BLOCK("Building View From Template");
  if (root == nullptr) return false;
  const aefilter::AEComposition& comp = GetComposition();
  // If A holds B and B holds A, the list is [A, B] when A is met again, and that call is refused.
  // A composition used twice side by side is fine, because its first build has left the list by
  // then.
  if (std::find(t_building.begin(), t_building.end(), this) != t_building.end() ||
      t_building.size() >= static_cast<size_t>(kMaxNestingDepth)) {
    QX_LOG(kAECompositionBuildTag, CQXLogSeverity::Error,
           "Composition [%s] contains itself; its nested view is left empty.", comp.name().c_str());
    return false;
  }
  t_building.push_back(this);
  // Takes the entry off on every way out, exceptions included. It stands after the refusals above,
  // so a refused call does not remove an entry of the builds around it.
  struct Leave {
    ~Leave() { t_building.pop_back(); }
  } leave;

  CQXSceneManager* manager = root->GetSceneManager();
  CQXAEFilterUtilities::SourceList sources;
  CQXAEFilterUtilities::LoadSources(GetLayout(), sources, path);
  CQXAEFilterUtilities::NodeList nodes;
  CQXAEFilterUtilities::CreateLayerNodes(manager, comp, sources, nodes, mode);
  if (auto* list = QxRuntimeCast<CQXListView>(root)) RegisterListItemTemplates(list, comp, sources);
  // Has to come before the steps below: the camera search reads root's children, and the later
  // loops must not meet records whose nodes were dropped.
  AttachNodes(nodes, root);

  // The first perspective camera among root's direct children serves as reference; one parented to
  // another layer is not found.
  CQXPerspectiveCameraSceneNode* reference = nullptr;
  for (size_t i = 0; i < root->GetChildCount() && reference == nullptr; ++i)
    reference = QxRuntimeCast<CQXPerspectiveCameraSceneNode>(root->GetChild(static_cast<int32_t>(i)));
  // Declared outside the branch so that the generated camera lives as long as reference is used.
  // It never joins the tree and is destroyed on return.
  std::unique_ptr<CQXPerspectiveCameraSceneNode> generated;
  if (reference == nullptr) {
    generated = MakeReferenceCamera(manager, comp);
    reference = generated.get();
  }
  CQXAEFilterUtilities::SetUpAdjustmentLayers(nodes, reference);
  root->CollectAnchors();

  // Nested views are built last, when their nodes already hang in the tree. One that is refused
  // does not change the result of this call.
  for (const CQXAEFilterUtilities::NodeRecord& record : nodes) {
    if (record.childTemplate == nullptr || record.childTemplate->GetTemplate() == nullptr) continue;
    if (CQXSceneView* view = AsView(record.nodePtr)) view->BuildTree(manager, record.childTemplate, mode);
  }
  return true;
}

// Null when the template cannot be loaded or registered, which includes having no asset manager,
// or when the view class cannot be created and mode is not SubstituteSceneView. A missing render
// target is no failure: the root is returned without one.
std::unique_ptr<CQXSceneView> CQXAEViewTemplate::BuildRootComposition(CQXSceneManager* manager,
                                                                      const CQXString& assetName,
                                                                      CQXSceneManager::MissingClassHandlingMode mode,
                                                                      bool emptyParent) {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetManager* assets = services != nullptr ? services->GetAssetManager() : nullptr;
  std::shared_ptr<CQXAssetViewTemplate> asset =
      assets != nullptr ? QxAssetCast<CQXAssetViewTemplate>(assets->GetAsset(assetName)) : nullptr;
  if (asset == nullptr) {
    asset = CreateTemplateAsset(assetName);
    asset->SetName(assetName);
    // Load comes first, so a template that fails to load is not added to the asset manager.
    if (!asset->Load() || assets == nullptr || !assets->AddAsset(asset)) {
      QX_LOG(kSceneTag, CQXLogSeverity::Error,
             "Failed to load and add AE view template asset [%s] to asset management.", assetName.GetCString());
      return nullptr;
    }
  }

  // This shared pointer keeps the template alive for the raw viewTemplate pointer, which is used
  // almost to the end of the method.
  const std::shared_ptr<IQXViewTemplate> description = asset->GetTemplate();
  const auto* viewTemplate = dynamic_cast<const CQXViewTemplate*>(description.get());
  const CQXString className = viewTemplate != nullptr && !viewTemplate->GetClassName().IsEmpty()
                                  ? viewTemplate->GetClassName()
                                  : CQXString("CQXSceneView");
  std::unique_ptr<CQXSceneView> view = QxCreateByName<CQXSceneView>(className);
  if (view == nullptr) {
    if (mode != CQXSceneManager::SubstituteSceneView) return nullptr;
    QX_LOG(
        kSceneTag, CQXLogSeverity::Warning,
        "Could not create root composition using class: %s specified in template: %s. Defaulting to use " "CQXSceneView instead.",
        className.GetCString(), viewTemplate != nullptr ? viewTemplate->GetName().GetCString() : "");
    view = std::make_unique<CQXSceneView>();
  }

  // From here on the work is done on root, either the extra parent or the built view itself; in
  // the second case view is empty after the move.
  std::unique_ptr<CQXSceneView> root;
  if (emptyParent) {
    root = std::make_unique<CQXSceneView>();
    root->SetName(CQXString("Import Comp Empty Parent"));
    CQXSceneView::BuildTreeInEmptyView(view, *root, manager, asset, mode);
  } else {
    view->BuildTree(manager, asset, mode);
    root = std::move(view);
  }

  // Unlike the search in BuildSubTree this accepts whatever IsCameraKind reports, and the camera
  // added below stays in the tree.
  bool hasCamera = false;
  for (size_t i = 0; i < root->GetChildCount() && !hasCamera; ++i)
    hasCamera = root->GetChild(static_cast<int32_t>(i))->IsCameraKind();
  if (!hasCamera) {
    auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>(root->GetName() + "_GeneratedCamera");
    camera->SetSceneManager(manager);
    const glm::vec3& size = root->GetSize();
    camera->SetFieldOfViewForSize(viewTemplate != nullptr ? viewTemplate->GetDefaultCameraDistance() : 10000.0f, size.x,
                                  size.y);
    camera->Init();
    // The camera goes in at child index 0 and first in the draw order. AddChild takes ownership,
    // so the returned pointer is the one to use afterwards.
    CQXSceneNode* added = root->AddChild(std::move(camera), 0);
    CQXSceneNode::DrawFirstIn(added, root.get());
  }

  const CQXViewport surface = CQXSceneNodeUtility::GetSurfaceViewport();
  // Only the surface's size is taken; the target starts at 0, 0 whatever the surface's own offset.
  std::shared_ptr<CQXRenderTarget> target =
      CQXScreenRenderTarget::Create(CQXViewport(0, 0, surface.width, surface.height));
  if (target != nullptr) {
    if (const std::shared_ptr<CQXAssetFramebuffer>& framebuffer = target->GetFramebuffer()) {
      // The sequence number tells apart roots made from one template: asset "menu" with number 7
      // gives "FrameBufferAsset[menu-7]".
      framebuffer->SetName(CQXString("FrameBufferAsset[") + assetName + "-" +
                           CQXString(std::to_string(root->GetSequenceNumber())) + "]");
    }
    CQXColor background;
    // Without a background colour in the template the target keeps the clear colour it was created
    // with.
    if (viewTemplate != nullptr && viewTemplate->GetBackgroundColor(&background)) target->SetClearColor(background);
    root->SetRenderTarget(target);
  }
  return root;
}

// Replaces whatever builder is set at the time.
void CQXAEViewTemplate::InstallRootViewBuilder() { CQXSceneManager::SetRootViewBuilder(&g_rootViewBuilder); }

// Clears the builder only while it is still this one, so another set in the meantime stays in
// place.
void CQXAEViewTemplate::UninstallRootViewBuilder() {
  if (CQXSceneManager::GetRootViewBuilder() == &g_rootViewBuilder) CQXSceneManager::SetRootViewBuilder(nullptr);
}

/*
 * Hands out item views and takes them back, either building each one anew and deleting it later,
 * or keeping returned ones for reuse. A request to the pooled recycler is turned into a key; a
 * free view under that key goes out as it is, and otherwise the base class builds one, which is
 * recorded as in use. On release the record made at that time, not a newly computed key, decides
 * the pool. Ownership travels with the unique_ptr: while a view is out, the pool merely remembers
 * its address.
 */
#include "view/list/QxViewRecycler.h"

#include <map>
#include <utility>

#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/object/QxObjectFactory.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "signal/event/QxDeferredDeletion.h"
#include "view/QxSceneView.h"
#include "view/QxSceneViewPriv.h"

using QxSceneViewDetail::AsView;

namespace {

constexpr const char* kCreateDeleteTag = "CQXCreateDeleteViewRecycler";
constexpr const char* kPooledTag = "CQXPooledViewRecycler";

// Every view of node's subtree, children before their parent.
void ResetSubtree(CQXSceneNode& node) {
  // Child nodes that are not views are not reset themselves, but the walk still goes through them
  // to views further down.
  for (size_t i = 0; i < node.GetChildCount(); ++i) ResetSubtree(*node.GetChild(static_cast<int32_t>(i)));
  if (CQXSceneView* view = AsView(&node)) view->Reset();
}

}  // namespace

// ---- Create and delete ----

std::unique_ptr<CQXSceneView> CQXCreateDeleteViewRecycler::AcquireView(
    const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate, CQXSceneManager* manager,
    const CQXRuntimeTypeInfo* typeInfo) {
  std::unique_ptr<CQXSceneView> view;
  if (typeInfo != nullptr) {
    // The registry explains on standard error why the class cannot be made.
    view = QxCreateFromRecord<CQXSceneView>(*typeInfo);
    if (view == nullptr)
      QX_LOG(
          kCreateDeleteTag, CQXLogSeverity::Error,
          "Failed to create CQXSceneView instance from CQXRuntimeTypeInfo object with name '%s'. Defaulting to " "CQXSceneView.",
          typeInfo->GetName().GetCString());
  }
  const std::shared_ptr<IQXViewTemplate> description = viewTemplate != nullptr ? viewTemplate->GetTemplate() : nullptr;
  if (view == nullptr && description != nullptr) {
    const CQXString& className = description->GetClassName();
    // A template without a class name is no error: nothing is logged and the plain scene view is
    // used.
    if (!className.IsEmpty()) {
      // The registry first, then the application's object factory.
      view = QxCreateObjectByName<CQXSceneView>(className);
      if (view == nullptr)
        QX_LOG(kCreateDeleteTag, CQXLogSeverity::Error,
               "Failed to create CQXSceneView instance from template class name '%s'. Defaulting to CQXSceneView.",
               className.GetCString());
    }
  }
  if (view == nullptr) view = std::make_unique<CQXSceneView>();

  const char* name = viewTemplate != nullptr ? viewTemplate->GetName().GetCString() : "null";
  // The tree has to exist before Init runs, since an Init may work on the children, as
  // CQXStackView's does when it hides them. On failure the local unique_ptr deletes the view at
  // once, without the deferral that ReleaseView uses.
  if (!view->BuildTree(manager, viewTemplate, 0)) {
    QX_LOG(kCreateDeleteTag, CQXLogSeverity::Error, "Failed to create scene view from template with name '%s'.", name);
    return nullptr;
  }
  if (!view->Init()) {
    QX_LOG(kCreateDeleteTag, CQXLogSeverity::Error,
           "Failed to initialize scene view (built from template with name '%s').", name);
    return nullptr;
  }
  return view;
}

void CQXCreateDeleteViewRecycler::ReleaseView(std::unique_ptr<CQXSceneView> view) { QxDeleteLater(std::move(view)); }

// ---- Pools ----

struct CQXPooledViewRecycler::Priv {
  // Per key, the pool's views by address with their in-use flag. The recycler owns the views that
  // are not in use.
  std::map<CQXString, std::map<CQXSceneView*, bool>> pools;
  // The key of the pool each view was acquired from. A view goes back there even when its class or
  // template no longer make that key (a class that fell back to the plain scene view).
  std::map<const CQXSceneView*, CQXString> origins;
};

CQXPooledViewRecycler::CQXPooledViewRecycler() : m_priv(std::make_unique<Priv>()) {}

CQXPooledViewRecycler::~CQXPooledViewRecycler() {
  // Entries in use are skipped because their holders own those views; deleting them here too would
  // free them twice.
  for (auto& [key, pool] : m_priv->pools) {
    for (auto& [view, inUse] : pool) {
      if (!inUse) QxDeleteLater(std::unique_ptr<CQXSceneView>(view));
    }
  }
}

CQXString CQXPooledViewRecycler::MakePoolKey(const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate,
                                             const CQXRuntimeTypeInfo* typeInfo) {
  const std::shared_ptr<IQXViewTemplate> description = viewTemplate != nullptr ? viewTemplate->GetTemplate() : nullptr;
  CQXString className;
  if (typeInfo != nullptr) {
    // The key names the class asked for, which need not be the class AcquireView ends up with
    // after a fallback.
    className = typeInfo->GetName();
  } else if (description != nullptr) {
    className = description->GetClassName();
  }
  if (className.IsEmpty()) className = CQXSceneView::GetClassTypeInfo().GetName();
  // A type record named CQXStackView and a template named Row give CQXStackViewRow; with neither
  // record nor template the key is CQXSceneView.
  return description != nullptr ? className + description->GetName() : className;
}

std::unique_ptr<CQXSceneView> CQXPooledViewRecycler::AcquireView(
    const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate, CQXSceneManager* manager,
    const CQXRuntimeTypeInfo* typeInfo) {
  const CQXString key = MakePoolKey(viewTemplate, typeInfo);
  // Creates an empty pool for a key seen for the first time. Later insertions into the map leave
  // this reference valid.
  std::map<CQXSceneView*, bool>& pool = m_priv->pools[key];
  for (auto& [view, inUse] : pool) {
    if (inUse) continue;
    inUse = true;
    return std::unique_ptr<CQXSceneView>(view);
  }
  std::unique_ptr<CQXSceneView> view = CQXCreateDeleteViewRecycler::AcquireView(viewTemplate, manager, typeInfo);
  if (view != nullptr) {
    // Both maps are filled only after a successful build, so a failed request leaves no entry for
    // a view.
    pool[view.get()] = true;
    m_priv->origins[view.get()] = key;
  }
  return view;
}

void CQXPooledViewRecycler::ReleaseView(std::unique_ptr<CQXSceneView> view) {
  if (view == nullptr) return;
  const auto origin = m_priv->origins.find(view.get());
  if (origin == m_priv->origins.end()) {
    QX_LOG(kPooledTag, CQXLogSeverity::Warning, "View with key:%s, is not in the pool and will be deleted.",
           MakePoolKey(view->GetTemplate(), view->GetRuntimeTypeInfo()).GetCString());
    CQXCreateDeleteViewRecycler::ReleaseView(std::move(view));
    return;
  }
  ResetSubtree(*view);
  // Gives up the unique_ptr's ownership before the entry is marked free; from then on the pool is
  // the one to delete the view.
  CQXSceneView* pooled = view.release();
  m_priv->pools[origin->second][pooled] = false;
  if (CQXSceneNode* parent = pooled->GetParent()) {
    QX_LOG(kPooledTag, CQXLogSeverity::Error,
          "A scene node is being released to the poool but is owned by a parent scene node. While the engine will "
          "remove the child from the parent, it is recommended to call CQXSceneNode::RemoveChild first instead of "
          "releasing parented objects.");
    // The pool owns the view now: the parent's share is dropped, not the view.
    static_cast<void>(parent->RemoveChild(pooled).release());
  }
}

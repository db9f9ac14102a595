/*
 * Turns item indices into scene nodes for a streamed list. In the view adapter the item's template
 * drives the work: it gives the size, the placeholder's properties and the view that the recycler
 * hands out and PopulateItem fills. On the way back OnItemReleased sees the view before the
 * recycler takes it. The delegating adapters answer with zero, null or nothing when they have no
 * delegate. The delegating view adapter forwards only the item-specific questions, so sizing,
 * building and releasing stay those of CQXViewAdapter.
 */
#include "view/list/QxNodeAdapter.h"

#include <utility>

#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/diagnostics/QxLog.h"
#include "signal/event/QxDeferredDeletion.h"
#include "view/QxSceneView.h"
#include "view/QxSceneViewPriv.h"
#include "view/list/QxViewRecycler.h"

QX_RTTI_REGISTER(CQXNodeAdapter);
QX_RTTI_REGISTER(CQXViewAdapter);
QX_RTTI_REGISTER(CQXDelegatingNodeAdapter);
QX_RTTI_REGISTER(CQXDelegatingViewAdapter);

using QxSceneViewDetail::AsView;

namespace {
// The depth of every view built from a template.
constexpr float kViewDepth = 0.1f;
}  // namespace

// ---- Node adapter ----

CQXNodeAdapter::CQXNodeAdapter() = default;
CQXNodeAdapter::~CQXNodeAdapter() = default;

void CQXNodeAdapter::ConfigureItem(uint32_t index, CQXSceneNode& node) { node.SetSize(GetItemSize(index)); }

// ---- View adapter ----

CQXViewAdapter::CQXViewAdapter(std::shared_ptr<IQXViewRecycler> recycler)
    : m_recycler(recycler != nullptr ? std::move(recycler) : std::make_shared<CQXCreateDeleteViewRecycler>()) {}

CQXViewAdapter::~CQXViewAdapter() = default;

glm::vec3 CQXViewAdapter::GetItemSize(uint32_t index) {
  const std::shared_ptr<CQXAssetViewTemplate> asset = GetItemTemplate(index);
  // Either step can come up empty, the item's asset or the asset's template, and both count as
  // having no template.
  const std::shared_ptr<IQXViewTemplate> description = asset != nullptr ? asset->GetTemplate() : nullptr;
  if (description == nullptr) return glm::vec3(0.0f);
  return glm::vec3(description->GetWidth(), description->GetHeight(), kViewDepth);
}

void CQXViewAdapter::ConfigureItem(uint32_t index, CQXSceneNode& node) {
  // The base calls the virtual GetItemSize, so the node gets the template's size here, or zero
  // without a template.
  CQXNodeAdapter::ConfigureItem(index, node);
  const std::shared_ptr<CQXAssetViewTemplate> asset = GetItemTemplate(index);
  const std::shared_ptr<IQXViewTemplate> description = asset != nullptr ? asset->GetTemplate() : nullptr;
  if (description == nullptr) return;
  for (const auto& [name, value] : description->GetProperties()) node.SetProperty(name, value);
  const PropertySources& sources = GetItemPropertySources();
  const auto found = sources.find(description->GetName());
  if (found == sources.end() || found->second == nullptr) return;
  // Runs after the template's properties because the last write stays: if the template sets a
  // property to 1 and the source sets it to 2, the node ends with 2.
  for (const auto& [name, value] : found->second->GetProperties()) node.SetProperty(name, value);
}

std::unique_ptr<CQXSceneNode> CQXViewAdapter::BuildItem(uint32_t index, CQXSceneManager* manager) {
  const std::shared_ptr<CQXAssetViewTemplate> asset = GetItemTemplate(index);
  if (asset == nullptr) return nullptr;
  std::unique_ptr<CQXSceneView> view = m_recycler->AcquireView(asset, manager, GetItemTypeId(index));
  if (view != nullptr) PopulateItem(index, *view);
  return view;
}

void CQXViewAdapter::ReleaseItem(uint32_t index, std::unique_ptr<CQXSceneNode> node) {
  if (node == nullptr) return;
  CQXSceneView* view = AsView(node.get());
  if (view == nullptr) {
    QX_LOG("CQXViewAdapter", CQXLogSeverity::Warning,
           "Item %u handed back is no scene view and cannot go to a view recycler; it is deleted.", index);
    QxDeleteLater(std::move(node));
    return;
  }
  // Must run while the view is still owned here; after ReleaseView the recycler decides what
  // becomes of it.
  OnItemReleased(index, *view);
  // Ownership moves from the node pointer to a view pointer of the same object. Without the
  // release both would delete it.
  static_cast<void>(node.release());
  m_recycler->ReleaseView(std::unique_ptr<CQXSceneView>(view));
}

// ---- Delegating node adapter ----

uint32_t CQXDelegatingNodeAdapter::GetItemCount() { return m_delegate != nullptr ? m_delegate->GetItemCount() : 0; }

glm::vec3 CQXDelegatingNodeAdapter::GetItemSize(uint32_t index) {
  return m_delegate != nullptr ? m_delegate->GetItemSize(index) : glm::vec3(0.0f);
}

std::unique_ptr<CQXSceneNode> CQXDelegatingNodeAdapter::BuildItem(uint32_t index, CQXSceneManager* manager) {
  return m_delegate != nullptr ? m_delegate->BuildItem(index, manager) : nullptr;
}

// Without a delegate the node is still owned by the parameter and is deleted with it.
void CQXDelegatingNodeAdapter::ReleaseItem(uint32_t index, std::unique_ptr<CQXSceneNode> node) {
  if (m_delegate != nullptr) m_delegate->ReleaseItem(index, std::move(node));
}

// ---- Delegating view adapter ----

uint32_t CQXDelegatingViewAdapter::GetItemCount() { return m_delegate != nullptr ? m_delegate->GetItemCount() : 0; }

// A null answer carries through the base class: the item then has size zero and BuildItem returns
// null.
std::shared_ptr<CQXAssetViewTemplate> CQXDelegatingViewAdapter::GetItemTemplate(uint32_t index) {
  return m_delegate != nullptr ? m_delegate->GetItemTemplate(index) : nullptr;
}

const CQXRuntimeTypeInfo* CQXDelegatingViewAdapter::GetItemTypeId(uint32_t index) {
  return m_delegate != nullptr ? m_delegate->GetItemTypeId(index) : nullptr;
}

void CQXDelegatingViewAdapter::PopulateItem(uint32_t index, CQXSceneView& view) {
  if (m_delegate != nullptr) m_delegate->PopulateItem(index, view);
}

void CQXDelegatingViewAdapter::OnItemReleased(uint32_t index, CQXSceneView& view) {
  if (m_delegate != nullptr) m_delegate->OnItemReleased(index, view);
}

/*
 * Owns the component registry and sees to it that a root view stands in it under m_rootTag. The
 * constructor and Reset both build that root through CreateRootView, and the root operations look
 * it up by tag each time instead of keeping a pointer.
 */
#include "views/ShadowTree.h"

#include "views/ShadowRootView.h"

namespace qx::react {

// SKELETON: everything below is a placeholder.
ShadowTree::ShadowTree(IBridge* bridge, ShadowRootAttachmentPoint* attachmentPoint) : m_bridge(bridge) {
  CreateRootView(attachmentPoint);
}
ShadowTree::~ShadowTree() = default;

void ShadowTree::CreateRootView(ShadowRootAttachmentPoint* attachmentPoint) {
  auto root = std::make_unique<ShadowRootView>();
  root->Init(m_bridge, m_rootTag, "Root");
  // The plain pointer is taken before the move, because root is empty once the registry owns the
  // view.
  ShadowRootView* rootView = root.get();
  m_registry.Add(std::move(root));
  // A null attachment point leaves the root unattached; AttachRootView can link it later.
  if (attachmentPoint != nullptr) rootView->AttachToAttachmentPoint(attachmentPoint);
}

void ShadowTree::Reset(ShadowRootAttachmentPoint* attachmentPoint) {
  // Dropping the old registry also destroys the old root, whose destructor leaves its attachment
  // point before the new root attaches. m_rootTag has to be set before CreateRootView, which reads
  // it.
  m_registry = ShadowRegistry();
  m_rootTag = kRootTag;
  CreateRootView(attachmentPoint);
}

// The callers below use the result without a null test, relying on the root made by the
// constructor or Reset.
ShadowRootView* ShadowTree::GetRootView() { return dynamic_cast<ShadowRootView*>(m_registry.Get(m_rootTag)); }
void ShadowTree::AttachRootView(ShadowRootAttachmentPoint* attachmentPoint) {
  GetRootView()->AttachToAttachmentPoint(attachmentPoint);
}
void ShadowTree::DetachRootView() { GetRootView()->DetachFromAttachmentPoint(); }
void ShadowTree::CalculateLayout() { GetRootView()->CalculateLayout(); }

void ShadowTree::SetShadowClassNames(std::map<CQXString, CQXString>&& names) { m_shadowClassNames = std::move(names); }
// An unknown name returns the static empty string. A found name refers into the map, so that
// reference ends when SetShadowClassNames replaces the map.
const CQXString& ShadowTree::GetShadowClassName(const CQXString& reactClassName) const {
  static const CQXString empty;
  const auto found = m_shadowClassNames.find(reactClassName);
  return found == m_shadowClassNames.end() ? empty : found->second;
}

void ShadowTree::CreateView(uint64_t, const CQXString&, uint64_t, qx::dyn::Value) {}
void ShadowTree::UpdateView(uint64_t, const CQXString&, const qx::dyn::Value&) {}
void ShadowTree::SetChildren(uint64_t, const std::vector<uint64_t>&) {}
void ShadowTree::AddChildren(uint64_t, const std::vector<uint64_t>&, const std::vector<uint64_t>&) {}
void ShadowTree::MoveChildren(uint64_t, const std::vector<uint64_t>&, const std::vector<uint64_t>&) {}
void ShadowTree::RemoveShadowViewChildrenFromIndex(uint64_t, const std::vector<uint64_t>&) {}
void ShadowTree::Focus(uint64_t) {}
void ShadowTree::Blur(uint64_t) {}
ShadowView* ShadowTree::GetShadowViewForNode(const CQXEventTarget*) const { return nullptr; }
ShadowView* ShadowTree::FindShadowViewByNativeId(const CQXString&) const { return nullptr; }
void ShadowTree::AnimateLayoutChange(ShadowView*, const glm::vec3&, const glm::vec3&, std::function<void()> completion) {
  // An empty std::function throws when called, hence the test.
  if (completion) completion();
}
void ShadowTree::OnSurfaceResized(int, int) {}

}  // namespace qx::react

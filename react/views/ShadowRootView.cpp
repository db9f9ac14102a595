/*
 * Links a root view and its attachment point, each holding a plain pointer to the other. Attaching
 * starts at the root view, detaching may start on either side, and both classes clear their own
 * pointer before calling across, which ends the mutual calls after one round.
 */
#include "views/ShadowRootView.h"

#include "scene/node/QxSceneNode.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowRootView);

// SKELETON: everything below is a placeholder.
ShadowRootView::ShadowRootView() = default;
ShadowRootView::~ShadowRootView() { DetachFromAttachmentPoint(); }

// point must not be null. The old link is dropped first, so attaching again to the same point
// reports a detach and then an attach.
void ShadowRootView::AttachToAttachmentPoint(ShadowRootAttachmentPoint* point) {
  DetachFromAttachmentPoint();
  m_attachmentPoint = point;
  point->AttachRootView(this, GetCounterpart());
}

void ShadowRootView::DetachFromAttachmentPoint() {
  ShadowRootAttachmentPoint* point = m_attachmentPoint;
  m_attachmentPoint = nullptr;
  if (point != nullptr) point->DetachRootView();
}

void ShadowRootView::CalculateLayout() {}
bool ShadowRootView::AcceptsEvent(const Event& /*event*/) { return false; }
std::unique_ptr<CQXSceneNode> ShadowRootView::CreateCounterpart(CQXSceneManager* sceneManager) {
  return ShadowView::CreateCounterpart(sceneManager);
}
void ShadowRootView::OnLayoutApplied() {}
CQXTypedObject ShadowRootView::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

ShadowRootAttachmentPoint::~ShadowRootAttachmentPoint() { DetachRootView(); }

void ShadowRootAttachmentPoint::AttachRootView(ShadowRootView* root, CQXSceneNode* counterpart) {
  // A point holds one root view: a different one still attached is detached and reported before
  // the new one is stored.
  DetachRootView();
  m_rootView = root;
  OnRootViewAttached(root, counterpart);
}

void ShadowRootAttachmentPoint::DetachRootView() {
  ShadowRootView* root = m_rootView;
  if (root == nullptr) return;
  m_rootView = nullptr;
  root->DetachFromAttachmentPoint();
  OnRootViewDetached(root, root->GetCounterpart());
}

}  // namespace qx::react

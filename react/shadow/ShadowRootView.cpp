#include "shadow/ShadowRootView.h"

#include "foundation/diagnostics/QxLog.h"
#include "layout/QxLayoutConfig.h"
#include "scene/node/QxSceneNode.h"
#include "utility/ViewUtilities.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowRootView);

ShadowRootView::ShadowRootView() {
  // The root hangs under whoever shows it, never under another shadow view.
  SetParentageCheck([](const ShadowView* view) { return view->GetYogaNode()->GetParent() == nullptr; });
}

ShadowRootView::~ShadowRootView() { DetachFromAttachmentPoint(); }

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

void ShadowRootView::CalculateLayout() {
  YogaNode* yogaNode = GetYogaNode();
  if (!yogaNode->IsDirty()) return;
  CQXSceneNode* counterpart = GetCounterpart();
  if (counterpart == nullptr || counterpart->GetParent() == nullptr) {
    // The tree stays dirty, so the next update tries again.
    QX_LOG("ShadowRootView", CQXLogSeverity::Debug, "Skipping layout of unattached ShadowView %llu",
           static_cast<unsigned long long>(GetTag()));
    return;
  }
  const glm::vec3& size = counterpart->GetSize();
  yogaNode->CalculateLayout(glm::vec2(size.x, size.y));
}

bool ShadowRootView::AcceptsEvent(const Event& /*event*/) { return false; }

std::unique_ptr<CQXSceneNode> ShadowRootView::CreateCounterpart(CQXSceneManager* sceneManager) {
  std::unique_ptr<CQXSceneNode> counterpart = ShadowView::CreateCounterpart(sceneManager);
  if (counterpart == nullptr) return counterpart;
  ViewUtilities::SetFillLayoutConfig(*counterpart);
  // The root's place is the frame its host gives it: a descendant that reaches past the root's
  // top or left edge (a negative offset, a translation, a centred child taller than the screen)
  // is cut at the edge and moves nothing else.
  if (auto* config = dynamic_cast<CQXLayoutConfig*>(counterpart->GetLayoutConfig())) config->SetPlacedByFrame(true);
  return counterpart;
}

// The root's counterpart is placed and sized by whoever shows it.
void ShadowRootView::OnLayoutApplied() {}

CQXTypedObject ShadowRootView::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

ShadowRootAttachmentPoint::~ShadowRootAttachmentPoint() { DetachRootView(); }

void ShadowRootAttachmentPoint::AttachRootView(ShadowRootView* root, CQXSceneNode* counterpart) {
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

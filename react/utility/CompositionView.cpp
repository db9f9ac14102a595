/*
 * Keeps the toggle's two timelines in step with the child list: the scene view added last supplies
 * them, and any removal clears them.
 */
#include "utility/CompositionView.h"

QX_RTTI_REGISTER(qx::react::CompositionView);

namespace qx::react {

CompositionView::CompositionView() = default;

CompositionView::~CompositionView() = default;

void CompositionView::OnChildAdded(CQXSceneNode* child) {
  CQXSceneView::OnChildAdded(child);
  auto* view = dynamic_cast<CQXSceneView*>(child);
  // A child that is no scene view leaves the toggle's timelines as they were.
  if (view == nullptr) return;
  m_toggle.SetTimelines(view->GetInTimeline(), view->GetOutTimeline());
}

void CompositionView::OnChildRemoved(CQXSceneNode* child) {
  CQXSceneView::OnChildRemoved(child);
  m_toggle.SetTimelines(nullptr, nullptr);
}

}  // namespace qx::react

/*
 * Remembers which view inside the zone has focus and sends focus that enters the zone back to it.
 * Both focus hooks run the base handler and then refresh that memory from the focus engine.
 * GetFocusTarget reads it on the way in, and FindFocusWithin confines the search while focus is
 * inside.
 */
#include "view/focus/QxFocusZoneView.h"

#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "view/QxFocus.h"
#include "view/QxSceneViewPriv.h"

using QxSceneViewDetail::ViewOf;

QX_RTTI_REGISTER(CQXFocusZoneView);

CQXFocusZoneView::CQXFocusZoneView() = default;

CQXFocusZoneView::~CQXFocusZoneView() = default;

bool CQXFocusZoneView::HasDefaultFocus() const { return true; }

void CQXFocusZoneView::OnFocusGainedInternal() {
  CQXSceneView::OnFocusGainedInternal();
  RememberFocusedView();
}

void CQXFocusZoneView::OnDescendantFocusChangedInternal() {
  CQXSceneView::OnDescendantFocusChangedInternal();
  RememberFocusedView();
}

void CQXFocusZoneView::RememberFocusedView() {
  // A zone without a scene manager or focus engine ends up with no remembered view.
  const CQXSceneManager* manager = GetSceneManager();
  const CQXFocusEngine* engine = manager != nullptr ? manager->GetFocusEngine() : nullptr;
  CQXSceneNode* focused = engine != nullptr ? engine->GetFocusedView() : nullptr;
  if (focused != nullptr && IsAncestorOf(this, focused)) {
    m_rememberedFocus = focused->GetProxy();
  } else {
    m_rememberedFocus.reset();
  }
}

CQXSceneView* CQXFocusZoneView::GetFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                                               const CQXFocusCandidateFilter& filter) {
  if (CQXSceneView* remembered = ViewOf(m_rememberedFocus)) {
    // Asked with Forward and with no region or filter, so where focus came from does not affect
    // which view gets it back. If that view offers no target, the base class decides with the
    // caller's own arguments.
    if (CQXSceneView* target = remembered->GetFocusTarget(CQXFocus::Forward, RelaxedFocusRoot, CQXFocusRegion(),
                                                          CQXFocusCandidateFilter()))
      return target;
  }
  return CQXSceneView::GetFocusTarget(direction, options, region, filter);
}

CQXSceneView* CQXFocusZoneView::FindFocusWithin(CQXSceneView* origin, int32_t direction,
                                                const CQXFocusRegion& /*region*/,
                                                const CQXFocusCandidateFilter& /*filter*/) {
  // The zone's own rectangle: a view's world box also holds its content, which may reach beyond.
  CQXAABB own(glm::vec3(0.0f), GetSize());
  own.Transform(GetWorldMatrix());
  const CQXFocusRegion clip(CQXSceneNodeUtility::GetScreenBoundingBox(this, own));
  return CQXFocus::FindFocusTarget(this, CQXFocusRegion(origin), direction, clip, CQXFocusCandidateFilter());
}

#pragma once
// A part of the screen that directional navigation treats as one focus target: a search from
// outside takes the zone as a single candidate, and focus that enters it goes back to the view
// last focused inside it (else the zone's default focus, the zone itself when focusable, or the
// best view inside). While focus is inside, moves stay among the views whose boxes meet the
// zone's box until none is left in the direction.
//
// Threads: the main thread only.

#include <memory>

#include "view/QxSceneView.h"

class CQXFocusZoneView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXFocusZoneView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CQXFocusZoneView();
  ~CQXFocusZoneView() override;

  // Always: the zone is a focus container.
  bool HasDefaultFocus() const override;
  CQXSceneView* GetFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                               const CQXFocusCandidateFilter& filter) override;
  // The candidates inside the zone whose boxes meet the zone's box, searched from origin's box;
  // region and filter are not used.
  CQXSceneView* FindFocusWithin(CQXSceneView* origin, int32_t direction, const CQXFocusRegion& region,
                                const CQXFocusCandidateFilter& filter) override;

 protected:
  void OnFocusGainedInternal() override;
  void OnDescendantFocusChangedInternal() override;

 private:
  void RememberFocusedView();

  std::shared_ptr<CQXSceneNodeProxy> m_rememberedFocus;
};

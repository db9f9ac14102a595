// The seam through which scene views reach the focus engine's directional search.

#include "view/QxFocus.h"

#include <utility>

#include "view/QxSceneView.h"

namespace {

CQXFocus::TargetFinder& Finder() {
  static CQXFocus::TargetFinder finder;
  return finder;
}

}  // namespace

CQXFocusRegion::CQXFocusRegion(CQXSceneView* view) {
  if (view == nullptr) return;
  box = view->GetWorldBoundingBox();
  empty = false;
}

CQXSceneView* CQXFocus::FindFocusTarget(CQXSceneNode* root, const CQXFocusRegion& region, int32_t direction,
                                        const CQXFocusCandidateFilter& filter) {
  const TargetFinder& finder = Finder();
  return root != nullptr && finder ? finder(root, region, direction, filter) : nullptr;
}

void CQXFocus::SetTargetFinder(TargetFinder finder) { Finder() = std::move(finder); }

#pragma once
// What a scene view needs of directional focus search: the screen box a search starts from, an
// optional test on candidates, and the search itself. The search belongs to the focus engine of
// the view library, which installs it (CQXFocus::SetTargetFinder); until one is installed no
// search finds anything, and views fall back on their explicit focus links.
//
// Threads: the main thread only, like the views.

#include <cstdint>
#include <functional>

#include "render/QxAABB.h"

class CQXSceneNode;
class CQXSceneView;

// The screen-space box a directional search starts from; empty when it starts from nowhere.
struct CQXFocusRegion {
  CQXFocusRegion() = default;
  // The view's world bounding box.
  explicit CQXFocusRegion(CQXSceneView* view);

  CQXAABB box;
  bool empty = true;
};

// An optional test on candidate views; an empty filter accepts every view.
struct CQXFocusCandidateFilter {
  std::function<bool(const CQXSceneView*)> test;

  bool Accepts(const CQXSceneView* view) const { return !test || test(view); }
};

class CQXFocus {
 public:
  using TargetFinder = std::function<CQXSceneView*(CQXSceneNode* root, const CQXFocusRegion& region,
                                                   int32_t direction, const CQXFocusCandidateFilter& filter)>;

  // The best focusable view below root for direction from region, or null.
  static CQXSceneView* FindFocusTarget(CQXSceneNode* root, const CQXFocusRegion& region, int32_t direction,
                                       const CQXFocusCandidateFilter& filter);
  // Installs the search (empty: none).
  static void SetTargetFinder(TargetFinder finder);
};

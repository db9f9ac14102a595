#pragma once
// Directional focus search: which view receives focus next for a remote-control direction, a Tab
// or a swipe. The candidates are the views under a root that may take focus, each with its box in
// screen space (x right, y down); a spatial search picks the best of them in one of the four
// screen directions, a sequential search walks them in reading order, and the focus-target search
// skips containers that hold nothing focusable. Every geometric comparison uses one tolerance,
// the screen's horizontal DPI divided by 8 (15 pixels at 120 DPI), on both axes.
//
// The functions keep no state. Threads: the main thread only, like the views.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/string/QxString.h"
#include "gpu/QxAABB.h"

class CQXKeyEvent;
class CQXSceneNode;
class CQXSceneView;
namespace CQXSceneNodeUtility {
struct RenderInfo;
}  // namespace CQXSceneNodeUtility

// The screen box of a view: the origin and the clip box of a search. The all-zero box is the
// empty region: no origin, no clipping.
class CQXFocusRegion : public CQXAABB {
 public:
  CQXFocusRegion() = default;
  explicit CQXFocusRegion(const CQXAABB& box) : CQXAABB(box) {}
  // The view's world box projected through the camera that draws it; empty for null.
  explicit CQXFocusRegion(const CQXSceneView* view);
  // The same through the camera context of the view's parent, when it was computed for it.
  CQXFocusRegion(const CQXSceneView* view, const CQXSceneNodeUtility::RenderInfo* cameraContext);

  // Both width and height are greater than the single-precision epsilon.
  bool HasExtent() const;
};

struct CQXFocusCandidate {
  CQXSceneView* view = nullptr;  // not owned
  CQXFocusRegion region;
};

using CQXFocusCandidateList = std::vector<CQXFocusCandidate>;

// Boxes over runs of a view's consecutive children, for a spatial search to pass over a run from
// which it could choose nothing (CQXSceneView::GetFocusChildBounds). Each box, in the view's own
// space, holds the focus box of every child of its run; the runs form a binary tree over leaves
// of a few children, so a search looks at a number of boxes that grows with the logarithm of the
// children's count.
class CQXFocusChildBounds {
 public:
  // The children a leaf covers.
  static constexpr size_t kLeafChildren = 8;

  // boxes[i] holds the focus box of child first + i.
  void Build(size_t first, const std::vector<CQXAABB>& boxes);

  size_t GetFirstChild() const { return m_first; }
  size_t GetChildCount() const { return m_count; }
  // Node 1 is the root; node n has the children 2n and 2n + 1; the leaves are the nodes from
  // GetLeafBase() on, leaf k covering the children first + k * kLeafChildren onwards.
  size_t GetLeafBase() const { return m_leafBase; }
  const CQXAABB& GetBox(size_t node) const { return m_boxes[node]; }
  // Whether the node covers no child (a leaf past the last one, or a parent of such leaves only).
  bool IsEmpty(size_t node) const { return !m_used[node]; }

 private:
  size_t m_first = 0;
  size_t m_count = 0;
  size_t m_leafBase = 0;
  std::vector<CQXAABB> m_boxes;
  std::vector<bool> m_used;
};

// An extra test a candidate must pass, and, for a sequential search, whether it stops at the
// first and last candidate instead of wrapping around. The empty filter accepts every view and
// wraps.
struct CQXFocusCandidateFilter {
  using Predicate = std::function<bool(CQXSceneView*)>;

  CQXFocusCandidateFilter() = default;
  explicit CQXFocusCandidateFilter(Predicate predicate_, bool noWrap_ = false)
      : predicate(std::move(predicate_)), noWrap(noWrap_) {}

  bool Accepts(CQXSceneView* view) const { return !predicate || predicate(view); }

  Predicate predicate;
  bool noWrap = false;
};

class CQXFocus {
 public:
  enum Direction : int32_t {
    Up = 0,
    Down = 1,
    Right = 2,
    Left = 3,
    Forward = 4,  // next in reading order
    Reverse = 5,  // previous in reading order
  };

  static bool IsSequentialDirection(int32_t direction) { return direction == Forward || direction == Reverse; }
  // The direction a key moves the focus in (the arrows; Tab forward, Shift+Tab back); false for
  // other keys.
  static bool DirectionOfKey(const CQXKeyEvent& event, int32_t& direction);
  // The names of the set bits of CQXFocusEngine::Eligibility joined by " & ", or "CAN_BE_FOCUSED".
  static CQXString EligibilityToString(uint32_t flags);
  // The screen's horizontal DPI / 8; 0 without a screen.
  static float GetTolerance();

  // Appends the candidates below root (never root itself) in post-order; nothing for a root that
  // is null, not composite-visible or not in its scene manager's tree.
  static void CollectCandidates(CQXSceneNode* root, CQXFocusCandidateList& list, const CQXFocusRegion& clip,
                                const CQXFocusCandidateFilter& filter,
                                const CQXSceneNodeUtility::RenderInfo* cameraContext);
  // The best candidate beyond origin in a spatial direction (a null view when none).
  static CQXFocusCandidate FindSpatialTarget(const CQXFocusRegion& origin, int32_t direction,
                                             const CQXFocusCandidateList& list);
  // The neighbour of origin in reading order. The list keeps the marker of origin and the new
  // order.
  static CQXFocusCandidate FindSequentialTarget(const CQXFocusRegion& origin, int32_t direction,
                                                CQXFocusCandidateList& list, const CQXFocusCandidateFilter& filter);
  // The view focus goes to from origin in direction among the candidates below root, skipping
  // containers with no focusable view inside; null when none.
  static CQXSceneView* FindFocusTarget(CQXSceneNode* root, const CQXFocusRegion& origin, int32_t direction,
                                       const CQXFocusRegion& clip, const CQXFocusCandidateFilter& filter);
  static CQXSceneView* FindFocusTarget(CQXSceneNode* root, const CQXFocusRegion& origin, int32_t direction,
                                       const CQXFocusCandidateFilter& filter);
  // The first view in reading order.
  static CQXSceneView* FindFirstFocusTarget(CQXSceneNode* root, const CQXFocusCandidateFilter& filter);
};

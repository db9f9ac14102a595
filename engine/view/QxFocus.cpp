// Directional focus search: candidate collection, the spatial and the sequential search, and the
// focus-target search with its container retry.

#include "view/QxFocus.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "appcontext/QxAppContext.h"
#include "gpu/QxScreen.h"
#include "profiler/QxProfiler.h"
#include "renderer/QxRenderTarget.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxSceneView.h"
#include "view/QxSceneViewPriv.h"

using QxSceneViewDetail::AsView;

namespace {

using CQXSceneNodeUtility::RenderInfo;

// A stable top-down merge sort. The orders below treat values within the tolerance as equal, which
// is not transitive; the merge only ever asks whether the right record strictly comes first, so
// the result is defined for them too.
template <typename Less>
void MergeSort(CQXFocusCandidate* first, size_t count, CQXFocusCandidate* buffer, const Less& less) {
  if (count < 2) return;
  const size_t half = count / 2;
  MergeSort(first, half, buffer, less);
  MergeSort(first + half, count - half, buffer, less);
  size_t left = 0;
  size_t right = half;
  size_t out = 0;
  while (left < half && right < count) {
    if (less(first[right], first[left])) {
      buffer[out++] = first[right++];
    } else {
      buffer[out++] = first[left++];
    }
  }
  while (left < half) buffer[out++] = first[left++];
  while (right < count) buffer[out++] = first[right++];
  for (size_t i = 0; i < count; ++i) first[i] = buffer[i];
}

template <typename Less>
void StableSort(CQXFocusCandidate* first, size_t count, const Less& less) {
  std::vector<CQXFocusCandidate> buffer(count);
  MergeSort(first, count, buffer.data(), less);
}

bool Within(float a, float b, float t) { return std::fabs(a - b) < t; }

bool IsVisibleInClip(const CQXFocusRegion& box, const CQXFocusRegion& clip) {
  return !clip.HasExtent() || CQXFocusRegion(CQXAABB::Intersection(box, clip)).HasExtent();
}

// The candidates below a root in the order of a full collection (post-order, a container standing
// for everything inside it), each handed to the sink. A sink that can use a view's child bounds
// (kUsesBounds) is offered the runs they cover and may walk them its own way (WalkRun), calling
// Collect for the children it looks at.
template <typename Sink>
struct Walker {
  const CQXFocusRegion& clip;
  const CQXFocusCandidateFilter& filter;
  CQXSceneNode* focused;
  Sink& sink;

  // The children with their own visibility flag set, in order, sharing one camera context that is
  // computed from the parent (it does not depend on the child).
  void CollectChildren(CQXSceneNode* parent) {
    RenderInfo context;
    bool computed = false;
    const size_t count = parent->GetChildCount();
    const CQXFocusChildBounds* bounds = nullptr;
    std::vector<size_t> irregular;
    if constexpr (Sink::kUsesBounds) {
      if (CQXSceneView* view = AsView(parent)) bounds = view->GetFocusChildBounds(irregular);
      if (bounds != nullptr &&
          (bounds->GetChildCount() == 0 || bounds->GetFirstChild() + bounds->GetChildCount() > count))
        bounds = nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
      if (bounds != nullptr && i == bounds->GetFirstChild()) {
        if (!computed) {
          context = CQXSceneNodeUtility::GetRenderInfo(parent, nullptr);
          computed = true;
        }
        if (sink.WalkRun(*this, parent, *bounds, irregular, context)) {
          i += bounds->GetChildCount() - 1;
          continue;
        }
      }
      CQXSceneNode* child = parent->GetChild(static_cast<int32_t>(i));
      if (child == nullptr || !child->IsVisible()) continue;
      if (!computed) {
        context = CQXSceneNodeUtility::GetRenderInfo(parent, child);
        computed = true;
      }
      Collect(child, context);
    }
  }

  void Collect(CQXSceneNode* node, const RenderInfo& context) {
    CQXSceneView* view = AsView(node);
    if (view != nullptr && view->HasDefaultFocus()) {
      // A container stands for everything inside it, unless the focus is already there.
      if (focused == view || CQXSceneNode::IsAncestorOf(view, focused)) return;
      Append(view, context);
      return;
    }
    CollectChildren(node);
    if (view != nullptr && view->IsFocusable() && view != focused && filter.Accepts(view)) Append(view, context);
  }

  void Append(CQXSceneView* view, const RenderInfo& context) {
    CQXFocusRegion region(view, &context);
    if (IsVisibleInClip(region, clip)) sink.Add(view, region);
  }
};

// Gathers the candidates into a list.
struct ListSink {
  static constexpr bool kUsesBounds = false;
  CQXFocusCandidateList& list;
  void Add(CQXSceneView* view, const CQXFocusRegion& region) { list.push_back(CQXFocusCandidate{view, region}); }
  template <typename W>
  bool WalkRun(W&, CQXSceneNode*, const CQXFocusChildBounds&, const std::vector<size_t>&, const RenderInfo&) {
    return false;
  }
};

// Spatial tests of K against O in a direction.
bool IsBeyond(const CQXFocusRegion& o, const CQXFocusRegion& k, int32_t direction, float t) {
  switch (direction) {
    case CQXFocus::Up:
      return o.GetMin().y > k.GetMin().y + t && o.GetMax().y > k.GetMax().y + t;
    case CQXFocus::Down:
      return o.GetMin().y < k.GetMin().y - t && o.GetMax().y < k.GetMax().y - t;
    case CQXFocus::Right:
      return o.GetMin().x < k.GetMin().x - t && o.GetMax().x < k.GetMax().x - t;
    case CQXFocus::Left:
      return o.GetMin().x > k.GetMin().x + t && o.GetMax().x > k.GetMax().x + t;
    default:
      return false;
  }
}

bool Overlaps(const CQXFocusRegion& o, const CQXFocusRegion& k, int32_t direction, float t) {
  switch (direction) {
    case CQXFocus::Up:
    case CQXFocus::Down:
      return k.GetMin().x < o.GetMax().x - t && k.GetMax().x > o.GetMin().x + t;
    case CQXFocus::Right:
    case CQXFocus::Left:
      return k.GetMin().y < o.GetMax().y - t && k.GetMax().y > o.GetMin().y + t;
    default:
      return false;
  }
}

float Distance(const CQXFocusRegion& o, const CQXFocusRegion& k, int32_t direction) {
  switch (direction) {
    case CQXFocus::Up:
      return o.GetMax().y - k.GetMax().y;
    case CQXFocus::Down:
      return k.GetMin().y - o.GetMin().y;
    case CQXFocus::Right:
      return k.GetMin().x - o.GetMin().x;
    case CQXFocus::Left:
      return o.GetMax().x - k.GetMax().x;
    default:
      return 0.0f;
  }
}

int Sign(float value) { return (value > 0.0f) - (value < 0.0f); }

// How far K lies from O's centre across the direction: lower is better, negative when the centre
// lies within K's span (the more centred, the lower).
float LateralScore(const CQXFocusRegion& o, const CQXFocusRegion& k, int32_t direction) {
  if (direction < CQXFocus::Up || direction > CQXFocus::Left) return 0.0f;
  const int axis = direction <= CQXFocus::Down ? 0 : 1;
  const float centre = (o.GetMin()[axis] + o.GetMax()[axis]) * 0.5f;
  const float a = k.GetMax()[axis] - centre;
  const float b = k.GetMin()[axis] - centre;
  if (Sign(a) == Sign(b)) return std::fmin(std::fabs(a), std::fabs(b));
  return -1.0f / std::fmax(std::fabs(a), std::fabs(b));
}

struct SpatialKeys {
  float distance;
  float lateral;
  float position;
};

SpatialKeys KeysOf(const CQXFocusRegion& o, const CQXFocusRegion& k, int32_t direction) {
  const float position = direction <= CQXFocus::Down ? k.GetMin().x : k.GetMin().y;
  return {Distance(o, k, direction), LateralScore(o, k, direction), position};
}

// Whether a strictly beats b on the first key that differs by at least t, the position last.
bool Wins(float a1, float b1, float a2, float b2, float aPosition, float bPosition, float t) {
  if (!Within(a1, b1, t)) return a1 < b1;
  if (!Within(a2, b2, t)) return a2 < b2;
  return aPosition < bPosition;
}

// The spatial search's choice as it walks the candidates in order: a beyond candidate replaces the
// best when there is none yet, when it overlaps and the best does not, or when both are alike and
// it wins by their order (the distance first for overlapping ones, the lateral score first for the
// others). Replacement needs a strict win, so among equals the earlier candidate stays.
struct SpatialChoice {
  SpatialChoice(const CQXFocusRegion& origin_, int32_t direction_, float t_)
      : origin(origin_), direction(direction_), t(t_) {}

  const CQXFocusRegion& origin;
  int32_t direction;
  float t;
  CQXFocusCandidate best;
  bool has = false;
  bool overlaps = false;
  SpatialKeys keys{};

  // Whether a beyond candidate (overlapping or not, with its keys) replaces a best that is one.
  bool Beats(bool aOverlaps, const SpatialKeys& a, bool bOverlaps, const SpatialKeys& b) const {
    if (aOverlaps != bOverlaps) return aOverlaps;
    if (aOverlaps) return Wins(a.distance, b.distance, a.lateral, b.lateral, a.position, b.position, t);
    return Wins(a.lateral, b.lateral, a.distance, b.distance, a.position, b.position, t);
  }

  void Offer(const CQXFocusCandidate& candidate) {
    if (!IsBeyond(origin, candidate.region, direction, t)) return;
    const bool candidateOverlaps = Overlaps(origin, candidate.region, direction, t);
    const SpatialKeys candidateKeys = KeysOf(origin, candidate.region, direction);
    if (has && !Beats(candidateOverlaps, candidateKeys, overlaps, keys)) return;
    best = candidate;
    has = true;
    overlaps = candidateOverlaps;
    keys = candidateKeys;
  }
};

// A box holding every candidate box of a run of children: the tests below answer for the whole run
// what the spatial tests would answer for each box inside it. Each follows from the tests' own
// float expressions, which only grow or shrink with the box's edges.
struct RunTests {
  const CQXFocusRegion& origin;
  int32_t direction;
  float t;

  // Some box inside could lie beyond the origin: the beyond test with both of the box's edges at
  // the run's far edge, which no box inside passes beyond.
  bool MayBeBeyond(const CQXAABB& run) const {
    const glm::vec3& o0 = origin.GetMin();
    const glm::vec3& o1 = origin.GetMax();
    switch (direction) {
      case CQXFocus::Up:
        return o0.y > run.GetMin().y + t && o1.y > run.GetMin().y + t;
      case CQXFocus::Down:
        return o0.y < run.GetMax().y - t && o1.y < run.GetMax().y - t;
      case CQXFocus::Right:
        return o0.x < run.GetMax().x - t && o1.x < run.GetMax().x - t;
      case CQXFocus::Left:
        return o0.x > run.GetMin().x + t && o1.x > run.GetMin().x + t;
      default:
        return false;
    }
  }
  // The run's distance is no greater than any box's inside it.
  float LeastDistance(const CQXAABB& run) const { return Distance(origin, CQXFocusRegion(run), direction); }
  // No overlapping box inside could replace an overlapping best at this distance, nor could a box
  // that does not overlap: every one lies beyond it by the tolerance at least, or overlaps not.
  bool CannotBeat(const CQXAABB& run, float bestDistance) const {
    if (!Overlaps(origin, CQXFocusRegion(run), direction, t)) return true;
    const float least = LeastDistance(run);
    return least > bestDistance && !Within(least, bestDistance, t);
  }
};

// The spatial search over the candidates below a root, in the order of the full collection, with
// the same answer: runs of children that a view bounds (CQXSceneView::GetFocusChildBounds) are
// passed over wherever the bounds prove that nothing in them changes the choice. Views in excluded
// are no candidates (the containers a search found empty).
struct SpatialSearch {
  static constexpr bool kUsesBounds = true;

  SpatialChoice choice;
  const CQXFocusRegion& clip;
  const std::vector<CQXSceneView*>& excluded;

  bool IsExcluded(const CQXSceneView* view) const {
    return std::find(excluded.begin(), excluded.end(), view) != excluded.end();
  }

  void Add(CQXSceneView* view, const CQXFocusRegion& region) {
    if (!IsExcluded(view)) choice.Offer(CQXFocusCandidate{view, region});
  }

  template <typename W>
  bool WalkRun(W& walker, CQXSceneNode* parent, const CQXFocusChildBounds& bounds, const std::vector<size_t>& irregular,
               const RenderInfo& context);
};

// One run of bounded children during a spatial search.
template <typename W>
class BoundedRun {
 public:
  BoundedRun(SpatialSearch& search, W& walker, CQXSceneNode* parent, const CQXFocusChildBounds& bounds,
             const RenderInfo& context)
      : m_search(search),
        m_walker(walker),
        m_parent(parent),
        m_bounds(bounds),
        m_context(context),
        m_tests{search.choice.origin, search.choice.direction, search.choice.t},
        m_first(bounds.GetFirstChild()),
        m_end(bounds.GetFirstChild() + bounds.GetChildCount()) {}

  // What a child gives a search: nothing, one candidate, or what no single box tells (a child
  // that is no container).
  enum class Share { None, Candidate, Unknown };

  // Prepares the boxes; false when a child the bounds do not hold is no container.
  bool Prepare(const std::vector<size_t>& irregular) {
    m_world = m_parent->GetWorldMatrix();
    m_surfaceHeight = static_cast<float>(CQXSceneNodeUtility::GetSurfaceViewport().height);
    for (const size_t child : irregular) {
      if (child < m_first || child >= m_end) continue;
      CQXFocusCandidate candidate;
      const Share share = ShareOf(child, candidate);
      if (share == Share::Unknown) return false;
      if (share == Share::Candidate) m_irregular.emplace_back(child, candidate.region);
    }
    return true;
  }

  // Each child is looked at once in a run, however many of its passes meet it.
  Share ShareOf(size_t index, CQXFocusCandidate& candidate) {
    const auto known = m_looked.find(index);
    if (known != m_looked.end()) {
      candidate = known->second.candidate;
      return known->second.share;
    }
    const Share share = LookAt(index, candidate);
    m_looked.emplace(index, Looked{share, candidate});
    return share;
  }

  Share LookAt(size_t index, CQXFocusCandidate& candidate) const {
    CQXSceneNode* child = m_parent->GetChild(static_cast<int32_t>(index));
    if (child == nullptr || !child->IsVisible()) return Share::None;
    CQXSceneView* view = AsView(child);
    if (view == nullptr || !view->HasDefaultFocus()) return Share::Unknown;
    CQXSceneNode* focused = m_walker.focused;
    if (focused == view || CQXSceneNode::IsAncestorOf(view, focused) || m_search.IsExcluded(view)) return Share::None;
    candidate.view = view;
    candidate.region = CQXFocusRegion(view, &m_context);
    return IsVisibleInClip(candidate.region, m_search.clip) ? Share::Candidate : Share::None;
  }

  // The run's nearest overlapping candidate beyond the origin, found by its distance alone.
  bool FindNearest(size_t& index, CQXFocusCandidate& nearest, float& distance) {
    bool found = false;
    FindNearest(1, m_first, RootEnd(), ScreenBox(1, m_first, RootEnd()), found, index, nearest, distance);
    return found;
  }

  // Whether the candidate at index replaces every candidate of the children [m_first, index) and
  // the best chosen before the run: the choice after it is then that candidate, whatever came
  // before.
  bool BeatsAllBefore(size_t index, const CQXFocusCandidate& candidate) {
    const SpatialChoice& choice = m_search.choice;
    if (choice.has &&
        !choice.Beats(Overlaps(choice.origin, candidate.region, choice.direction, choice.t),
                      KeysOf(choice.origin, candidate.region, choice.direction), choice.overlaps, choice.keys))
      return false;
    SpatialChoice alone(choice.origin, choice.direction, choice.t);
    alone.Offer(candidate);
    return BeatsAll(1, m_first, RootEnd(), m_first, index, alone);
  }

  // The children [from, to) in order, as the full walk takes them, passing over what cannot change
  // the choice.
  void Walk(size_t from, size_t to) { Walk(1, m_first, RootEnd(), from, to); }

 private:
  size_t RootEnd() const { return m_first + m_bounds.GetLeafBase() * CQXFocusChildBounds::kLeafChildren; }
  bool IsLeaf(size_t node) const { return node >= m_bounds.GetLeafBase(); }

  // The node's box on the screen, widened by what rounding may put between it and the boxes of the
  // children as the search computes them, with the boxes of the irregular children it covers. A
  // camera that puts a corner of it behind the eye could fold a child's box outside the corners'
  // box: such a node holds the whole screen.
  CQXAABB ScreenBox(size_t node, size_t low, size_t high) {
    // The three passes of a run look at the same nodes along the path to the nearest candidate.
    const auto known = m_screenBoxes.find(node);
    if (known != m_screenBoxes.end()) return known->second;
    const CQXAABB box = ComputeScreenBox(node, low, high);
    m_screenBoxes.emplace(node, box);
    return box;
  }

  // The same boxes as the children's go through (the world box of the transformed corners, then
  // the corners brought through the camera), computed by the centre and extent and by edge steps:
  // the rounding differs from theirs, which the margins cover.
  CQXAABB ComputeScreenBox(size_t node, size_t low, size_t high) const {
    const CQXAABB& local = m_bounds.GetBox(node);
    const glm::mat4& w = m_world;
    float low3[3];
    float high3[3];
    for (int row = 0; row < 3; ++row) {
      float centre = w[3][row];
      float extent = 0.0f;
      float reach = std::fabs(w[3][row]);
      for (int column = 0; column < 3; ++column) {
        const float a = local.GetMin()[column];
        const float b = local.GetMax()[column];
        centre += w[column][row] * ((a + b) * 0.5f);
        extent += std::fabs(w[column][row]) * ((b - a) * 0.5f);
        reach += std::fabs(w[column][row]) * std::max(std::fabs(a), std::fabs(b));
      }
      const float margin = kRelativeMargin * reach + kAbsoluteMargin;
      low3[row] = centre - extent - margin;
      high3[row] = centre + extent + margin;
    }
    if (m_context.renderTarget == nullptr)
      return WithIrregular(CQXAABB(glm::vec3(low3[0], low3[1], low3[2]), glm::vec3(high3[0], high3[1], high3[2])), low,
                           high);
    const glm::mat4& m = m_context.matrix;
    float base[4] = {};
    float steps[3][4] = {};
    float reach[4] = {};
    for (int row = 0; row < 4; ++row) {
      base[row] = m[3][row];
      reach[row] = std::fabs(m[3][row]);
      for (int column = 0; column < 3; ++column) {
        base[row] += m[column][row] * low3[column];
        steps[column][row] = m[column][row] * (high3[column] - low3[column]);
        reach[row] += std::fabs(m[column][row]) * std::max(std::fabs(low3[column]), std::fabs(high3[column]));
      }
    }
    float nearest = FLT_MAX;
    float lowest[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float highest[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int corner = 0; corner < 8; ++corner) {
      float clip[4] = {base[0], base[1], base[2], base[3]};
      for (int column = 0; column < 3; ++column) {
        if (((corner >> column) & 1) == 0) continue;
        for (int row = 0; row < 4; ++row) clip[row] += steps[column][row];
      }
      // A corner behind the eye could fold a child's box outside the corners' box.
      if (!(clip[3] > 0.0f)) return CQXAABB(glm::vec3(-FLT_MAX), glm::vec3(FLT_MAX));
      nearest = clip[3] < nearest ? clip[3] : nearest;
      const float inverse = 1.0f / clip[3];
      for (int axis = 0; axis < 3; ++axis) {
        const float ndc = clip[axis] * inverse;
        lowest[axis] = ndc < lowest[axis] ? ndc : lowest[axis];
        highest[axis] = ndc > highest[axis] ? ndc : highest[axis];
      }
    }
    const CQXViewport& viewport = m_context.renderTarget->GetViewport();
    const float scale[3] = {0.5f * static_cast<float>(viewport.width), 0.5f * static_cast<float>(viewport.height),
                            0.5f};
    const float offset[3] = {static_cast<float>(viewport.x) + scale[0], static_cast<float>(viewport.y) + scale[1],
                             0.5f};
    float screenLow[3];
    float screenHigh[3];
    float magnitude = m_surfaceHeight;
    for (int axis = 0; axis < 3; ++axis) {
      screenLow[axis] = offset[axis] + scale[axis] * lowest[axis];
      screenHigh[axis] = offset[axis] + scale[axis] * highest[axis];
      magnitude = std::max(magnitude, std::max(std::fabs(screenLow[axis]), std::fabs(screenHigh[axis])));
    }
    // Flipped to y down, as the children's boxes are.
    const float flippedLow = m_surfaceHeight - screenHigh[1];
    screenHigh[1] = m_surfaceHeight - screenLow[1];
    screenLow[1] = flippedLow;
    for (int axis = 0; axis < 3; ++axis) {
      // The error of x / w from those of x and w, where |x / w| is at most reach(x) / nearest.
      const float quotient = reach[axis] / nearest;
      const float margin = kRelativeMargin * (reach[axis] + reach[3] * quotient) / nearest * scale[axis] +
                           kRelativeMargin * magnitude + kAbsoluteMargin;
      screenLow[axis] -= margin;
      screenHigh[axis] += margin;
    }
    return WithIrregular(CQXAABB(glm::vec3(screenLow[0], screenLow[1], screenLow[2]),
                                 glm::vec3(screenHigh[0], screenHigh[1], screenHigh[2])),
                         low, high);
  }

  // The box with those of the irregular children of [low, high).
  CQXAABB WithIrregular(CQXAABB screen, size_t low, size_t high) const {
    const auto from = std::lower_bound(m_irregular.begin(), m_irregular.end(), low,
                                       [](const auto& entry, size_t value) { return entry.first < value; });
    for (auto it = from; it != m_irregular.end() && it->first < high; ++it) screen.Union(it->second);
    return screen;
  }

  // Nothing inside the box is a candidate the choice could take over best (or none inside is one
  // at all, when there is no best).
  bool PassesOver(const CQXAABB& box, const SpatialChoice& choice) const {
    if (!m_tests.MayBeBeyond(box) || !IsVisibleInClip(CQXFocusRegion(box), m_search.clip)) return true;
    return choice.has && choice.overlaps && m_tests.CannotBeat(box, choice.keys.distance);
  }

  void FindNearest(size_t node, size_t low, size_t high, const CQXAABB& box, bool& found, size_t& index,
                   CQXFocusCandidate& nearest, float& distance) {
    if (m_bounds.IsEmpty(node) || !m_tests.MayBeBeyond(box) || !IsVisibleInClip(CQXFocusRegion(box), m_search.clip) ||
        !Overlaps(m_search.choice.origin, CQXFocusRegion(box), m_search.choice.direction, m_search.choice.t))
      return;
    if (found && !(m_tests.LeastDistance(box) < distance)) return;
    if (IsLeaf(node)) {
      const SpatialChoice& choice = m_search.choice;
      for (size_t i = low; i < std::min(high, m_end); ++i) {
        CQXFocusCandidate candidate;
        if (ShareOf(i, candidate) != Share::Candidate ||
            !IsBeyond(choice.origin, candidate.region, choice.direction, choice.t) ||
            !Overlaps(choice.origin, candidate.region, choice.direction, choice.t))
          continue;
        const float d = Distance(choice.origin, candidate.region, choice.direction);
        if (found && !(d < distance)) continue;
        found = true;
        index = i;
        nearest = candidate;
        distance = d;
      }
      return;
    }
    const size_t middle = low + (high - low) / 2;
    const CQXAABB left = ScreenBox(2 * node, low, middle);
    const CQXAABB right = ScreenBox(2 * node + 1, middle, high);
    if (m_tests.LeastDistance(right) < m_tests.LeastDistance(left)) {
      FindNearest(2 * node + 1, middle, high, right, found, index, nearest, distance);
      FindNearest(2 * node, low, middle, left, found, index, nearest, distance);
    } else {
      FindNearest(2 * node, low, middle, left, found, index, nearest, distance);
      FindNearest(2 * node + 1, middle, high, right, found, index, nearest, distance);
    }
  }

  bool BeatsAll(size_t node, size_t low, size_t high, size_t from, size_t to, const SpatialChoice& alone) {
    if (high <= from || low >= to || m_bounds.IsEmpty(node)) return true;
    if (PassesOver(ScreenBox(node, low, high), alone)) return true;
    if (IsLeaf(node)) {
      for (size_t i = std::max(low, from); i < std::min({high, to, m_end}); ++i) {
        CQXFocusCandidate other;
        const Share share = ShareOf(i, other);
        if (share == Share::Unknown) return false;
        if (share == Share::None || !IsBeyond(alone.origin, other.region, alone.direction, alone.t)) continue;
        if (!alone.Beats(alone.overlaps, alone.keys, Overlaps(alone.origin, other.region, alone.direction, alone.t),
                         KeysOf(alone.origin, other.region, alone.direction)))
          return false;
      }
      return true;
    }
    const size_t middle = low + (high - low) / 2;
    return BeatsAll(2 * node, low, middle, from, to, alone) && BeatsAll(2 * node + 1, middle, high, from, to, alone);
  }

  void Walk(size_t node, size_t low, size_t high, size_t from, size_t to) {
    if (high <= from || low >= to || m_bounds.IsEmpty(node)) return;
    if (PassesOver(ScreenBox(node, low, high), m_search.choice)) return;
    if (IsLeaf(node)) {
      for (size_t i = std::max(low, from); i < std::min({high, to, m_end}); ++i) {
        CQXFocusCandidate candidate;
        const Share share = ShareOf(i, candidate);
        if (share == Share::Candidate) m_search.choice.Offer(candidate);
        if (share != Share::Unknown) continue;
        CQXSceneNode* child = m_parent->GetChild(static_cast<int32_t>(i));
        if (child != nullptr && child->IsVisible()) m_walker.Collect(child, m_context);
      }
      return;
    }
    const size_t middle = low + (high - low) / 2;
    Walk(2 * node, low, middle, from, to);
    Walk(2 * node + 1, middle, high, from, to);
  }

  // Rounding in the matrices a child's box goes through stays far below these.
  static constexpr float kRelativeMargin = 2.0e-6f;
  static constexpr float kAbsoluteMargin = 1.0e-3f;

  SpatialSearch& m_search;
  W& m_walker;
  CQXSceneNode* m_parent;
  const CQXFocusChildBounds& m_bounds;
  const RenderInfo& m_context;
  RunTests m_tests;
  size_t m_first;
  size_t m_end;
  glm::mat4 m_world{1.0f};
  float m_surfaceHeight = 0.0f;
  // (child index, candidate box) of the irregular children that are candidates, by child index.
  std::vector<std::pair<size_t, CQXFocusRegion>> m_irregular;
  // What each child looked at so far gives, by child index (a walk that passes over little meets
  // thousands: a list scanned for each lookup made such a search quadratic).
  struct Looked {
    Share share;
    CQXFocusCandidate candidate;
  };
  std::unordered_map<size_t, Looked> m_looked;
  // The boxes of the nodes brought to the screen so far, by node.
  std::unordered_map<size_t, CQXAABB> m_screenBoxes;
};

template <typename W>
bool SpatialSearch::WalkRun(W& walker, CQXSceneNode* parent, const CQXFocusChildBounds& bounds,
                            const std::vector<size_t>& irregular, const RenderInfo& context) {
  BoundedRun<W> run(*this, walker, parent, bounds, context);
  if (!run.Prepare(irregular)) return false;
  const size_t first = bounds.GetFirstChild();
  const size_t end = first + bounds.GetChildCount();
  // The nearest candidate usually beats everything the walk meets before it, the far side of the
  // run included: the walk can then start from it.
  size_t index = 0;
  CQXFocusCandidate nearest;
  float distance = 0.0f;
  if (run.FindNearest(index, nearest, distance) && run.BeatsAllBefore(index, nearest)) {
    choice.Offer(nearest);
    run.Walk(index + 1, end);
  } else {
    run.Walk(first, end);
  }
  return true;
}

}  // namespace

// ---- Regions ----

CQXFocusRegion::CQXFocusRegion(const CQXSceneView* view) : CQXFocusRegion(view, nullptr) {}

CQXFocusRegion::CQXFocusRegion(const CQXSceneView* view, const RenderInfo* cameraContext) {
  if (view == nullptr) return;
  // The box accessors refresh the node's cached boxes.
  auto* node = const_cast<CQXSceneView*>(view);
  static_cast<CQXAABB&>(*this) = CQXSceneNodeUtility::GetScreenBoundingBox(node, node->GetFocusBox(), cameraContext);
}

bool CQXFocusRegion::HasExtent() const { return GetWidth() > FLT_EPSILON && GetHeight() > FLT_EPSILON; }

// ---- Helpers ----

bool CQXFocus::DirectionOfKey(const CQXKeyEvent& event, int32_t& direction) {
  switch (event.m_eKeyCode) {
    case CQXKeyEvent::ArrowUp:
      direction = Up;
      return true;
    case CQXKeyEvent::ArrowDown:
      direction = Down;
      return true;
    case CQXKeyEvent::ArrowLeft:
      direction = Left;
      return true;
    case CQXKeyEvent::ArrowRight:
      direction = Right;
      return true;
    case CQXKeyEvent::Tab:
      direction = event.shift ? Reverse : Forward;
      return true;
    default:
      return false;
  }
}

CQXString CQXFocus::EligibilityToString(uint32_t flags) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {{CQXFocusEngine::VIEW_NULL, "VIEW_NULL"},
                {CQXFocusEngine::VIEW_NOT_FOCUSABLE, "VIEW_NOT_FOCUSABLE"},
                {CQXFocusEngine::VIEW_INVISIBLE, "VIEW_INVISIBLE"},
                {CQXFocusEngine::VIEW_NOT_STAGED, "VIEW_NOT_STAGED"},
                {CQXFocusEngine::FOCUS_ENGINE_SPECIFIC, "FOCUS_ENGINE_SPECIFIC"}};
  CQXString text;
  for (const auto& entry : kNames) {
    if ((flags & entry.bit) == 0) continue;
    if (!text.IsEmpty()) text.Append(" & ");
    text.Append(entry.name);
  }
  return text.IsEmpty() ? CQXString("CAN_BE_FOCUSED") : text;
}

float CQXFocus::GetTolerance() {
  const CQXScreen* screen = CQXAppContext::GetInstance()->GetScreen();
  return screen != nullptr ? static_cast<float>(screen->GetHorizontalDPI()) / 8.0f : 0.0f;
}

// ---- Child bounds ----

void CQXFocusChildBounds::Build(size_t first, const std::vector<CQXAABB>& boxes) {
  m_first = first;
  m_count = boxes.size();
  const size_t leaves = (m_count + kLeafChildren - 1) / kLeafChildren;
  m_leafBase = 1;
  while (m_leafBase < leaves) m_leafBase *= 2;
  m_boxes.assign(2 * m_leafBase, CQXAABB());
  m_used.assign(2 * m_leafBase, false);
  for (size_t i = 0; i < m_count; ++i) {
    const size_t leaf = m_leafBase + i / kLeafChildren;
    if (m_used[leaf]) {
      m_boxes[leaf].Union(boxes[i]);
    } else {
      m_boxes[leaf] = boxes[i];
      m_used[leaf] = true;
    }
  }
  for (size_t node = m_leafBase - 1; node >= 1; --node) {
    const size_t left = 2 * node;
    const size_t right = left + 1;
    m_used[node] = m_used[left] || m_used[right];
    if (m_used[left]) m_boxes[node] = m_boxes[left];
    if (m_used[right]) {
      if (m_used[left]) {
        m_boxes[node].Union(m_boxes[right]);
      } else {
        m_boxes[node] = m_boxes[right];
      }
    }
  }
}

// ---- Candidates ----

void CQXFocus::CollectCandidates(CQXSceneNode* root, CQXFocusCandidateList& list, const CQXFocusRegion& clip,
                                 const CQXFocusCandidateFilter& filter, const RenderInfo* /*cameraContext*/) {
  if (root == nullptr || !root->IsCompositeVisible()) return;
  CQXSceneManager* manager = root->GetSceneManager();
  if (manager == nullptr || !manager->IsNodeInScene(root)) return;
  // The camera context is found from each parent up to its render target, so an incoming one is
  // not needed to compute the root's.
  ListSink sink{list};
  Walker<ListSink> walker{clip, filter, manager->GetFocusedView(), sink};
  walker.CollectChildren(root);
}

// ---- Searches ----

CQXFocusCandidate CQXFocus::FindSpatialTarget(const CQXFocusRegion& origin, int32_t direction,
                                              const CQXFocusCandidateList& list) {
  SpatialChoice choice(origin, direction, GetTolerance());
  for (const CQXFocusCandidate& candidate : list) choice.Offer(candidate);
  return choice.best;
}

CQXFocusCandidate CQXFocus::FindSequentialTarget(const CQXFocusRegion& origin, int32_t direction,
                                                 CQXFocusCandidateList& list, const CQXFocusCandidateFilter& filter) {
  const float t = GetTolerance();
  list.push_back(CQXFocusCandidate{nullptr, origin});
  StableSort(list.data(), list.size(), [t](const CQXFocusCandidate& a, const CQXFocusCandidate& b) {
    return !Within(a.region.GetMin().y, b.region.GetMin().y, t) && a.region.GetMin().y < b.region.GetMin().y;
  });
  for (size_t start = 0; start < list.size();) {
    const float rowLimit = list[start].region.GetMin().y + t;
    size_t end = start + 1;
    while (end < list.size() && list[end].region.GetMin().y < rowLimit) ++end;
    StableSort(list.data() + start, end - start, [t](const CQXFocusCandidate& a, const CQXFocusCandidate& b) {
      const CQXFocusRegion& p = a.region;
      const CQXFocusRegion& q = b.region;
      if (!Within(p.GetMin().x, q.GetMin().x, t)) return p.GetMin().x < q.GetMin().x;
      if (!Within(p.GetMax().x, q.GetMax().x, t)) return p.GetMax().x < q.GetMax().x;
      if (!Within(p.GetMax().y, q.GetMax().y, t)) return p.GetMax().y < q.GetMax().y;
      return false;
    });
    start = end;
  }

  size_t marker = 0;
  while (list[marker].view != nullptr) ++marker;
  const size_t count = list.size();
  if (direction == Forward) {
    if (marker + 1 < count) return list[marker + 1];
    return filter.noWrap ? CQXFocusCandidate{} : list.front();
  }
  if (direction == Reverse) {
    if (marker > 0) return list[marker - 1];
    return filter.noWrap ? CQXFocusCandidate{} : list.back();
  }
  return CQXFocusCandidate{};
}

CQXSceneView* CQXFocus::FindFocusTarget(CQXSceneNode* root, const CQXFocusRegion& origin, int32_t direction,
                                        const CQXFocusRegion& clip, const CQXFocusCandidateFilter& filter) {
  QX_PROFILER_BLOCK("Finding Focus Target");
  if (direction < Up || direction > Reverse) return nullptr;
  const auto accepted = [&filter](const CQXSceneNode* node) {
    return filter.Accepts(AsView(const_cast<CQXSceneNode*>(node)));
  };
  if (!IsSequentialDirection(direction)) {
    // The walk that collects the candidates chooses among them as it goes, so it can pass over the
    // runs of children that cannot change the choice instead of collecting them.
    if (root == nullptr || !root->IsCompositeVisible()) return nullptr;
    CQXSceneManager* manager = root->GetSceneManager();
    if (manager == nullptr || !manager->IsNodeInScene(root)) return nullptr;
    std::vector<CQXSceneView*> excluded;
    for (;;) {
      SpatialSearch search{SpatialChoice{origin, direction, GetTolerance()}, clip, excluded};
      Walker<SpatialSearch> walker{clip, filter, manager->GetFocusedView(), search};
      walker.CollectChildren(root);
      CQXSceneView* found = search.choice.best.view;
      if (found == nullptr || !found->HasDefaultFocus()) return found;
      if (found->HasFocusableDescendant(accepted)) return found;
      // A container with nothing to focus inside: search again without it.
      excluded.push_back(found);
    }
  }
  // The list's storage is kept from one search to the next: a search over thousands of views
  // would otherwise map fresh pages each time. A search started while another runs (from a
  // filter's predicate) takes a list of its own.
  thread_local CQXFocusCandidateList kept;
  thread_local bool keptInUse = false;
  CQXFocusCandidateList own;
  const bool useKept = !keptInUse;
  CQXFocusCandidateList& candidates = useKept ? kept : own;
  candidates.clear();
  keptInUse = true;
  const struct Release {
    bool owner;
    ~Release() {
      if (owner) keptInUse = false;
    }
  } release{useKept};
  CollectCandidates(root, candidates, clip, filter, nullptr);
  CQXFocusCandidateList sorted;
  while (!candidates.empty()) {
    // The sequential search sorts the list it is given.
    sorted = candidates;
    const CQXFocusCandidate found = FindSequentialTarget(origin, direction, sorted, filter);
    if (found.view == nullptr || !found.view->HasDefaultFocus()) return found.view;
    if (found.view->HasFocusableDescendant(accepted)) return found.view;
    // A container with nothing to focus inside: search again without it.
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
      if (it->view == found.view) {
        candidates.erase(it);
        break;
      }
    }
  }
  return nullptr;
}

CQXSceneView* CQXFocus::FindFocusTarget(CQXSceneNode* root, const CQXFocusRegion& origin, int32_t direction,
                                        const CQXFocusCandidateFilter& filter) {
  return FindFocusTarget(root, origin, direction, CQXFocusRegion(), filter);
}

CQXSceneView* CQXFocus::FindFirstFocusTarget(CQXSceneNode* root, const CQXFocusCandidateFilter& filter) {
  return FindFocusTarget(root, CQXFocusRegion(), Forward, CQXFocusRegion(), filter);
}

// Directional focus search: candidate collection, the spatial and the sequential search, and the
// focus-target search with its container retry.

#include "view/QxFocus.h"

#include <cfloat>
#include <cmath>

#include "framework/QxAppContext.h"
#include "profiler/QxProfiler.h"
#include "signal/event/QxInputEvent.h"
#include "gpu/QxScreen.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"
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

struct Collector {
  CQXFocusCandidateList& list;
  const CQXFocusRegion& clip;
  const CQXFocusCandidateFilter& filter;
  CQXSceneNode* focused;

  // The children with their own visibility flag set, in order, sharing one camera context that is
  // computed from the parent at its first visible child.
  void CollectChildren(CQXSceneNode* parent) {
    RenderInfo context;
    bool computed = false;
    for (size_t i = 0; i < parent->GetChildCount(); ++i) {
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
    if (IsVisibleInClip(region, clip)) list.push_back(CQXFocusCandidate{view, region});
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

// ---- Candidates ----

void CQXFocus::CollectCandidates(CQXSceneNode* root, CQXFocusCandidateList& list, const CQXFocusRegion& clip,
                                 const CQXFocusCandidateFilter& filter, const RenderInfo* /*cameraContext*/) {
  if (root == nullptr || !root->IsCompositeVisible()) return;
  CQXSceneManager* manager = root->GetSceneManager();
  if (manager == nullptr || !manager->IsNodeInScene(root)) return;
  // The camera context is found from each parent up to its render target, so an incoming one is
  // not needed to compute the root's.
  Collector collector{list, clip, filter, manager->GetFocusedView()};
  collector.CollectChildren(root);
}

// ---- Searches ----

CQXFocusCandidate CQXFocus::FindSpatialTarget(const CQXFocusRegion& origin, int32_t direction,
                                              const CQXFocusCandidateList& list) {
  const float t = GetTolerance();
  const CQXFocusCandidate* best = nullptr;
  bool bestOverlaps = false;
  SpatialKeys bestKeys{};
  for (const CQXFocusCandidate& candidate : list) {
    if (!IsBeyond(origin, candidate.region, direction, t)) continue;
    const bool overlaps = Overlaps(origin, candidate.region, direction, t);
    const SpatialKeys keys = KeysOf(origin, candidate.region, direction);
    bool replace = false;
    if (best == nullptr) {
      replace = true;
    } else if (overlaps != bestOverlaps) {
      replace = overlaps;
    } else if (overlaps) {
      replace = Wins(keys.distance, bestKeys.distance, keys.lateral, bestKeys.lateral, keys.position,
                     bestKeys.position, t);
    } else {
      replace = Wins(keys.lateral, bestKeys.lateral, keys.distance, bestKeys.distance, keys.position,
                     bestKeys.position, t);
    }
    if (replace) {
      best = &candidate;
      bestOverlaps = overlaps;
      bestKeys = keys;
    }
  }
  return best != nullptr ? *best : CQXFocusCandidate{};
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
  const auto accepted = [&filter](const CQXSceneNode* node) {
    return filter.Accepts(AsView(const_cast<CQXSceneNode*>(node)));
  };
  CQXFocusCandidateList sorted;
  while (!candidates.empty()) {
    if (direction < Up || direction > Reverse) return nullptr;
    // The sequential search sorts the list it is given; the spatial one only reads it.
    CQXFocusCandidate found;
    if (IsSequentialDirection(direction)) {
      sorted = candidates;
      found = FindSequentialTarget(origin, direction, sorted, filter);
    } else {
      found = FindSpatialTarget(origin, direction, candidates);
    }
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

// The older list view's part in focus: the searches among its items, which stream an item in for
// as long as the search needs its view, the wrapped copies of the items a wrapping list offers to
// a spatial search, and the reveal of the item that takes the focus.

#include <vector>

#include "animation/QxTimeInterpolator.h"
#include "foundation/diagnostics/QxLog.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxFocus.h"
#include "view/legacy/QxDeprecatedListItem.h"
#include "view/legacy/QxDeprecatedListView.h"
#include "view/legacy/QxDeprecatedListViewPriv.h"
#include "view/legacy/QxDeprecatedStreamer.h"

namespace qx::deprecated {

namespace {

// Log tag of the error FindFocusWithin reports when it has no starting item or no list root.
constexpr const char* kFindTag = "CQXListView::FindNextFocusInDescendants";

// The region is compared as well as the view because items with no view all carry a null one; only
// their regions tell them apart.
bool SameCandidate(const CQXFocusCandidate& a, const CQXFocusCandidate& b) {
  return a.view == b.view && a.region.GetMin() == b.region.GetMin() && a.region.GetMax() == b.region.GetMax();
}

}  // namespace

// ---- Focus arriving ----

bool CQXListView::ProcessEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  // The base class handles the event first and its result is returned unchanged; the focus work
  // below never alters it.
  const bool handled = CQXSceneView::ProcessEvent(dispatcher, event);
  // Acting in the capture phase alone makes the list respond once to a focus change, not again in
  // the event's other phases.
  if (event == nullptr || event->GetType() != CQXEvent::FocusIn || event->GetPhase() != CQXEvent::Capture)
    return handled;
  const CQXFocusEvent* focus = CQXFocusEvent::Cast(event);
  CQXSceneNode* focused = focus != nullptr && focus->subject != nullptr ? focus->subject->GetNode() : nullptr;
  // Focus landing on the list itself, or on a node outside it, belongs to no item, so there is
  // nothing to reveal.
  if (focused == nullptr || focused == this || !IsAncestorOf(this, focused)) return handled;
  const CQXSceneNode* previous = focus->related != nullptr ? focus->related->GetNode() : nullptr;
  OnFocusArrived(focused, !IsAncestorOf(this, previous));
  return handled;
}

void CQXListView::OnFocusArrived(CQXSceneNode* focused, bool fromOutside) {
  // A move inside the list keeps the memo, so the wrap direction that FindFocusWithin has just
  // stored outlives this arrival. Focus from outside has no such search behind it.
  if (fromOutside) m_priv->wrapMemo = WrapNone;
  if (CQXListItem* item = FindItemHolding(focused))
    RevealItem(item, m_priv->focusScrollDuration, CQXInterpolateQuadEaseOut::GetShared());
}

// ---- Searches ----

CQXSceneView* CQXListView::FindFocusInItem(CQXListItem& item, const CQXFocusRegion& region, int32_t direction,
                                           const CQXFocusCandidateFilter& filter) {
  // True only when this call streamed the item in. An item that was already streamed is therefore
  // left streamed at the end.
  CQXStreamer& streamer = *GetStreamer();
  const int32_t index = IndexOfItem(&item);
  const bool streamedNow = streamer.StreamItemIn(index);
  CQXSceneView* view = item.GetView();
  CQXSceneView* found = nullptr;
  if (view != nullptr) {
    const bool wasHidden = !view->IsVisible();
    // The view is shown before it is tested, so an item is not passed over merely because it was
    // hidden.
    view->Show();
    const CQXSceneManager* manager = GetSceneManager();
    // A view that is not focusable itself still qualifies when it has a default focus, is visible
    // through its ancestors and is in the scene. When the view is not eligible or the filter
    // rejects it, the search goes on among its descendants.
    const bool eligible = view->IsFocusable() ? view->CanBeFocused()
                                              : view->HasDefaultFocus() && view->IsCompositeVisible() &&
                                                    manager != nullptr && manager->IsNodeInScene(view);
    found = eligible && filter.Accepts(view) ? view : CQXFocus::FindFocusTarget(view, region, direction, filter);
    // The view is hidden again only after a failed search; a successful one leaves it visible for
    // the focus to come.
    if (found == nullptr && wasHidden) view->Hide();
  }
  if (streamedNow) streamer.StreamItemOut(index);
  return found;
}

// Builds the region from the item's laid-out position and size, not from its view, so an item that
// is not streamed in can still compete. The shift is added along the list's axis before the world
// transform, hence in the list root's own units. The list root must not be null.
CQXFocusRegion CQXListView::ItemRegion(const CQXListItem& item, float shift) {
  CQXSceneNode* root = GetListRoot();
  glm::vec3 min(item.GetPositionX(), item.GetPositionY(), 0.0f);
  min[Axis()] += shift;
  CQXAABB box(min, min + glm::vec3(item.GetWidth(), item.GetHeight(), 0.0f));
  box.Transform(root->GetWorldMatrix());
  return CQXFocusRegion(CQXSceneNodeUtility::GetScreenBoundingBox(root, box));
}

// Looks for the next focus from the item that holds origin. Sequential directions walk the
// neighbouring items. Others first search the nodes under the list root, then fall back to the
// laid-out regions of all items, trying the best candidate and dropping it if it yields nothing.
CQXSceneView* CQXListView::FindFocusWithin(CQXSceneView* origin, int32_t direction, const CQXFocusRegion& region,
                                           const CQXFocusCandidateFilter& filter) {
  CQXListItem* current = FindItemHolding(origin);
  if (current == nullptr || GetListRoot() == nullptr) {
    QX_LOG(kFindTag, CQXLogSeverity::Error, "pCurrentFocusView NULL.");
    return nullptr;
  }
  const int32_t count = GetItemCount();
  const int32_t currentIndex = IndexOfItem(current);
  if (CQXFocus::IsSequentialDirection(direction)) {
    const int32_t step = direction == CQXFocus::Forward ? 1 : -1;
    // Starts beside the current item and stops at either end without wrapping: with 5 items and
    // the current one at 3, Forward tries 4 and then gives up.
    for (int32_t i = currentIndex + step; i >= 0 && i < count; i += step) {
      if (CQXSceneView* found = FindFocusInItem(*GetItem(i), region, direction, filter)) return found;
    }
    return nullptr;
  }
  // A target found among the nodes already under the list root needs no wrapped copy, so the memo
  // is cleared.
  if (CQXSceneView* found = CQXFocus::FindFocusTarget(GetListRoot(), region, direction, filter)) {
    m_priv->wrapMemo = WrapNone;
    return found;
  }

  // The items themselves at their laid-out places; while wrapping, once with the items before the
  // current one moved a content length on, once with those after it moved one back.
  const bool wrapping = IsWrapping();
  // Example with a content length of 1000 and the current item at 400: an item at 100 is offered
  // at 1100 in forward and at 100 in backward, while one at 700 is offered at 700 and at -300.
  const float length = GetContentLength();
  const float here = GetItemPosition(*current);
  CQXFocusCandidateList forward;
  CQXFocusCandidateList backward;
  // These run parallel to the candidate lists: entry i names the item behind candidate i. Both
  // must be erased together, as drop does.
  std::vector<int32_t> forwardItems;
  std::vector<int32_t> backwardItems;
  for (int32_t i = 0; i < count; ++i) {
    const CQXListItem& item = *GetItem(i);
    const float at = GetItemPosition(item);
    forward.push_back(CQXFocusCandidate{item.GetView(), ItemRegion(item, wrapping && at < here ? length : 0.0f)});
    forwardItems.push_back(i);
    if (!wrapping) continue;
    backward.push_back(CQXFocusCandidate{item.GetView(), ItemRegion(item, at > here ? -length : 0.0f)});
    backwardItems.push_back(i);
  }
  // The item of a candidate a search picked; -1 for none.
  const auto itemOf = [](const CQXFocusCandidate& found, const CQXFocusCandidateList& list,
                         const std::vector<int32_t>& items) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (SameCandidate(list[i], found)) return items[i];
    }
    return -1;
  };
  const auto drop = [](int32_t index, CQXFocusCandidateList& list, std::vector<int32_t>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] != index) continue;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  };
  // Each failed round removes the winner from both lists, so the loop ends after at most one round
  // per item.
  while (true) {
    const CQXFocusCandidate first = CQXFocus::FindSpatialTarget(region, direction, forward);
    const CQXFocusCandidate second = CQXFocus::FindSpatialTarget(region, direction, backward);
    const int32_t firstItem = itemOf(first, forward, forwardItems);
    const int32_t secondItem = itemOf(second, backward, backwardItems);
    int32_t winner = -1;
    // With a hit in both lists, a third search over just those two decides. The memo is cleared
    // here, and set to a direction only when a single list had a hit.
    if (firstItem >= 0 && secondItem >= 0) {
      const CQXFocusCandidateList both{first, second};
      const CQXFocusCandidate best = CQXFocus::FindSpatialTarget(region, direction, both);
      winner = SameCandidate(best, second) ? secondItem : firstItem;
      m_priv->wrapMemo = WrapNone;
    } else if (firstItem >= 0) {
      winner = firstItem;
      // Without wrapping, the backward list is empty and this branch takes every hit, so no wrap
      // direction is recorded.
      m_priv->wrapMemo = wrapping ? WrapForward : WrapNone;
    } else if (secondItem >= 0) {
      winner = secondItem;
      m_priv->wrapMemo = WrapBackward;
    } else {
      return nullptr;
    }
    if (CQXSceneView* found = FindFocusInItem(*GetItem(winner), region, direction, filter)) return found;
    // The item leaves both lists, otherwise its other copy could win a later round and be searched
    // again in vain.
    drop(winner, forward, forwardItems);
    drop(winner, backward, backwardItems);
  }
}

// Picks where focus lands when it is given to the list: the default focus view's target first,
// then the base class if a spatial search finds something under the list root, and last the items
// one by one.
CQXSceneView* CQXListView::GetFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                                          const CQXFocusCandidateFilter& filter) {
  // A default focus view that is the list itself is skipped, as asking it would call this method
  // again without end.
  if (CQXSceneView* preferred = GetDefaultFocusView(); preferred != nullptr && preferred != this) {
    if (CQXSceneView* target =
            preferred->GetFocusTarget(CQXFocus::Forward, RelaxedFocusRoot, CQXFocusRegion(), CQXFocusCandidateFilter()))
      return target;
  }
  CQXSceneNode* root = GetListRoot();
  if (!CQXFocus::IsSequentialDirection(direction) && root != nullptr &&
      CQXFocus::FindFocusTarget(root, region, direction, filter) != nullptr)
    return CQXSceneView::GetFocusTarget(direction, options, region, filter);

  CQXStreamer& streamer = *GetStreamer();
  const int32_t count = GetItemCount();
  const bool reverse = direction == CQXFocus::Reverse;
  for (int32_t n = 0; n < count; ++n) {
    // Reverse starts at the far end: with 5 items, n = 0 gives index 4 and n = 4 gives index 0.
    const int32_t index = reverse ? count - 1 - n : n;
    const bool streamedNow = streamer.StreamItemIn(index);
    CQXSceneView* view = GetItem(index)->GetView();
    if (view != nullptr) {
      const bool wasHidden = !view->IsVisible();
      view->Show();
      // A hit returns before the hide and the stream-out below, so the item that holds the target
      // stays shown and streamed in.
      if (CQXSceneView* target = view->GetFocusTarget(direction, options, CQXFocusRegion(), CQXFocusCandidateFilter()))
        return target;
      if (wasHidden) view->Hide();
    }
    if (streamedNow) streamer.StreamItemOut(index);
  }
  return nullptr;
}

// Brings each item in just long enough to ask it, and stops at the first that has a match. An
// empty filter accepts every focusable item view.
bool CQXListView::HasFocusableDescendant(const std::function<bool(const CQXSceneNode*)>& filter) {
  CQXStreamer& streamer = *GetStreamer();
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    const bool streamedNow = streamer.StreamItemIn(i);
    bool found = false;
    if (CQXSceneView* view = GetItem(i)->GetView()) {
      const bool wasHidden = !view->IsVisible();
      view->Show();
      // The answer is stored instead of returned here, so that the view's visibility and the
      // item's streaming are put back on success too.
      found = (view->CanBeFocused() && (!filter || filter(view))) || view->HasFocusableDescendant(filter);
      if (wasHidden) view->Hide();
    }
    if (streamedNow) streamer.StreamItemOut(i);
    if (found) return true;
  }
  return false;
}

}  // namespace qx::deprecated

#pragma once
// The placeholder a streamer keeps for each item of a list. It stands among the list's children
// where the item belongs and takes part in layout and focus as the item would, but holds the
// item's real view (the streamed view, its last child) only while the item is streamed in. It
// answers layout and focus questions from its streamed view, streams its item in when a focus
// search needs to look inside, and tells its streamer when focus enters or leaves the item.
//
// An item streamed in only so that a focus search could look into it goes out again at the end of
// the next update pass, unless the search gave it the focus.
//
// Once the list has measured the placeholder, a new streamed view, or one that asks for layout,
// is laid out inside the placeholder under the constraints the list gave it last, without a pass
// of the whole list: only when the view then wants another size than the placeholder has does the
// list lay out again. A list of many items would otherwise measure every placeholder each time
// one item streams in or out.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>

#include "view/QxSceneView.h"

class CQXStreamer;

class CQXStreamableView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXStreamableView, QX_RTTI_NON_INSTANTIABLE, CQXSceneView)

 public:
  explicit CQXStreamableView(CQXStreamer* streamer);
  ~CQXStreamableView() override;

  // Replaces the streamed view and hands the previous one back (null when there was none). The
  // new view takes every property of the placeholder, re-reads its layout config and becomes the
  // last child; the parent view's timeline groups take its timelines and drop the previous view's.
  // Setting the current view again (null included) is refused (logged) and answers null.
  std::unique_ptr<CQXSceneNode> SetStreamedNode(std::unique_ptr<CQXSceneNode> node);
  CQXSceneNode* GetStreamedNode() const { return m_streamedNode; }
  // Written by the streamer; -1 until then.
  int32_t GetItemIndex() const { return m_itemIndex; }
  void SetItemIndex(int32_t index) { m_itemIndex = index; }
  CQXStreamer* GetStreamer() const { return m_streamer; }

  // ---- Focus: a container that streams its item in to be searched ----
  bool HasFocusableDescendant(const std::function<bool(const CQXSceneNode*)>& filter) override;
  bool HasDefaultFocus() const override { return true; }
  // Keeps the item streamed in and passes the request on to it.
  CQXSceneView* GetFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                               const CQXFocusCandidateFilter& filter) override;

  // ---- Layout: the streamed view's ----
  // Also raises the streamed view's request to level. A request from the streamed view is met in
  // place at the next update when it can be.
  void InvalidateLayout(uint8_t level) override;
  void Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) override;
  void Arrange() override;

  // Only what an ancestor's recursive group asks for (RecursiveChild), and only from the streamed
  // view.
  CQXAbstractTimeline* GetTimeline(const CQXString& markerName, int32_t scope) override;

 protected:
  void OnFocusGainedInternal() override;
  void OnFocusLostInternal() override;
  // Lays out in place what the streamed view asked for.
  void OnPreUpdateInternal() override;
  // Streams out an item that was streamed in only for a focus search.
  void OnPostUpdateInternal() override;
  // The size the adapter gives is the placeholder's natural size from then on.
  void OnSizeChangedInternal() override;

 private:
  // Whether the list has measured the placeholder and has no pass of its own pending.
  bool CanLayOutInPlace() const;
  // Lays the streamed view out inside the placeholder's size under the last constraints; false,
  // with nothing arranged, when the view (or the empty placeholder) wants another size.
  bool LayOutInPlace();
  // The list lays out again, the streamed view with it.
  void RequestListLayout();

  CQXStreamer* m_streamer;
  bool m_streamedOnDemand = false;
  // The constraints of the placeholder's last measure; set once measured.
  CQXMeasureSpec m_lastSpecs[3];
  bool m_measured = false;
  // Set while the streamed view is replaced or laid out in place: the requests this makes are
  // met here.
  bool m_holdingLayout = false;
  bool m_inPlacePending = false;
  // Owned through the child list.
  CQXSceneNode* m_streamedNode = nullptr;
  int32_t m_itemIndex = -1;
};

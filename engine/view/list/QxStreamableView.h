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
  // Also raises the streamed view's request to level.
  void InvalidateLayout(uint8_t level) override;
  void Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) override;
  void Arrange() override;

  // Only what an ancestor's recursive group asks for (RecursiveChild), and only from the streamed
  // view.
  CQXAbstractTimeline* GetTimeline(const CQXString& markerName, int32_t scope) override;

 protected:
  void OnFocusGainedInternal() override;
  void OnFocusLostInternal() override;
  // Streams out an item that was streamed in only for a focus search.
  void OnPostUpdateInternal() override;
  // The size the adapter gives is the placeholder's natural size from then on.
  void OnSizeChangedInternal() override;

 private:
  CQXStreamer* m_streamer;
  bool m_streamedOnDemand = false;
  // Owned through the child list.
  CQXSceneNode* m_streamedNode = nullptr;
  int32_t m_itemIndex = -1;
};

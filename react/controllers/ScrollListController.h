#pragma once
// The controller of the React scroll view ("RCTScrollView") and of the list reference ("ListRef"):
// it drives a CQXListView. It applies the axis, the scroll switch, snapping and the throttle of
// scroll events to the list, streams the node's content child through the list as its items (a
// token adapter over the content), reports "onLayout" after each flexbox layout of its node when
// the node's props hold an "onLayout" handler, keeps the content told of the viewport size, and
// turns the list's drag and motion signals into the scroll events "Scroll", "ScrollBeginDrag",
// "ScrollEndDrag", "MomentumScrollBegin" and "MomentumScrollEnd", sent through the owning node's
// bridge.
//
// "Scroll" is coalesced: a position change only marks a report pending, a repeating timer with
// the "scrollEventThrottle" interval sends at most one report per firing (with 0 ms, one per clock
// update) while the list scrolls, and the end of a scroll sends the last one. The first placement
// at the start reports nothing; coming back to the start after the list moved is reported.
//
// The content child is seen here through ScrollContent, which the content node implements; the
// controller never owns it. Props that arrive while no list is attached are stored, and the steps
// that act on the list are skipped.
//
// Threads: main thread only (props, commands, list signals and the timer all run there).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <glm/vec2.hpp>

#include "component/ReactComponent.h"
#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "props/DecoratorMap.h"
#include "props/PropEnums.h"
#include "signal/time/QxTimer.h"
#include "view/list/QxListView.h"
#include "view/list/QxNodeAdapter.h"

namespace qx::react {

class YogaNode;

// The content child of a scroll view or a list reference as the controller uses it: a node adapter
// over its children with a flexbox node of its own.
class ScrollContent : public CQXNodeAdapter {
 public:
  virtual YogaNode* GetYogaNode() = 0;
  // The scroll axis; the content lays its items out along it.
  virtual void SetHorizontal(bool horizontal) = 0;
  // The laid-out size of the scrolling node.
  virtual void SetViewportSize(float width, float height) = 0;
  // Recomputes the content size and reports it when it changed.
  virtual void UpdateContentSize() = 0;
  // Items inserted while the content is shown reach the list once the content has been laid out:
  // one layout for a whole batch of inserts, not one per item. Announces the waiting ones now,
  // laying the content out first when it must.
  virtual void AnnounceInsertedItems() = 0;
  // A list that takes the content takes every item from the count, and a list that lets it go
  // drops them all: nothing waiting is announced afterwards.
  virtual void ForgetInsertedItems() = 0;
  // Gives the list's slots and layout the items' margins and the content's padding.
  virtual void UpdateItemSlots() = 0;
};

struct ScrollListDirectEvents {
  ReactComponent::EventBase<0u>* onLayout = nullptr;
};

class ScrollListController : public ShadowController<CQXListView, ScrollListDirectEvents> {
 public:
  ScrollListController();
  ~ScrollListController() override;

  static void SetupDecoratorMap(DecoratorMap<ScrollListController>& map);

  // "horizontal", "scrollEnabled", "snapToAlignment", "snapToInterval", "scrollEventThrottle";
  // then the scroll switches and the snapping once each when they changed.
  void ApplyProps(const qx::dyn::Value& props);
  // Records the owning node (events are sent for it), then hands the list over.
  void SetCounterpart(ReactComponent* owner, CQXListView* list);
  // Connects the content to the list (null: the list drops its items). The previous content's
  // flexbox node leaves this controller's.
  void SetScrollContent(ScrollContent* content);
  ScrollContent* GetScrollContent() const { return m_content; }

  void OnCounterpartSet(CQXListView& list) override;
  void OnCounterpartCleared(CQXListView& list) override;
  void OnLayoutApplied() override;

  // Scrolls the content offset (content pixels) to the window's start, over 500 ms when animated.
  void ScrollTo(glm::vec2 offset, bool animated);
  void ScrollToEnd(bool animated);
  void ScrollToIndex(int32_t index, bool animated);
  // False only while the list lays out with a column.
  bool IsHorizontal() const;

  ReactComponent* GetOwningNode() const { return m_owner; }
  bool GetHorizontalProp() const { return m_horizontal; }
  bool GetScrollEnabled() const { return m_scrollEnabled; }
  const ScrollViewProps::SnapAlignment& GetSnapAlignment() const { return m_snapAlignment; }
  float GetSnapOffset() const { return m_snapOffset; }
  std::chrono::milliseconds GetScrollEventThrottle() const { return m_scrollEventThrottle; }

 private:
  void SetHorizontal(bool horizontal);
  void SetScrollEnabled(bool enabled);
  void SetSnapToAlignment(ScrollViewProps::SnapAlignment alignment);
  void SetSnapToInterval(float offset);
  void SetScrollEventThrottle(std::chrono::milliseconds throttle);

  void UpdateScrollEnabled();
  void ApplySnapping();
  // The content's viewport from this controller's flexbox node.
  void TellContentViewport();

  void OnDragStarted();
  void OnDragEnded();
  void OnHorizontalFractionChanged(float fraction);
  void OnVerticalFractionChanged(float fraction);
  void OnScrollFractionChanged(float fraction, float& lastFraction);
  void OnScrollStarted();
  void OnScrollEnded();
  void FlushPendingScroll();
  void SendScrollEvent(size_t kind);

  ReactComponent* m_owner = nullptr;
  bool m_horizontal = false;
  bool m_scrollEnabled = true;
  ScrollViewProps::SnapAlignment m_snapAlignment;
  float m_snapOffset = 0.0f;
  std::chrono::milliseconds m_scrollEventThrottle{0};
  ScrollContent* m_content = nullptr;
  CQXTimer m_throttleTimer;
  bool m_momentumActive = false;
  bool m_scrollPending = false;
  bool m_snappingDirty = false;
  bool m_scrollEnableDirty = false;
  // The fractions last heard per axis: a move back to 0 is a change only after a move away.
  float m_lastHorizontalFraction = 0.0f;
  float m_lastVerticalFraction = 0.0f;
};

}  // namespace qx::react

/*
 * Drives a CQXListView from React props and scroll commands, and turns the list's signals into
 * events for the owning node. The axis, scroll switch and snapping setters raise dirty flags that
 * ApplyProps settles after the whole batch, because switches and magnets also depend on the axis.
 * The content child is linked twice, as a flexbox child of this controller's yoga node and as the
 * list's adapter, and SetScrollContent keeps both in step. Position signals only mark a report as
 * pending; the throttle timer or the end of the scroll flushes it through SendScrollEvent.
 */
#include "controllers/ScrollListController.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "component/YogaNode.h"
#include "component/events/ScrollEvent.h"
#include "controllers/TokenNodeAdapter.h"
#include "gpu/QxAABB.h"
#include "layout/QxLinearLayout.h"
#include "modules/core/IBridge.h"

namespace qx::react {

namespace {

// Below this a scroll fraction counts as the start.
constexpr float kScrollFractionEpsilon = 1.1920929e-7f;
// The list keeps every item streamed in once made.
constexpr float kKeepEveryItemStreamed = 3.4028235e38f;
constexpr uint32_t kAnimatedScrollMs = 500;

bool IsInCarousel(int32_t mode, float contentLength, float viewLength) {
  return mode == CQXScrollingView::CarouselAlways ||
         (mode == CQXScrollingView::CarouselIfOverflowing && contentLength > viewLength);
}

// The fraction that puts offset at the window's start; 0 when the content fits in the view.
float ScrollFractionFor(float offset, float contentLength, float viewLength, bool carousel) {
  // Content that fits leaves here, which also keeps the divisor without a carousel above zero. The
  // negated test sends a NaN length this way too.
  if (!(viewLength < contentLength)) return 0.0f;
  // Without a carousel the window start travels only content minus view: offset 300 in 1000 of
  // content with a view of 400 gives 300 / 600 = 0.5. A carousel measures against the full length,
  // giving 300 / 1000 = 0.3. The result is not clamped here.
  return offset / (contentLength - (carousel ? 0.0f : viewLength));
}

}  // namespace

// The repeating timer is connected once, but runs only between the list's scroll-started and
// scroll-ended signals.
ScrollListController::ScrollListController() {
  m_throttleTimer.SetSingleShot(false);
  m_throttleTimer.SetInterval(0);
  m_throttleTimer.TimedOut.Connect(*this, &ScrollListController::FlushPendingScroll);
}

ScrollListController::~ScrollListController() {
  // The list must not keep an adapter over content this controller connected.
  if (GetCounterpart() != nullptr) {
    // The content goes first, because clearing the list's adapter needs the list still attached.
    SetScrollContent(nullptr);
    // Detaching has to happen in this destructor: a virtual call from the base destructor would no
    // longer reach this class's OnCounterpartCleared.
    SetCounterpart(m_owner, nullptr);
  }
  m_throttleTimer.Stop();
}

void ScrollListController::SetupDecoratorMap(DecoratorMap<ScrollListController>& map) {
  map.SetDecorator("horizontal", &ScrollListController::SetHorizontal);
  map.SetDecorator("scrollEnabled", &ScrollListController::SetScrollEnabled);
  map.SetDecorator("snapToAlignment", &ScrollListController::SetSnapToAlignment);
  map.SetDecorator("snapToInterval", &ScrollListController::SetSnapToInterval);
  map.SetDecorator("scrollEventThrottle", &ScrollListController::SetScrollEventThrottle);
}

// The setters all run before the dirty flags are settled, so the list gets the final axis, switch
// and snapping values whatever order the props came in.
void ScrollListController::ApplyProps(const qx::dyn::Value& props) {
  DecoratorMap<ScrollListController>::Get().Decorate(*this, props);
  if (m_scrollEnableDirty) {
    UpdateScrollEnabled();
    m_scrollEnableDirty = false;
  }
  if (m_snappingDirty) {
    ApplySnapping();
    m_snappingDirty = false;
  }
}

// The owner is stored before the base call, which returns early for an unchanged list; a new owner
// of the same list is still recorded.
void ScrollListController::SetCounterpart(ReactComponent* owner, CQXListView* list) {
  m_owner = owner;
  ShadowController::SetCounterpart(list);
}

// The list fits its content along the scroll axis and fills the view across it. Without a list the
// axis is only stored and passed to the content, if there is one.
void ScrollListController::SetHorizontal(bool horizontal) {
  m_horizontal = horizontal;
  if (CQXListView* list = GetCounterpart()) {
    std::unique_ptr<CQXLinearLayout> layout;
    if (horizontal) {
      list->SetHorizontalLayoutMode(CQXScrollingView::FitContentIfOverflowing);
      list->SetVerticalLayoutMode(CQXScrollingView::FillView);
      layout = std::make_unique<CQXRowLayout>();
    } else {
      list->SetVerticalLayoutMode(CQXScrollingView::FitContentIfOverflowing);
      list->SetHorizontalLayoutMode(CQXScrollingView::FillView);
      layout = std::make_unique<CQXColumnLayout>();
    }
    layout->SetPadding(CQXLayout::Edges{});
    layout->SetSpacing(0.0f);
    list->SetLayout(std::move(layout));
  }
  if (m_content != nullptr) {
    m_content->SetHorizontal(horizontal);
    TellContentViewport();
    // The new layout has no padding of its own.
    m_content->UpdateItemSlots();
  }
  // The axis decides which switch and which magnet apply, so both are redone; otherwise the old
  // axis would keep its scrolling and snapping.
  m_snappingDirty = true;
  m_scrollEnableDirty = true;
}

void ScrollListController::SetScrollEnabled(bool enabled) {
  m_scrollEnabled = enabled;
  m_scrollEnableDirty = true;
}

void ScrollListController::SetSnapToAlignment(ScrollViewProps::SnapAlignment alignment) {
  m_snapAlignment = alignment;
  m_snappingDirty = true;
}

// The value is the argument of the magnet factory in ApplySnapping, so it has no effect while no
// alignment is set.
void ScrollListController::SetSnapToInterval(float offset) {
  m_snapOffset = offset;
  m_snappingDirty = true;
}

void ScrollListController::SetScrollEventThrottle(std::chrono::milliseconds throttle) {
  m_scrollEventThrottle = throttle;
  m_throttleTimer.SetInterval(static_cast<uint64_t>(throttle.count()));
}

// The axis not in use is switched off even when scrollEnabled is true, so at most one axis is left
// enabled.
void ScrollListController::UpdateScrollEnabled() {
  CQXListView* list = GetCounterpart();
  if (list == nullptr) return;
  list->SetVerticalScrollEnabled(!m_horizontal && m_scrollEnabled);
  list->SetHorizontalScrollEnabled(m_horizontal && m_scrollEnabled);
}

// Starts from no magnet and replaces it only when the alignment's text matches a row, so an unset
// or unmatched alignment turns snapping off.
void ScrollListController::ApplySnapping() {
  CQXListView* list = GetCounterpart();
  if (list == nullptr) return;
  using Magnets = CQXScrollingView::Magnets;
  Magnets magnets = Magnets::MakeNone();
  if (m_snapAlignment.HasValue()) {
    struct Row {
      const char* name;
      Magnets (*make)(float);
    };
    static const Row kRows[] = {
        {"start", &Magnets::MakeBegin},
        {"center", &Magnets::MakeCenter},
        {"end", &Magnets::MakeEnd},
    };
    const CQXString alignment = m_snapAlignment.ToString();
    for (const Row& row : kRows) {
      if (alignment == CQXString(row.name)) magnets = row.make(m_snapOffset);
    }
  }
  // The other axis is cleared explicitly, because a magnet set before a change of axis would
  // otherwise stay on the list.
  if (m_horizontal) {
    list->SetHorizontalMagnet(magnets);
    list->SetVerticalMagnet(Magnets::MakeNone());
  } else {
    list->SetVerticalMagnet(magnets);
    list->SetHorizontalMagnet(Magnets::MakeNone());
  }
}

void ScrollListController::TellContentViewport() {
  if (m_content == nullptr) return;
  const glm::vec2 size = GetYogaNode() != nullptr ? GetYogaNode()->GetLayoutSize() : glm::vec2(0.0f);
  m_content->SetViewportSize(size.x, size.y);
}

// The axes share the started and ended handlers, but position changes go to separate ones because
// each axis remembers its own last fraction. A signal connected here needs its disconnect in
// OnCounterpartCleared.
void ScrollListController::OnCounterpartSet(CQXListView& list) {
  list.Pressed.Connect(*this, &ScrollListController::OnDragStarted);
  list.Released.Connect(*this, &ScrollListController::OnDragEnded);
  list.HorizontalPositionChanged.Connect(*this, &ScrollListController::OnHorizontalFractionChanged);
  list.VerticalPositionChanged.Connect(*this, &ScrollListController::OnVerticalFractionChanged);
  list.HorizontalScrollStarted.Connect(*this, &ScrollListController::OnScrollStarted);
  list.VerticalScrollStarted.Connect(*this, &ScrollListController::OnScrollStarted);
  list.HorizontalScrollEnded.Connect(*this, &ScrollListController::OnScrollEnded);
  list.VerticalScrollEnded.Connect(*this, &ScrollListController::OnScrollEnded);
  list.SetStreamingRegionFactor(kKeepEveryItemStreamed);
}

void ScrollListController::OnCounterpartCleared(CQXListView& list) {
  list.Pressed.DisconnectReceiver(this);
  list.Released.DisconnectReceiver(this);
  list.HorizontalPositionChanged.DisconnectReceiver(this);
  list.VerticalPositionChanged.DisconnectReceiver(this);
  list.HorizontalScrollStarted.DisconnectReceiver(this);
  list.VerticalScrollStarted.DisconnectReceiver(this);
  list.HorizontalScrollEnded.DisconnectReceiver(this);
  list.VerticalScrollEnded.DisconnectReceiver(this);
}

// The order is fixed: the content gets its viewport, the handler hears the new frame, and only
// then does the content recompute its size, with the viewport already in place.
void ScrollListController::OnLayoutApplied() {
  YogaNode* yoga = GetYogaNode();
  if (yoga == nullptr) return;
  const glm::vec2 position = yoga->GetLayoutPosition();
  const glm::vec2 size = yoga->GetLayoutSize();
  if (m_content != nullptr) m_content->SetViewportSize(size.x, size.y);
  ReactComponent::EventBase<0u>* onLayout = GetDirectEvents().onLayout;
  if (onLayout != nullptr && m_owner != nullptr && m_owner->ListensTo("onLayout")) {
    qx::dyn::Value layout = qx::dyn::Value::makeObject();
    layout.insert("x", static_cast<double>(position.x));
    layout.insert("y", static_cast<double>(position.y));
    layout.insert("width", static_cast<double>(size.x));
    layout.insert("height", static_cast<double>(size.y));
    qx::dyn::Value payload = qx::dyn::Value::makeObject();
    payload.insert("layout", std::move(layout));
    (*onLayout)(std::move(payload));
  }
  if (m_content != nullptr) m_content->UpdateContentSize();
}

// Binding the same content again does nothing. The old content leaves flexbox before the new one
// joins, and with no list attached the work ends once the new content knows its axis and viewport.
void ScrollListController::SetScrollContent(ScrollContent* content) {
  if (content == m_content) return;
  ScrollContent* previous = m_content;
  m_content = content;
  // The list drops the previous content's items; it takes the new content's all at once.
  if (previous != nullptr) previous->ForgetInsertedItems();
  YogaNode* yoga = GetYogaNode();
  // A content that leaves (or is bound again later) must not stay a flexbox child here: a list
  // reference that unbinds and binds again would otherwise hold it twice.
  if (previous != nullptr && yoga != nullptr && previous->GetYogaNode()->GetParent() == yoga) {
    yoga->RemoveChild(previous->GetYogaNode());
  }
  CQXListView* list = GetCounterpart();
  if (content == nullptr) {
    if (list != nullptr) list->SetAdapter(nullptr);
    return;
  }
  if (yoga != nullptr) yoga->AppendChild(content->GetYogaNode());
  content->SetHorizontal(m_horizontal);
  TellContentViewport();
  if (list == nullptr) return;
  // The layout is calculated at the list's current size before the adapter exists, so the items
  // are laid out by the time the list can ask for them.
  if (yoga != nullptr) yoga->CalculateLayout(glm::vec2(list->GetSize().x, list->GetSize().y));
  // The list takes every item from the adapter's count, so an insert still waiting must be
  // forgotten or it would be announced a second time.
  content->ForgetInsertedItems();
  list->SetAdapter(std::make_unique<qx::TokenNodeAdapter<ScrollContent>>(content));
  content->UpdateItemSlots();
}

// Turns a pixel offset into one fraction per axis. Waiting items are announced first because the
// content bounds read below set the divisor.
void ScrollListController::ScrollTo(glm::vec2 offset, bool animated) {
  CQXListView* list = GetCounterpart();
  if (list == nullptr) return;
  // The items of the batch so far count.
  if (m_content != nullptr) m_content->AnnounceInsertedItems();
  const bool horizontal = IsHorizontal();
  const bool horizontalEnabled = list->IsHorizontalScrollEnabled();
  const bool verticalEnabled = list->IsVerticalScrollEnabled();
  const CQXAABB& bounds = list->GetContentBounds();
  const float contentWidth = bounds.GetWidth();
  const float contentHeight = bounds.GetHeight();
  const float viewWidth = list->GetSize().x;
  const float viewHeight = list->GetSize().y;
  const bool horizontalCarousel = IsInCarousel(list->GetHorizontalCarouselMode(), contentWidth, viewWidth);
  const bool verticalCarousel = IsInCarousel(list->GetVerticalCarouselMode(), contentHeight, viewHeight);

  // Only the layout's axis is enabled during the call, so a command can scroll while scrollEnabled
  // is false; the switches read above are put back afterwards.
  list->SetHorizontalScrollEnabled(horizontal);
  list->SetVerticalScrollEnabled(!horizontal);
  const glm::vec2 fractions(ScrollFractionFor(offset.x, contentWidth, viewWidth, horizontalCarousel),
                            ScrollFractionFor(offset.y, contentHeight, viewHeight, verticalCarousel));
  list->ScrollToFractions(fractions, animated ? kAnimatedScrollMs : 0u, nullptr);
  list->SetVerticalScrollEnabled(verticalEnabled);
  list->SetHorizontalScrollEnabled(horizontalEnabled);
}

// The offset is the whole content length, not the last window start: 1000 of content in a view of
// 400 asks for 1000 / 600, about 1.67. Items are announced here as well, since ScrollTo would do
// it only after this offset had been read.
void ScrollListController::ScrollToEnd(bool animated) {
  CQXListView* list = GetCounterpart();
  if (list == nullptr) return;
  if (m_content != nullptr) m_content->AnnounceInsertedItems();
  const CQXAABB& bounds = list->GetContentBounds();
  if (IsHorizontal()) {
    ScrollTo(glm::vec2(bounds.GetWidth(), 0.0f), animated);
  } else {
    ScrollTo(glm::vec2(0.0f, bounds.GetHeight()), animated);
  }
}

void ScrollListController::ScrollToIndex(int32_t index, bool animated) {
  CQXListView* list = GetCounterpart();
  // A negative index is refused before the cast, which would turn -1 into 4294967295.
  if (list == nullptr || index < 0) return;
  if (m_content != nullptr) m_content->AnnounceInsertedItems();
  list->ScrollToItem(static_cast<uint32_t>(index), animated ? kAnimatedScrollMs : 0u, 0, 0, nullptr);
}

// Asks the layout in place, not m_horizontal. With no list or no layout the cast of null gives
// null, so the answer is true.
bool ScrollListController::IsHorizontal() const {
  const CQXListView* list = GetCounterpart();
  const IQXLayout* layout = list != nullptr ? list->GetLayout() : nullptr;
  return dynamic_cast<const CQXColumnLayout*>(layout) == nullptr;
}

void ScrollListController::OnDragStarted() { SendScrollEvent(ScrollEvent::kScrollBeginDrag); }

// An axis controller still active after the release means the list goes on moving by itself. The
// flag pairs the momentum begin sent here with the end sent by OnScrollEnded.
void ScrollListController::OnDragEnded() {
  SendScrollEvent(ScrollEvent::kScrollEndDrag);
  CQXListView* list = GetCounterpart();
  if (list == nullptr) return;
  if (list->IsVerticalControllerActive() || list->IsHorizontalControllerActive()) {
    m_momentumActive = true;
    SendScrollEvent(ScrollEvent::kMomentumScrollBegin);
  }
}

void ScrollListController::OnHorizontalFractionChanged(float fraction) {
  OnScrollFractionChanged(fraction, m_lastHorizontalFraction);
}

void ScrollListController::OnVerticalFractionChanged(float fraction) {
  OnScrollFractionChanged(fraction, m_lastVerticalFraction);
}

// The comparison needs the axis's previous fraction, so it comes before the overwrite. From an
// initial 0, the sequence 0, 0.5, 0 marks nothing at first, then the move, then the return,
// because the last fraction was 0.5.
void ScrollListController::OnScrollFractionChanged(float fraction, float& lastFraction) {
  const bool atStart = std::fabs(fraction) < kScrollFractionEpsilon;
  // The first placement at the start is no scroll; a return to it after a move is.
  const bool moved = !atStart || std::fabs(lastFraction) >= kScrollFractionEpsilon;
  lastFraction = fraction;
  if (!m_scrollPending && moved) m_scrollPending = true;
}

void ScrollListController::OnScrollStarted() { m_throttleTimer.Start(); }

// The final position goes out before the momentum end, so listeners get the last Scroll of a
// motion ahead of its MomentumScrollEnd.
void ScrollListController::OnScrollEnded() {
  m_throttleTimer.Stop();
  FlushPendingScroll();
  if (m_momentumActive) {
    SendScrollEvent(ScrollEvent::kMomentumScrollEnd);
    m_momentumActive = false;
  }
}

// Changes between two firings collapse into one event, and a firing without a change sends
// nothing.
void ScrollListController::FlushPendingScroll() {
  if (!m_scrollPending) return;
  SendScrollEvent(ScrollEvent::kScroll);
  m_scrollPending = false;
}

// The event is built from the list's state at the moment of sending, so a throttled report carries
// the current position, not the one that marked it pending. Without a list, owner or bridge it is
// dropped.
void ScrollListController::SendScrollEvent(size_t kind) {
  CQXListView* list = GetCounterpart();
  if (list == nullptr || m_owner == nullptr) return;
  IBridge* bridge = m_owner->GetBridge();
  if (bridge == nullptr) return;
  const CQXAABB& bounds = list->GetContentBounds();
  ScrollEventInfo info;
  info.contentWidth = bounds.GetWidth();
  info.contentHeight = bounds.GetHeight();
  info.layoutWidth = list->GetSize().x;
  info.layoutHeight = list->GetSize().y;
  // Reverses the case without a carousel in ScrollFractionFor: 1000 of content in a view of 400 at
  // fraction 0.5 gives 600 * 0.5 = 300.
  info.contentOffsetX = (info.contentWidth - info.layoutWidth) * list->GetHorizontalScrollFraction();
  info.contentOffsetY = (info.contentHeight - info.layoutHeight) * list->GetVerticalScrollFraction();
  info.zoomScale = 1.0f;
  bridge->DispatchEvent(std::make_unique<ScrollEvent>(kind, m_owner, info));
}

}  // namespace qx::react

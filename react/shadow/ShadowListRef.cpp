/*
 * Drives a list view found in a loaded composition as a React scroll list. The node owns a flexbox
 * node that it lays out itself, on bridge updates, against the size of the bound list. Adding a
 * content child stores it and subscribes to those updates; binding passes the list and the stored
 * content to the controller, and unbinding takes both back. The scroll methods simply forward to
 * that controller.
 */
#include "shadow/ShadowListRef.h"

#include <cstdint>
#include <glm/vec2.hpp>
#include <typeinfo>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "shadow/ShadowScrollView.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowListRef);

namespace {

constexpr const char* kListRefTag = "ShadowListRef";

// The "snapToAlignment" text of a magnet kind.
const char* ListRefSnapAlignment(int32_t kind) {
  // BeginAndEnd has no single edge to name and is reported as "none", like no magnet at all; an
  // unknown kind gives an empty text.
  switch (kind) {
    case CQXScrollingView::Magnets::None:
    case CQXScrollingView::Magnets::BeginAndEnd:
      return "none";
    case CQXScrollingView::Magnets::Center:
      return "center";
    case CQXScrollingView::Magnets::Begin:
      return "start";
    case CQXScrollingView::Magnets::End:
      return "end";
    default:
      return "";
  }
}

// The offset a magnet of a single line keeps; 0 for the others.
float ListRefSnapOffset(const CQXScrollingView::Magnets& magnets) {
  // Must pick the offset of the same edge that ListRefSnapAlignment names, since both end up in
  // one report.
  switch (magnets.kind) {
    case CQXScrollingView::Magnets::Center:
      return magnets.centerOffset;
    case CQXScrollingView::Magnets::Begin:
      return magnets.beginOffset;
    case CQXScrollingView::Magnets::End:
      return magnets.endOffset;
    default:
      return 0.0f;
  }
}

}  // namespace

ShadowListRef::ShadowListRef()
    : m_layoutEvent(this, "onLayout"),
      m_scrollEvent(this, "topScroll"),
      m_scrollBeginDragEvent(this, "topScrollBeginDrag"),
      m_scrollEndDragEvent(this, "topScrollEndDrag"),
      m_momentumScrollBeginEvent(this, "topMomentumScrollBegin"),
      m_momentumScrollEndEvent(this, "topMomentumScrollEnd") {
  m_yogaNode.SetOwner(this, typeid(ShadowListRef).hash_code());
  ScrollListDirectEvents events;
  events.onLayout = &m_layoutEvent;
  m_controller.SetDirectEvents(events);
  m_controller.SetYogaNode(&m_yogaNode);
}

ShadowListRef::~ShadowListRef() {
  // Unbinding and the content's removal run this node's hooks, which leave the flexbox node empty
  // and the bridge without this subscriber.
  RemoveFromParent();
  while (GetChildCount() > 0) RemoveChild(GetChildCount() - 1);
  // The hooks run above clear these only for a node that was bound or had content. Here both are
  // cleared in either case, before the members are destroyed.
  m_controller.SetScrollContent(nullptr);
  m_controller.SetCounterpart(this, nullptr);
}

std::string ShadowListRef::GetName() { return "ListRef"; }

const std::string& ShadowListRef::GetManagerName() {
  static const std::string kManager = "ScrollViewManager";
  return kManager;
}

qx::dyn::Value ShadowListRef::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("name", "string");
  props.insert("horizontal", "boolean");
  props.insert("scrollEnabled", "boolean");
  props.insert("scrollEventThrottle", "number");
  props.insert("testID", "string");
  props.insert("visible", "boolean");
  props.insert("snapToAlignment", "string");
  props.insert("snapToInterval", "number");
  return props;
}

YogaNode* ShadowListRef::GetYogaNode() { return &m_yogaNode; }

// Null while the reference is unbound, which OnUpdate and GetDecoratedViewProps check for.
CQXListView* ShadowListRef::GetCounterpart() const { return QxRuntimeCast<CQXListView>(GetBoundNode()); }

CQXListView* ShadowListRef::GetCounterpart() { return QxRuntimeCast<CQXListView>(GetBoundNode()); }

void ShadowListRef::OnChildAdded(ReactComponent* child, size_t /*index*/) {
  ShadowScrollContentData* content = ShadowScrollContentData::FromNode(child);
  if (content == nullptr) {
    // Only a content node can fill the list; anything else is left out of it.
    QX_LOG(kListRefTag, CQXLogSeverity::Error, "%s: Invalid child type added to ListRef!", "Assertion failed");
    return;
  }
  // Holds one content node; a later one takes its place here.
  m_content = content;
  CQXFlexNode* style = content->GetYogaNode()->GetYGNode();
  // Percentages refer to the size OnUpdate passes to the layout: for a list of 300 by 200 the
  // content becomes 300 by 200 too.
  style->SetWidthPercent(100.0f);
  style->SetHeightPercent(100.0f);
  // Subscribing here and not in the constructor means that OnUpdate is asked for only once there
  // is content to lay out.
  if (IBridge* bridge = GetBridge()) bridge->AddUpdateSubscriber(this);
}

void ShadowListRef::OnChildRemoved(ReactComponent* child, size_t /*index*/) {
  // Children that OnChildAdded refused also pass through here, as does a content node that has
  // been replaced; neither may disturb the current content or its subscription.
  if (ShadowScrollContentData::FromNode(child) == nullptr || child != static_cast<ReactComponent*>(m_content)) return;
  if (IBridge* bridge = GetBridge()) bridge->RemoveUpdateSubscriber(this);
  // Unbinding may have cleared the controller's content already, in which case it is not cleared a
  // second time.
  if (m_controller.GetScrollContent() != nullptr) m_controller.SetScrollContent(nullptr);
  m_content = nullptr;
}

CQXTypedObject ShadowListRef::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

qx::dyn::Value ShadowListRef::GetDecoratedViewProps() {
  qx::dyn::Value props = ShadowViewRef::GetDecoratedViewProps();
  const CQXListView* list = GetCounterpart();
  if (list == nullptr) return props;
  const bool horizontal = list->IsHorizontalScrollEnabled();
  // Only one axis is reported, and horizontal wins: a list that scrolls both ways reports its
  // horizontal magnet.
  const CQXScrollingView::Magnets magnets = horizontal ? list->GetHorizontalMagnet() : list->GetVerticalMagnet();
  props.insert("horizontal", horizontal);
  props.insert("snapToAlignment", ListRefSnapAlignment(magnets.kind));
  // The cast drops the fraction, so an offset of 12.8 is reported as 12.
  props.insert("snapToInterval", static_cast<int64_t>(ListRefSnapOffset(magnets)));
  // True when either axis can scroll.
  props.insert("scrollEnabled", horizontal || list->IsVerticalScrollEnabled());
  return props;
}

CQXSceneNode* ShadowListRef::FindNode(CQXSceneView* parentView) { return FindNamedNode<CQXListView>(parentView); }

void ShadowListRef::ApplyKindProps(qx::dyn::Value props) { m_controller.ApplyProps(props); }

// The controller gets the list before the content that goes into it; OnKindCounterpartCleared
// undoes this in reverse order. m_content is null if no content has been added yet.
void ShadowListRef::OnKindCounterpartSet() {
  m_controller.SetCounterpart(this, GetCounterpart());
  m_controller.SetScrollContent(m_content);
}

void ShadowListRef::OnKindCounterpartCleared() {
  m_controller.SetScrollContent(nullptr);
  if (m_controller.GetCounterpart() != nullptr) m_controller.SetCounterpart(this, nullptr);
}

void ShadowListRef::OnUpdate() {
  // Skips the layout when nothing in the flexbox tree has changed since the last one.
  if (!m_yogaNode.IsDirty()) return;
  const CQXListView* list = GetCounterpart();
  // Returning here leaves the node dirty, so the layout is made up for on the first update after a
  // list is bound.
  if (list == nullptr) return;
  // The node is the root of its own layout, so the available size has to be supplied here, from
  // the list as the composition currently sizes it.
  m_yogaNode.CalculateLayout(glm::vec2(list->GetSize().x, list->GetSize().y));
}

void ShadowListRef::ScrollTo(float x, float y, bool animated) { m_controller.ScrollTo(glm::vec2(x, y), animated); }

void ShadowListRef::ScrollToEnd(bool animated) { m_controller.ScrollToEnd(animated); }

}  // namespace qx::react

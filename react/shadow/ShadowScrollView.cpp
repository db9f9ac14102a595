/*
 * Shows React children as the items of an engine list view. ShadowScrollView owns the list and
 * passes props, scroll commands and its single content child to the controller. The content node
 * is both the flexbox parent of the items and the source the list asks for their count, size and
 * views. Inserts under a displayed content are held back until a layout has given the items a
 * size; the layout's handler then announces them and copies margins and padding to the list. The
 * child order of the component tree and of the flexbox tree must stay the same, because an index
 * means the same item in both.
 */
#include "shadow/ShadowScrollView.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "component/DecoratedFocusView.h"
#include "controllers/LayoutPropForwarding.h"
#include "foundation/diagnostics/QxLog.h"
#include "layout/QxLayoutConfig.h"
#include "scene/node/QxSceneNode.h"
#include "utility/ViewBuilder.h"
#include "view/list/QxListView.h"
#include "view/list/QxStreamableView.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowScrollView);
QX_RTTI_REGISTER(qx::react::ShadowScrollContentData);

namespace {

constexpr const char* kScrollViewTag = "ShadowScrollView";
constexpr const char* kScrollContentTag = "ShadowScrollContentData";
constexpr const char* kScrollAssertion = "Assertion failed";
constexpr float kScrollItemDepth = 0.1f;

// The message is itself the format string and must contain exactly one %s, which receives the
// assertion text.
void LogScrollError(const char* tag, const char* message) {
  QX_LOG(tag, CQXLogSeverity::Error, message, kScrollAssertion);
}

// An item's view belongs either to nobody or to the list's placeholder while it is streamed in.
bool ScrollItemParentageIsValid(const ShadowView* view) {
  const CQXSceneNode* counterpart = view->GetCounterpart();
  const CQXSceneNode* parent = counterpart != nullptr ? counterpart->GetParent() : nullptr;
  return parent == nullptr || dynamic_cast<const CQXStreamableView*>(parent) != nullptr;
}

}  // namespace

ShadowScrollView::ShadowScrollView()
    : m_layoutEvent(this, "onLayout"),
      m_scrollEvent(this, "topScroll"),
      m_scrollBeginDragEvent(this, "topScrollBeginDrag"),
      m_scrollEndDragEvent(this, "topScrollEndDrag"),
      m_momentumScrollBeginEvent(this, "topMomentumScrollBegin"),
      m_momentumScrollEndEvent(this, "topMomentumScrollEnd") {
  ScrollListDirectEvents events;
  events.onLayout = &m_layoutEvent;
  m_controller.SetDirectEvents(events);
  m_controller.SetYogaNode(ShadowView::GetYogaNode());
}

// Children go from the last to the first, so no removal shifts the index of one still to go. The
// two calls after the loop clear the controller even when no content was ever connected.
ShadowScrollView::~ShadowScrollView() {
  // The content leaves while this node's hooks still run, so the list lets go of its items
  // before the controller goes.
  RemoveFromParent();
  while (GetChildCount() > 0) RemoveChild(GetChildCount() - 1);
  m_controller.SetScrollContent(nullptr);
  m_controller.SetCounterpart(this, nullptr);
}

qx::dyn::Value ShadowScrollView::GetDefaultProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("horizontal", false);
  props.insert("scrollEnabled", true);
  props.insert("scrollEventThrottle", 0.0);
  return props;
}

std::string ShadowScrollView::GetName() { return "RCTScrollView"; }

const std::string& ShadowScrollView::GetManagerName() {
  static const std::string kManager = "ScrollViewManager";
  return kManager;
}

qx::dyn::Value ShadowScrollView::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("horizontal", "boolean");
  props.insert("scrollEnabled", "boolean");
  props.insert("scrollEventThrottle", "int64");
  props.insert("testID", "string");
  props.insert("snapToAlignment", "string");
  props.insert("snapToInterval", "number");
  return props;
}

// The controller reads the props first, because the base call takes them by move and leaves
// nothing reliable behind.
void ShadowScrollView::ApplyProps(qx::dyn::Value props) {
  m_controller.ApplyProps(props);
  ShadowView::ApplyProps(std::move(props));
}

// A child of another type is logged and never reaches the controller, so the content connected
// before it stays in place.
void ShadowScrollView::OnChildAdded(ReactComponent* child, size_t /*index*/) {
  ShadowScrollContentData* content = ShadowScrollContentData::FromNode(child);
  if (content == nullptr) {
    LogScrollError(kScrollViewTag, "%s: Invalid child type added to ScrollView!");
    return;
  }
  m_controller.SetScrollContent(content);
}

void ShadowScrollView::OnChildRemoved(ReactComponent* child, size_t /*index*/) {
  ShadowScrollContentData* content = ShadowScrollContentData::FromNode(child);
  if (content == nullptr) {
    LogScrollError(kScrollViewTag, "%s: Invalid child type removed from ScrollView!");
    return;
  }
  // Only the content the controller holds is let go; another one was never connected.
  if (m_controller.GetScrollContent() == content) m_controller.SetScrollContent(nullptr);
}

CQXTypedObject ShadowScrollView::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

// The counterpart has to be a list view: GetListView finds it by a cast, and OnInitialized hands
// that result to the controller.
std::unique_ptr<CQXSceneNode> ShadowScrollView::CreateCounterpart(CQXSceneManager* sceneManager) {
  return ViewBuilder::CreateListView(sceneManager);
}

bool ShadowScrollView::OnInitialized() {
  m_controller.SetCounterpart(this, GetListView());
  return true;
}

void ShadowScrollView::ScrollTo(float x, float y, bool animated) { m_controller.ScrollTo(glm::vec2(x, y), animated); }

void ShadowScrollView::ScrollToEnd(bool animated) { m_controller.ScrollToEnd(animated); }

// Gives null while there is no counterpart, or when the counterpart is not a list.
CQXListView* ShadowScrollView::GetListView() const { return dynamic_cast<CQXListView*>(ShadowView::GetCounterpart()); }

// Starts vertical, so flag and flex direction agree before any prop arrives. The connected handler
// is what announces held-back items and updates the slots after a layout pass.
ShadowScrollContentData::ShadowScrollContentData() : m_layoutEvent(this, "onLayout") {
  m_yogaNode.SetOwner(this, typeid(ShadowScrollContentData).hash_code());
  SetHorizontal(false);
  m_yogaNode.SubtreeLayoutApplied.Connect(*static_cast<ReactComponent*>(this),
                                          [this](const YogaNode*) { OnSubtreeLayoutApplied(); });
}

ShadowScrollContentData::~ShadowScrollContentData() {
  // The parent takes the adapter out of its list while this node can still answer it; the items
  // then leave the flexbox node, which must be empty when it goes.
  RemoveFromParent();
  while (GetChildCount() > 0) RemoveChild(GetChildCount() - 1);
}

// Null for a node of another type; the scroll view's child hooks rely on that to tell content from
// a wrong child.
ShadowScrollContentData* ShadowScrollContentData::FromNode(ReactComponent* node) {
  return ComponentCast<ShadowScrollContentData>(node);
}

std::string ShadowScrollContentData::GetName() { return "RCTScrollContentView"; }

const std::string& ShadowScrollContentData::GetManagerName() {
  static const std::string kManager = "EmptyManager";
  return kManager;
}

YogaNode* ShadowScrollContentData::GetYogaNode() { return &m_yogaNode; }

void ShadowScrollContentData::SetupDecoratorMap(DecoratorMap<ShadowScrollContentData>& map) {
  SetupPaddingDecorators(map);
}

// Props go only through this class's decorator map, where SetupDecoratorMap registers the padding
// decorators.
void ShadowScrollContentData::ApplyProps(qx::dyn::Value props) {
  DecoratorMap<ShadowScrollContentData>::Get().Decorate(*this, std::move(props));
}

// Every check comes before the first change, so a rejected child leaves both trees and the record
// of new items untouched. An index equal to the child count is valid and appends.
void ShadowScrollContentData::InsertChildAt(ReactComponent* child, size_t index) {
  if (child == nullptr) {
    LogScrollError(kScrollContentTag, "%s: Child must not be null!");
    return;
  }
  if (index > GetChildCount()) {
    LogScrollError(kScrollContentTag, "%s: Insertion index is out of range!");
    return;
  }
  ShadowView* view = ShadowView::FromNode(child);
  if (view == nullptr) {
    LogScrollError(kScrollContentTag, "%s: Child must be a shadow view!");
    return;
  }
  view->SetParentageCheck(&ScrollItemParentageIsValid);
  // The list places the item's slot; the view stands at the slot's top-left.
  view->GetViewController().SetPlacedInSlot(true);
  // Decided by the number of children the view has at the moment it is inserted; a view without a
  // counterpart gets no mark.
  if (view->GetChildCount() == 0) {
    if (CQXSceneNode* counterpart = view->GetCounterpart()) {
      counterpart->SetProperty(CQXString("isSpacerNode"), CQXString("true"));
    }
  }
  ReactComponent::InsertChildAt(child, index);
  // Same index as in the component tree: RemoveChildAt later removes from both trees by one index.
  m_yogaNode.InsertChild(view->GetYogaNode(), static_cast<uint32_t>(index));
  // The list asks the item's size when it hears of it. Laying the whole content out for every
  // item of a batch made a batch of N items cost N layouts of N items; the announcement waits
  // for the one layout after the batch instead.
  if (GetScrollingNode() != nullptr) {
    // The child is recorded, not its index, since a later insert of the same batch may shift it.
    // AnnounceInsertedItems looks up where it ended.
    m_unannouncedItems.insert(child);
    return;
  }
  // With no counterpart above there is no size to lay out against and nothing to wait for, so the
  // insert is announced at once.
  ItemInserted.Emit(static_cast<unsigned int>(index));
}

const CQXSceneNode* ShadowScrollContentData::GetScrollingNode() const {
  const ReactComponent* parent = GetParent();
  return parent != nullptr ? parent->GetCounterpart() : nullptr;
}

// Brings the list up to date with the recorded inserts, laying out first if the flexbox tree is
// dirty. That layout normally reaches this method again through OnSubtreeLayoutApplied and empties
// the record there, hence the second check for emptiness; the code after it covers a layout that
// did not announce.
void ShadowScrollContentData::AnnounceInsertedItems() {
  if (m_unannouncedItems.empty()) return;
  const CQXSceneNode* scrolling = GetScrollingNode();
  if (scrolling == nullptr) {
    // Only the record is dropped; the items remain children and GetItemCount still counts them.
    m_unannouncedItems.clear();
    return;
  }
  // The layout's handler announces them (unless the content is not displayed).
  if (m_yogaNode.IsDirty()) m_yogaNode.CalculateLayout(glm::vec2(scrolling->GetSize().x, scrolling->GetSize().y));
  if (m_unannouncedItems.empty()) return;
  // Only inserts came since the last announcement (a removal announces first), so announcing the
  // new items from the first to the last position gives the list each one where it now stands,
  // with every item before it already known.
  std::unordered_set<const ReactComponent*> items;
  // Swapping empties the record before the first signal goes out, so a listener that leads back
  // here does not announce the same item twice.
  items.swap(m_unannouncedItems);
  const std::vector<ReactComponent*> children = GetChildren();
  // Example: the list knows A, B and the children are now X, A, Y, B. Announcing 0 gives X, A, B
  // and announcing 2 gives X, A, Y, B. The loop ends early once every recorded item is found.
  for (size_t index = 0; index < children.size() && !items.empty(); ++index) {
    if (items.erase(children[index]) != 0) ItemInserted.Emit(static_cast<unsigned int>(index));
  }
}

void ShadowScrollContentData::ForgetInsertedItems() { m_unannouncedItems.clear(); }

// ItemRemoved goes out while the child is still in the component tree, so a listener can still use
// its index. Removing index 2 of 3 children, GetChildCount is still 3 and ReleaseItem accepts 2;
// with the child taken out first, the same call would log an index out of range.
ReactComponent* ShadowScrollContentData::RemoveChildAt(size_t index) {
  if (index >= GetChildCount()) {
    LogScrollError(kScrollContentTag, "%s: Removal index is out of range!");
    return nullptr;
  }
  // The list hears of the removal after every insert before it.
  AnnounceInsertedItems();
  m_yogaNode.RemoveChildAt(index);
  ItemRemoved.Emit(static_cast<unsigned int>(index));
  ReactComponent* removed = ReactComponent::RemoveChildAt(index);
  // Undoes the slot placement set at insertion, so the view can be positioned normally under
  // another parent.
  if (ShadowView* view = ShadowView::FromNode(removed)) view->GetViewController().SetPlacedInSlot(false);
  return removed;
}

CQXTypedObject ShadowScrollContentData::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

CQXTypedObject ShadowScrollContentData::GetTypedObject() { return {&GetClassTypeInfo(), this}; }

// Flag and flex direction must change together: layout follows the direction, while
// UpdateContentSize follows the flag.
void ShadowScrollContentData::SetHorizontal(bool horizontal) {
  m_horizontal = horizontal;
  m_yogaNode.GetYGNode()->SetFlexDirection(horizontal ? EQXFlexDirection::Row : EQXFlexDirection::Column);
}

void ShadowScrollContentData::SetViewportSize(float width, float height) { m_viewportSize = glm::vec2(width, height); }

// Adds the slots up along the scroll axis and takes the largest across it. Vertical example: items
// of 100x50 with margins of 5 all round and 80x30 without margins, in a padding of 10, give a
// width of max(110, 80) + 20 = 130 and a height of 60 + 30 + 20 = 110.
void ShadowScrollContentData::UpdateContentSize() {
  // The items' slots, their margin boxes, in the content's padding.
  glm::vec2 size(0.0f);
  const size_t count = GetChildCount();
  for (size_t i = 0; i < count; ++i) {
    YogaNode* yoga = GetChildAt(i)->GetYogaNode();
    if (yoga == nullptr) continue;
    const CQXLayout::Edges margins = ItemMargins(i);
    const glm::vec2 item = yoga->GetLayoutSize() + glm::vec2(margins.Sum(0), margins.Sum(1));
    if (m_horizontal) {
      size.x += item.x;
      size.y = std::max(size.y, item.y);
    } else {
      size.y += item.y;
      size.x = std::max(size.x, item.x);
    }
  }
  // Empty content takes the viewport's extent across the scroll axis and zero along it, without
  // padding: a 400x300 viewport gives 400x0 when vertical.
  if (count == 0) {
    if (m_horizontal) {
      size.y = m_viewportSize.y;
    } else {
      size.x = m_viewportSize.x;
    }
  } else {
    const CQXLayout::Edges padding = ContentPadding();
    size += glm::vec2(padding.Sum(0), padding.Sum(1));
  }
  // The new size is stored even when nobody listens, and onLayout is sent only for a change.
  if (size == m_contentSize) return;
  m_contentSize = size;
  if (!ListensTo("onLayout")) return;
  qx::dyn::Value layout = qx::dyn::Value::makeObject();
  layout.insert("width", static_cast<double>(size.x));
  layout.insert("height", static_cast<double>(size.y));
  qx::dyn::Value payload = qx::dyn::Value::makeObject();
  payload.insert("layout", std::move(layout));
  m_layoutEvent(std::move(payload));
}

// Reads the margins the last layout computed, not the props. An index out of range or a child
// without a flexbox node gives default edges.
CQXLayout::Edges ShadowScrollContentData::ItemMargins(size_t index) const {
  CQXLayout::Edges margins;
  const YogaNode* yoga = index < GetChildCount() ? GetChildAt(index)->GetYogaNode() : nullptr;
  if (yoga == nullptr) return margins;
  const CQXFlexNode& node = *yoga->GetYGNode();
  margins.left = node.GetLayoutMargin(EQXFlexEdge::Left);
  margins.top = node.GetLayoutMargin(EQXFlexEdge::Top);
  margins.right = node.GetLayoutMargin(EQXFlexEdge::Right);
  margins.bottom = node.GetLayoutMargin(EQXFlexEdge::Bottom);
  return margins;
}

CQXLayout::Edges ShadowScrollContentData::ContentPadding() const {
  const CQXFlexNode& node = *m_yogaNode.GetYGNode();
  CQXLayout::Edges padding;
  padding.left = node.GetLayoutPadding(EQXFlexEdge::Left);
  padding.top = node.GetLayoutPadding(EQXFlexEdge::Top);
  padding.right = node.GetLayoutPadding(EQXFlexEdge::Right);
  padding.bottom = node.GetLayoutPadding(EQXFlexEdge::Bottom);
  return padding;
}

// Copies the flexbox margins and padding to the list's own layout, so that it spaces the items as
// flexbox did.
void ShadowScrollContentData::UpdateItemSlots() {
  const ReactComponent* parent = GetParent();
  auto* list = dynamic_cast<CQXListView*>(parent != nullptr ? parent->GetCounterpart() : nullptr);
  // While the counts differ, a placeholder's index may belong to another child, so nothing is
  // copied.
  if (list == nullptr || list->GetItemCount() != GetChildCount()) return;
  bool changed = false;
  for (uint32_t index = 0; index < list->GetItemCount(); ++index) {
    CQXSceneNode* placeholder = list->GetPlaceholder(index);
    CQXLayoutConfig* config = placeholder != nullptr ? CQXLayout::GetChildConfig(*placeholder) : nullptr;
    if (config == nullptr) continue;
    const CQXLayout::Edges margins = ItemMargins(index);
    if (config->GetMargins() == margins) continue;
    config->SetMargins(margins);
    changed = true;
  }
  if (auto* layout = dynamic_cast<CQXLayout*>(list->GetLayout())) {
    // A list whose layout a composition padded keeps that padding until the content has its own.
    const CQXLayout::Edges padding = ContentPadding();
    // Once the content has padded the list, a padding that returns to zero is written too, because
    // m_padsList stays set.
    if ((m_padsList || padding != CQXLayout::Edges{}) && layout->GetPadding() != padding) {
      layout->SetPadding(padding);
      m_padsList = true;
      changed = true;
    }
  }
  // One invalidation covers all slots, and none is made when every value already matched, which
  // spares the list a needless measure after each layout pass.
  if (changed) list->InvalidateLayout(CQXSceneNode::LayoutMeasure);
}

uint32_t ShadowScrollContentData::GetItemCount() { return static_cast<uint32_t>(GetChildCount()); }

// The size excludes margins, which reach the list separately through UpdateItemSlots. It is
// meaningful only after a layout, which is why inserts are announced late.
glm::vec3 ShadowScrollContentData::GetItemSize(uint32_t index) {
  if (index >= GetChildCount()) {
    LogScrollError(kScrollContentTag, "%s: Node index out of range!");
    return glm::vec3(0.0f);
  }
  YogaNode* yoga = GetChildAt(index)->GetYogaNode();
  const glm::vec2 size = yoga != nullptr ? yoga->GetLayoutSize() : glm::vec2(0.0f);
  return glm::vec3(size.x, size.y, kScrollItemDepth);
}

std::unique_ptr<CQXSceneNode> ShadowScrollContentData::BuildItem(uint32_t index, CQXSceneManager* /*manager*/) {
  if (index >= GetChildCount()) {
    LogScrollError(kScrollContentTag, "%s: Node index out of range!");
    return nullptr;
  }
  CQXSceneNode* counterpart = GetChildAt(index)->GetCounterpart();
  // Focus may enter an item of a list: it searches inside the item's view.
  if (auto* focusView = dynamic_cast<CQXDecoratedFocusView*>(counterpart)) focusView->SetFocusContainer(true);
  // This pointer is a loan: the shadow view keeps owning its counterpart. The holder must give it
  // back through ReleaseItem, since destroying it would delete a node the shadow view still uses.
  return std::unique_ptr<CQXSceneNode>(counterpart);
}

// The index serves only the check. A bad index or a null node is logged, yet the pointer is
// released in every case, so leaving this method never deletes the view.
void ShadowScrollContentData::ReleaseItem(uint32_t index, std::unique_ptr<CQXSceneNode> node) {
  if (index >= GetChildCount()) {
    LogScrollError(kScrollContentTag, "%s: Node index out of range!");
  } else if (node == nullptr) {
    LogScrollError(kScrollContentTag, "%s: Node shouldn't be null!");
  }
  // Whatever comes back is a shadow view's counterpart, owned by that node.
  (void)node.release();
}

void ShadowScrollContentData::OnSubtreeLayoutApplied() {
  // Announcing comes first because UpdateItemSlots does nothing until the list's item count equals
  // the number of children.
  AnnounceInsertedItems();
  UpdateItemSlots();
}

}  // namespace qx::react

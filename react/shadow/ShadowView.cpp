#include "shadow/ShadowView.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <typeinfo>
#include <utility>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "component/DecoratedFocusView.h"
#include "component/events/TouchEvent.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "props/Transform.h"
#include "props/TryInitFromValue.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowTree.h"
#include "signal/event/QxDeferredDeletion.h"
#include "utility/ViewBuilder.h"
#include "view/QxSceneView.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowView);

namespace {

constexpr const char* kShadowViewTag = "ShadowView";
constexpr const char* kShadowViewAssertion = "Assertion failed";

// The largest offset and edge of a view's frame: far past any screen or scrolled content, and small
// enough that the engine's pixel arithmetic on frames (viewports and clip rectangles in 32-bit
// integers) stays defined, where flexbox places whatever a bundle asks for, 1e308 included.
constexpr float kLargestFrame = 1.0e7f;

// NaN is 0, anything else held to the range; clamped tells that a value changed.
float ShadowViewFrameValue(float value, bool& clamped) {
  const float held = std::isnan(value) ? 0.0f : std::clamp(value, -kLargestFrame, kLargestFrame);
  clamped = clamped || !(held == value);
  return held;
}

// A shadow child has a place in both trees only with a flexbox node and an
// engine view.
bool MeetsShadowViewChildCriteria(ReactComponent* child) {
  return child != nullptr && child->GetYogaNode() != nullptr && child->GetCounterpart() != nullptr;
}

void LogShadowViewChildCriteria(ReactComponent* child) {
  const std::string name = child != nullptr ? child->GetName() : std::string();
  QX_LOG(kShadowViewTag, CQXLogSeverity::Error, "%s: Child of type '%s' does not meet ShadowView child criteria!",
         kShadowViewAssertion, name.c_str());
}

// The counterpart the node's scene parent must be: that of the shadow view
// owning the parent of its flexbox node, or none.
bool ShadowViewParentageIsSynced(const ShadowView* view) {
  const CQXSceneNode* counterpart = view->GetCounterpart();
  const CQXSceneNode* sceneParent = counterpart != nullptr ? counterpart->GetParent() : nullptr;
  const CQXSceneNode* expected = nullptr;
  if (const YogaNode* yogaParent = view->GetYogaNode()->GetParent()) {
    if (yogaParent->GetOwnerTypeHash() == typeid(ShadowView).hash_code()) {
      expected = static_cast<const ShadowView*>(yogaParent->GetOwner())->GetCounterpart();
    }
  }
  return sceneParent == expected;
}

}  // namespace

ShadowView* ShadowView::FromNode(ReactComponent* node) { return ComponentCast<ShadowView>(node); }

ShadowView::ShadowView() : m_timelinesLoadedEvent(this, "onTimelinesLoaded"), m_layoutEvent(this, "onLayout") {
  m_yogaNode.SetOwner(this, typeid(ShadowView).hash_code());
  ViewDirectEvents events;
  events.onLayout = &m_layoutEvent;
  events.onTimelinesLoaded = &m_timelinesLoadedEvent;
  m_viewController.SetDirectEvents(events);
  // The controller hears a new layout before the node turns it into position
  // and size.
  m_viewController.SetYogaNode(&m_yogaNode);
  m_yogaNode.LayoutApplied.Connect(*this, &ShadowView::OnLayoutApplied);
  m_parentageCheck = &ShadowViewParentageIsSynced;
}

ShadowView::~ShadowView() {
  RemoveFromParent();
  // A view still shown elsewhere (a departing child's in its old parent's) leaves it first.
  if (m_counterpart != nullptr) {
    if (CQXSceneNode* sceneParent = m_counterpart->GetParent()) (void)sceneParent->RemoveChild(m_counterpart).release();
  }
  // The children keep their counterparts: take them out of this one before it
  // goes, while this node's own hooks still run (the base's destructor would
  // only unlink them).
  while (GetChildCount() > 0) RemoveChild(GetChildCount() - 1);
  if (m_counterpart != nullptr) {
    // Departing children's views go back to their nodes, which own them.
    for (const std::shared_ptr<ReactComponentProxy>& proxy : m_departingChildren) {
      ReactComponent* child = proxy->GetNode();
      CQXSceneNode* view = child != nullptr ? child->GetCounterpart() : nullptr;
      if (view != nullptr && view->GetParent() == m_counterpart) (void)m_counterpart->RemoveChild(view).release();
    }
    m_viewController.SetCounterpart(nullptr);
    QxDeleteLater(std::unique_ptr<CQXSceneNode>(m_counterpart));
    m_counterpart = nullptr;
  }
}

void ShadowView::KeepDepartingChild(ShadowView& child) {
  CQXSceneNode* view = child.GetCounterpart();
  if (m_counterpart == nullptr || view == nullptr || view->GetParent() != nullptr) return;
  std::unique_ptr<CQXSceneNode> owned(view);
  // A refused view stays with its node, which owns it.
  if (m_counterpart->AddChild(std::move(owned)) == nullptr) {
    (void)owned.release();
    return;
  }
  // Proxies of children already gone are dropped on the way.
  m_departingChildren.erase(
      std::remove_if(m_departingChildren.begin(), m_departingChildren.end(),
                     [](const std::shared_ptr<ReactComponentProxy>& proxy) { return proxy->GetNode() == nullptr; }),
      m_departingChildren.end());
  m_departingChildren.push_back(child.GetProxy());
}

bool ShadowView::Init(IBridge* bridge, uint64_t tag, const CQXString& reactClassName) {
  if (!ReactComponent::Init(bridge, tag, reactClassName)) {
    QX_LOG(kShadowViewTag, CQXLogSeverity::Error, "%s: Failed to initialize ReactComponent with tag %llu!",
           kShadowViewAssertion, static_cast<unsigned long long>(tag));
    return false;
  }
  m_viewController.SetOwner(this);

  CQXApp* app = CQXAppContext::GetInstance()->GetApp();
  std::unique_ptr<CQXSceneNode> counterpart = CreateCounterpart(app != nullptr ? app->GetSceneManager() : nullptr);
  if (counterpart == nullptr) {
    QX_LOG(kShadowViewTag, CQXLogSeverity::Error, "%s: Failed to create counterpart for ShadowView tag#%llu!",
           kShadowViewAssertion, static_cast<unsigned long long>(tag));
    return false;
  }
  if (m_counterpart != nullptr) {
    m_viewController.SetCounterpart(nullptr);
    QxDeleteLater(std::unique_ptr<CQXSceneNode>(m_counterpart));
  }
  m_counterpart = counterpart.release();

  if (!m_counterpart->GetName().IsEmpty()) {
    QX_LOG(
        kShadowViewTag, CQXLogSeverity::Error,
        "%s: Custom view name '%s' for instance of class '%s' will be overwritten! Avoid using " "CQXSceneNode::SetName() in your ShadowView subclass.",
        kShadowViewAssertion, m_counterpart->GetName().GetCString(), reactClassName.GetCString());
    return false;
  }
  std::string name = "React:";
  name += reactClassName.GetStdString();
  name += ':';
  name += std::to_string(tag);
  m_counterpartName = CQXString(std::move(name));
  m_counterpart->SetName(m_counterpartName);

  if (m_counterpart->GetUniqueNumber() < CQXSceneNode::kFirstUniqueNumber) {
    QX_LOG(
        kShadowViewTag, CQXLogSeverity::Error,
        "%s: Custom view ID '%d' for instance of class '%s' will be overwritten! Avoid using CQXSceneNode::SetID() " "in your ShadowView subclass. The view ID is assumed to be its React tag.",
        kShadowViewAssertion, m_counterpart->GetUniqueNumber(), reactClassName.GetCString());
    return false;
  }
  m_counterpart->SetUniqueNumber(static_cast<int32_t>(static_cast<uint32_t>(tag)));
  m_viewController.SetCounterpart(m_counterpart);
  return OnInitialized();
}

std::string ShadowView::GetName() { return "RCTView"; }

const std::string& ShadowView::GetManagerName() {
  static const std::string kEmptyManager = "EmptyManager";
  return kEmptyManager;
}

qx::dyn::Value ShadowView::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("opacity", "number");
  props.insert("pointerEvents", "string");
  props.insert("isTVSelectable", "boolean");
  props.insert("testID", "string");
  props.insert("accessible", "boolean");
  return props;
}

bool ShadowView::AcceptsEvent(const Event& event) {
  if (dynamic_cast<const TouchEvent*>(&event) == nullptr) return true;
  static const ViewPropTypes::PointerEvents none = ViewPropTypes::PointerEvents::FromString("none");
  static const ViewPropTypes::PointerEvents boxNone = ViewPropTypes::PointerEvents::FromString("box-none");
  static const ViewPropTypes::PointerEvents boxOnly = ViewPropTypes::PointerEvents::FromString("box-only");
  const ViewPropTypes::PointerEvents& own = m_viewController.GetViewProps().pointerEvents;
  if (own == none || own == boxNone) return false;
  for (ReactComponent* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
    if (ShadowView* view = ShadowView::FromNode(ancestor)) {
      const ViewPropTypes::PointerEvents& theirs = view->GetViewController().GetViewProps().pointerEvents;
      if (theirs == none || theirs == boxOnly) return false;
    }
  }
  return true;
}

YogaNode* ShadowView::GetYogaNode() { return &m_yogaNode; }
const YogaNode* ShadowView::GetYogaNode() const { return &m_yogaNode; }
CQXSceneNode* ShadowView::GetCounterpart() const { return m_counterpart; }
CQXSceneNode* ShadowView::GetCounterpart() { return m_counterpart; }

void ShadowView::OnChildAdded(ReactComponent* child, size_t index) {
  if (!MeetsShadowViewChildCriteria(child)) {
    LogShadowViewChildCriteria(child);
    return;
  }
  CheckState();
  m_yogaNode.InsertChild(child->GetYogaNode(), static_cast<uint32_t>(index));
  if (m_counterpart != nullptr) {
    std::unique_ptr<CQXSceneNode> owned(child->GetCounterpart());
    // A refused child stays with its node, which owns it.
    if (m_counterpart->AddChild(std::move(owned), static_cast<int32_t>(index)) == nullptr) (void)owned.release();
  }
  CheckState();
}

void ShadowView::OnChildRemoved(ReactComponent* child, size_t /*index*/) {
  if (!MeetsShadowViewChildCriteria(child)) {
    LogShadowViewChildCriteria(child);
    return;
  }
  m_yogaNode.RemoveChild(child->GetYogaNode());
  if (m_counterpart != nullptr) {
    // The child node owns its counterpart again.
    (void)m_counterpart->RemoveChild(child->GetCounterpart()).release();
  }
  CheckState();
}

void ShadowView::OnChildReordered(ReactComponent* child, size_t fromIndex, size_t toIndex) {
  if (!MeetsShadowViewChildCriteria(child)) {
    LogShadowViewChildCriteria(child);
    return;
  }
  m_yogaNode.RemoveChild(child->GetYogaNode());
  m_yogaNode.InsertChild(child->GetYogaNode(), static_cast<uint32_t>(toIndex));
  if (m_counterpart == nullptr ||
      !m_counterpart->MoveChild(static_cast<int32_t>(fromIndex), static_cast<int32_t>(toIndex))) {
    QX_LOG(kShadowViewTag, CQXLogSeverity::Error, "%s: Failed to reorder counterpart children!", kShadowViewAssertion);
    return;
  }
  CheckState();
}

void ShadowView::ApplyProps(qx::dyn::Value props) { m_viewController.ApplyProps(props); }

CQXTypedObject ShadowView::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

std::unique_ptr<CQXSceneNode> ShadowView::CreateCounterpart(CQXSceneManager* sceneManager) {
  return ViewBuilder::Create(sceneManager, CQXString(CQXDecoratedFocusView::GetClassTypeInfo().GetName()));
}

void ShadowView::OnLayoutApplied() {
  // Equal zIndex values keep child order; the order is only touched when they
  // differ.
  // The children are only sorted when two of them differ: a container of many children that share
  // one zIndex (nearly every one) builds nothing at each layout.
  const size_t childCount = GetChildCount();
  std::optional<int> firstZIndex;
  bool zIndicesDiffer = false;
  for (size_t i = 0; i < childCount && !zIndicesDiffer; ++i) {
    ShadowView* view = ShadowView::FromNode(GetChildAt(i));
    if (view == nullptr || view->GetCounterpart() == nullptr) continue;
    const int zIndex = view->GetViewController().GetViewProps().zIndex;
    if (!firstZIndex) firstZIndex = zIndex;
    zIndicesDiffer = *firstZIndex != zIndex;
  }
  if (zIndicesDiffer) {
    std::multimap<int, CQXSceneNode*> byZIndex;
    for (ReactComponent* child : GetChildren()) {
      ShadowView* view = ShadowView::FromNode(child);
      if (view == nullptr || view->GetCounterpart() == nullptr) continue;
      byZIndex.emplace(view->GetViewController().GetViewProps().zIndex, view->GetCounterpart());
    }
    CQXSceneNode* previous = nullptr;
    for (const auto& entry : byZIndex) {
      if (previous != nullptr) CQXSceneNode::DrawAfter(entry.second, previous);
      previous = entry.second;
    }
  }
  // The focus engine keeps nothing of the draw order (it collects its
  // candidates anew at every search), so a new order needs no word to it.
  OnLayoutAppliedWithPositionOffset(glm::vec3(0.0f));
}

void ShadowView::OnLayoutAppliedWithPositionOffset(glm::vec3 offset) {
  const glm::vec2 layoutPosition = m_yogaNode.GetLayoutPosition();
  const glm::vec2 layoutSize = m_yogaNode.GetLayoutSize();
  glm::vec3 size(std::round(layoutSize.x), std::round(layoutSize.y), 0.1f);
  const glm::vec3 layoutOrigin(std::round(layoutPosition.x), std::round(layoutPosition.y), 0.0f);
  // JavaScript hears of the frame in its parent's box; in a list's slot the counterpart's origin is
  // the slot's top-left, which the list places.
  glm::vec3 position = offset + layoutOrigin;
  glm::vec3 placed = m_viewController.IsPlacedInSlot() ? offset : position;

  const qx::dyn::Value& props = GetProps();
  if (props.isObject()) {
    if (const qx::dyn::Value* value = props.find("transform")) {
      if (const std::optional<Transform> transform = TryInitFromValue<Transform>(*value)) {
        const glm::vec3 moved = m_viewController.ApplyTransform(*transform, placed, layoutSize) - placed;
        position += moved;
        placed += moved;
      }
    }
  }

  bool clamped = false;
  for (int i = 0; i < 2; ++i) {
    position[i] = ShadowViewFrameValue(position[i], clamped);
    placed[i] = ShadowViewFrameValue(placed[i], clamped);
    size[i] = ShadowViewFrameValue(size[i], clamped);
  }
  if (clamped) {
    QX_LOG(kShadowViewTag, CQXLogSeverity::Warning, "View %llu: its frame is held to %g units either way.",
           static_cast<unsigned long long>(GetTag()), static_cast<double>(kLargestFrame));
  }

  // The completion may run after an animation; by then the node may be gone.
  std::function<void()> completion = [proxy = GetProxy(), position, size] {
    if (ReactComponent* node = proxy->GetNode()) static_cast<ShadowView*>(node)->DispatchLayoutEvent(position, size);
  };
  IBridge* bridge = GetBridge();
  if (ShadowTree* tree = bridge != nullptr ? bridge->GetShadowTree() : nullptr) {
    tree->AnimateLayoutChange(this, placed, size, std::move(completion));
    return;
  }
  // Without a tree (a node on its own) the change applies at once, as the tree applies it.
  ApplyLayoutAtOnce(placed, size, completion);
}

void ShadowView::ApplyLayoutAtOnce(const glm::vec3& position, const glm::vec3& size,
                                   const std::function<void()>& completion) {
  if (m_counterpart == nullptr) return;
  m_counterpart->SetSize(size, true);
  m_counterpart->SetPosition(position);
  if (completion) completion();
}

bool ShadowView::OnInitialized() { return true; }

void ShadowView::DispatchLayoutEvent(const glm::vec3& position, const glm::vec3& size) {
  // Only a view JavaScript listens to hears of its frame; the frame is remembered only once told,
  // so a listener added later hears of the next layout.
  if (!ListensTo("onLayout")) return;
  if (position == m_appliedPosition && size == m_appliedSize) return;
  m_appliedPosition = position;
  m_appliedSize = size;
  qx::dyn::Value layout = qx::dyn::Value::makeObject();
  layout.insert("x", static_cast<double>(position.x));
  layout.insert("y", static_cast<double>(position.y));
  layout.insert("width", static_cast<double>(size.x));
  layout.insert("height", static_cast<double>(size.y));
  qx::dyn::Value payload = qx::dyn::Value::makeObject();
  payload.insert("layout", std::move(layout));
  m_layoutEvent(std::move(payload));
}

void ShadowView::SetParentageCheck(ParentageCheck check) { m_parentageCheck = std::move(check); }

void ShadowView::CheckState() {
  if (m_counterpart == nullptr) {
    QX_LOG(kShadowViewTag, CQXLogSeverity::Error, "%s: State invalid: counterpart is null!", kShadowViewAssertion);
  } else if (m_counterpart->GetUniqueNumber() < 1 ||
             static_cast<uint64_t>(m_counterpart->GetUniqueNumber()) != GetTag()) {
    QX_LOG(kShadowViewTag, CQXLogSeverity::Error, "%s: State mismatch: counterpart ID and react tag have diverged!",
           kShadowViewAssertion);
  }
  if (!m_parentageCheck || !m_parentageCheck(this)) {
    QX_LOG(kShadowViewTag, CQXLogSeverity::Error, "%s: State invalid: parentage is not synced!", kShadowViewAssertion);
  }
}

}  // namespace qx::react

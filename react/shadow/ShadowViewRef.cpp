/*
 * Ties a React component to a layer that a loaded composition already contains, instead of making
 * a view for it. Binding is tried when the node is added under a parent reference that has a root
 * node, when a composition loads, and when a reference above it binds. Until it succeeds,
 * ApplyProps collects props, and Bind hands them over as its last step. The rest turns on
 * m_boundNode: child references look their names up in the view it gives, so references bind from
 * the top down, and removal from the parent clears it again.
 */
#include "shadow/ShadowViewRef.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "props/TryInitFromValue.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowComposition.h"
#include "view/QxSceneView.h"
#include "view/decorated/QxDecoratedView.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowViewRef);

namespace {

constexpr const char* kShadowViewRefTag = "ShadowViewRef";
constexpr const char* kShadowViewRefAssertion = "Assertion failed";
const CQXString kViewRefNotFound("ViewRef with name '%1' was not found in parent ref '%2'!");
const CQXString kViewRefInvalidParent("ViewRef with name '%1' has invalid parent ref with name '%2'!");
const char* const kViewRefHint =
    "Make sure the ViewRef's 'name' prop exists as a layer in After Effects and is a descendant of the parent ref.";

// The scene view a reference placed under parent looks its name up in.
CQXSceneView* SceneViewForChildren(const IShadowRef* parent) { return parent->GetSceneView(); }

std::string FormatViewRefLine(const CQXString& pattern, const CQXString& name, const CQXString& parentName) {
  return pattern.Format(name).Format(parentName).GetStdString();
}

// A colour channel of 0..1 as a byte.
uint32_t ViewRefChannelByte(float channel) {
  if (channel <= 0.0f) return 0;
  if (channel >= 1.0f) return 255;
  // Scaling by 256 and truncating gives each byte value an equal band of 1/256: 0.25 becomes 64,
  // 0.5 becomes 128, and everything from 255/256 up becomes 255.
  const float scaled = channel * 256.0f;
  return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

}  // namespace

ShadowViewRef::ShadowViewRef()
    : m_layoutEvent(this, "onLayout"),
      m_compositionDidLoadEvent(this, "onCompositionDidLoad"),
      m_timelinesLoadedEvent(this, "onTimelinesLoaded"),
      m_focusEvent(this, "onFocus"),
      m_blurEvent(this, "onBlur"),
      m_focusInDescendantsEvent(this, "onFocusInDescendants"),
      m_blurInDescendantsEvent(this, "onBlurInDescendants") {
  // The controller gets the addresses of this node's own event members. m_compositionDidLoadEvent
  // is not among them, as Bind raises that one itself.
  ViewDirectEvents events;
  events.onLayout = &m_layoutEvent;
  events.onTimelinesLoaded = &m_timelinesLoadedEvent;
  events.onFocus = &m_focusEvent;
  events.onBlur = &m_blurEvent;
  events.onFocusInDescendants = &m_focusInDescendantsEvent;
  events.onBlurInDescendants = &m_blurInDescendantsEvent;
  m_viewController.SetDirectEvents(events);
}

// OnKindCounterpartCleared is not called here: the derived part is already destroyed, so a virtual
// call would reach only the empty base version. Each kind has to release its own controller in its
// own destructor.
ShadowViewRef::~ShadowViewRef() {
  // The bound layer belongs to the composition; only the controller's hold on it goes.
  m_viewController.SetCounterpart(nullptr);
  m_boundNode = nullptr;
  m_parentRef = nullptr;
}

std::string ShadowViewRef::GetName() { return "ViewRef"; }

const std::string& ShadowViewRef::GetManagerName() {
  static const std::string kEmptyManager = "EmptyManager";
  return kEmptyManager;
}

qx::dyn::Value ShadowViewRef::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("name", "string");
  props.insert("focusable", "boolean");
  props.insert("testID", "string");
  props.insert("isTVSelectable", "boolean");
  props.insert("visible", "boolean");
  props.insert("accessible", "boolean");
  return props;
}

CQXSceneNode* ShadowViewRef::GetCounterpart() const { return m_boundNode; }
CQXSceneNode* ShadowViewRef::GetCounterpart() { return m_boundNode; }

void ShadowViewRef::OnAddedToParent(ReactComponent* parent) {
  // ReactComponent and IShadowRef are unrelated bases, so only a dynamic_cast can get from one to
  // the other.
  if (auto* reference = dynamic_cast<IShadowRef*>(parent)) {
    m_parentRef = reference;
    // With no root node yet, binding is left to OnCompositionLoaded or to the parent reference,
    // which binds its children once it is bound itself.
    if (GetRootNode() != nullptr) Bind();
    return;
  }
  QX_LOG(kShadowViewRefTag, CQXLogSeverity::Error,
         "%s: ShadowViewRefs may only be added under <Composition> or another <-Ref>!", kShadowViewRefAssertion);
}

void ShadowViewRef::OnRemovedFromParent(ReactComponent* /*oldParent*/) {
  m_parentRef = nullptr;
  m_failedLookupView = nullptr;
  m_lookupFailureReported = false;
  // The kind hook below runs only if a layer was bound, so each cleared call answers an earlier
  // set call.
  if (m_boundNode == nullptr) return;
  // Must come before m_boundNode is reset, so that a kind can still reach its layer through
  // GetBoundNode while letting go of it.
  OnKindCounterpartCleared();
  m_boundNode = nullptr;
  m_viewController.SetCounterpart(nullptr);
}

void ShadowViewRef::ApplyProps(qx::dyn::Value props) {
  if (m_boundNode == nullptr) {
    // Each update holds only what changed: an earlier one's props still count at binding.
    if (m_pendingProps.isObject() && props.isObject()) {
      // With {"visible": true} waiting, an update of {"visible": false, "testID": "a"} leaves both
      // members waiting, with visible false.
      for (const auto& member : props.members()) m_pendingProps.insert(member.key(), member.value());
    } else {
      m_pendingProps = std::move(props);
    }
    return;
  }
  m_viewController.ApplyProps(props);
  ApplyKindProps(std::move(props));
}

CQXTypedObject ShadowViewRef::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

const CQXString& ShadowViewRef::GetRefName() {
  // The name is read from the props on first use and kept once it is not empty; while it is empty,
  // each call looks again.
  if (m_name.IsEmpty()) {
    // Without a text "name" the name stays empty, and an empty name is found nowhere.
    if (const qx::dyn::Value* name = GetProps().find("name")) {
      if (name->isString()) {
        if (std::optional<CQXString> text = TryInitFromValue<CQXString>(*name)) m_name = std::move(*text);
      }
    }
  }
  return m_name;
}

// Asks up the chain of references until one answers for itself; a break anywhere in the chain
// gives null, which Bind takes as "not yet".
CQXSceneNode* ShadowViewRef::GetRootNode() { return m_parentRef != nullptr ? m_parentRef->GetRootNode() : nullptr; }

// Null when the bound layer is not a scene view. References placed under such a layer then have
// nothing to search and end in Bind's invalid-parent report.
CQXSceneView* ShadowViewRef::GetSceneView() const { return QxRuntimeCast<CQXSceneView>(m_boundNode); }

CQXSceneView* ShadowViewRef::GetSceneView() { return QxRuntimeCast<CQXSceneView>(m_boundNode); }

void ShadowViewRef::OnCompositionLoaded(ShadowComposition* composition) {
  // When the direct parent loads and a layer is already held, there is nothing to do. The cast
  // yields the composition's IShadowRef part, so that like pointers are compared. In the other
  // cases Bind checks m_boundNode itself.
  if (m_boundNode != nullptr && composition != nullptr && static_cast<IShadowRef*>(composition) == m_parentRef) return;
  Bind();
}

void ShadowViewRef::OnParentRefCleared() { OnRemovedFromParent(GetParent()); }

qx::dyn::Value ShadowViewRef::GetDecoratedViewProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  const CQXDecoratedView* decorated = QxRuntimeCast<CQXDecoratedView>(m_boundNode);
  if (decorated == nullptr) return props;
  const CQXColor& colour = decorated->GetBackgroundColor();
  // Packed as 0xAARRGGBB: alpha 1, red 0.5, green 0.25 and blue 0 give 0xFF804000. The value is
  // stored as 64 bits because an alpha of 128 or more would not fit a positive 32-bit integer.
  const uint32_t argb = (ViewRefChannelByte(colour.GetAlpha()) << 24) | (ViewRefChannelByte(colour.GetRed()) << 16) |
                        (ViewRefChannelByte(colour.GetGreen()) << 8) | ViewRefChannelByte(colour.GetBlue());
  props.insert("backgroundColor", static_cast<int64_t>(argb));
  props.insert("borderRadius", static_cast<double>(decorated->GetCornerRadius()));
  return props;
}

CQXSceneNode* ShadowViewRef::FindNode(CQXSceneView* parentView) {
  const CQXString& name = GetRefName();
  if (parentView == nullptr || name.IsEmpty()) return nullptr;
  return parentView->FindNode(name);
}

void ShadowViewRef::ApplyKindProps(qx::dyn::Value /*props*/) {}
void ShadowViewRef::OnKindCounterpartSet() {}
void ShadowViewRef::OnKindCounterpartCleared() {}

void ShadowViewRef::Bind() {
  if (m_boundNode != nullptr) return;
  if (GetRootNode() == nullptr) return;  // the composition above is not loaded yet

  CQXSceneNode* found = nullptr;
  if (CQXSceneView* parentView = SceneViewForChildren(m_parentRef)) {
    // Layers do not change under a loaded view: a name looked for in vain is not looked for again.
    if (parentView == m_failedLookupView) return;
    // FindNode is virtual: a kind returns null for a layer of the wrong class, and that is
    // reported like a missing name.
    found = FindNode(parentView);
    if (found == nullptr) {
      m_failedLookupView = parentView;
      ReportLookupFailure({FormatViewRefLine(kViewRefNotFound, GetRefName(), m_parentRef->GetRefName()), kViewRefHint});
      return;
    }
  } else {
    // Say which reference up the chain broke it: each one whose parent has nothing to look in,
    // then the first one whose parent has.
    std::vector<std::string> lines;
    // Take references A > B > C under a loaded composition that has no layer A. Binding C reports
    // C with invalid parent B, then B with invalid parent A, then A as not found in the
    // composition, and stops there.
    ShadowViewRef* current = this;
    while (current != nullptr && current->m_parentRef != nullptr) {
      IShadowRef* parent = current->m_parentRef;
      if (SceneViewForChildren(parent) != nullptr) {
        lines.push_back(FormatViewRefLine(kViewRefNotFound, current->GetRefName(), parent->GetRefName()));
        lines.push_back(kViewRefHint);
        break;
      }
      lines.push_back(FormatViewRefLine(kViewRefInvalidParent, current->GetRefName(), parent->GetRefName()));
      current = dynamic_cast<ShadowViewRef*>(parent);
    }
    ReportLookupFailure(lines);
    return;
  }

  // Set before the children are bound below, because they search the view that GetSceneView
  // derives from this pointer.
  m_boundNode = found;
  m_viewController.SetOwner(this);
  m_viewController.SetCounterpart(found);
  OnKindCounterpartSet();

  if (CQXSceneView* view = QxRuntimeCast<CQXSceneView>(found)) {
    qx::dyn::Value payload = qx::dyn::Value::makeObject();
    payload.insert("timelines", ShadowComposition::GetTimelineMarkerNames(view));
    m_timelinesLoadedEvent(std::move(payload));
  }
  // Children bind, raise their events and take their waiting props before this node raises
  // "onCompositionDidLoad" and applies its own.
  BindReferenceChildren(this);
  qx::dyn::Value loaded = qx::dyn::Value::makeObject();
  loaded.insert("tag", static_cast<int64_t>(GetTag()));
  m_compositionDidLoadEvent(std::move(loaded));

  // The layer's own look under whatever JavaScript sent before the binding.
  qx::dyn::Value props = m_pendingProps.isObject() ? std::move(m_pendingProps) : qx::dyn::Value::makeObject();
  // A moved-from value has no dependable content. Resetting it makes the next update that arrives
  // while unbound start a fresh set.
  m_pendingProps = qx::dyn::Value();
  const qx::dyn::Value decorated = GetDecoratedViewProps();
  for (const auto& member : decorated.members()) {
    // Only gaps are filled: if JavaScript sent backgroundColor alone, that colour stays and just
    // borderRadius comes from the layer.
    if (!props.contains(member.key().getString())) props.insert(member.key(), member.value());
  }
  m_viewController.ApplyProps(props);
  ApplyKindProps(std::move(props));
}

void ShadowViewRef::BindReferenceChildren(ReactComponent* node) {
  for (ReactComponent* child : node->GetChildren()) {
    auto* reference = dynamic_cast<ShadowViewRef*>(child);
    if (reference == nullptr) continue;
    if (reference->m_boundNode == nullptr) reference->Bind();
    // Goes on even below a child that failed to bind, so its descendants try too and report their
    // own broken chain. Those already bound by the child's own Bind are skipped by the check
    // above.
    BindReferenceChildren(reference);
  }
}

void ShadowViewRef::ReportLookupFailure(const std::vector<std::string>& lines) {
  // The same layers are looked in until the reference is unbound or the composition loads again;
  // telling it once is enough.
  if (lines.empty() || m_lookupFailureReported) return;
  m_lookupFailureReported = true;
  if (IBridge* bridge = GetBridge()) bridge->ShowErrorScreen(lines);
}

}  // namespace qx::react

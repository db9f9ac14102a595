// The scene view: building from a template, initialisation, properties, layout and clipping, and
// its timelines by marker name. Focus lives in QxSceneViewFocus.cpp, anchors in
// QxSceneViewAnchors.cpp.

#include "view/QxSceneView.h"

#include <utility>

#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxRenderState.h"
#include "profiler/QxProfiler.h"
#include "renderer/QxMesh.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "view/QxSceneViewPriv.h"
#include "view/QxViewTemplate.h"
#include "view/button/QxAbstractButtonView.h"
#include "view/button/QxPushButtonView.h"
#include "view/button/QxRadioGroupView.h"
#include "view/button/QxToggleButtonView.h"
#include "view/decorated/QxDecoratedView.h"
#include "view/drawer/QxDrawerView.h"
#include "view/focus/QxFocusZoneView.h"
#include "view/image/QxImageView.h"
#include "view/indicator/QxActivityIndicatorView.h"
#include "view/indicator/QxPageIndicatorView.h"
#include "view/indicator/QxProgressBarView.h"
#include "view/indicator/QxScrollBarView.h"
#include "view/legacy/QxDeprecatedListView.h"
#include "view/list/QxListView.h"
#include "view/screen/QxScreenView.h"
#include "view/screen/QxStackView.h"
#include "view/scroll/QxScrollingView.h"
#include "view/text/QxPasswordTextEditView.h"
#include "view/text/QxScrollingTextView.h"
#include "view/text/QxTextEditView.h"
#include "view/web/QxPlatformView.h"
#include "view/web/QxWebView.h"

// Turns a view template into a live scene node and keeps the timelines, layout and clip box that
// hang on it. BuildTree stores the template and lets it create the children; Init then looks up
// timelines by marker name, wires them to signals, and applies the "layout" and "clip" properties.
// Timelines are made on first request and cached in the private maps, and the node callbacks for
// added and removed descendants edit the cached groups. The flag for suppressed layout animations
// is shared: In and Out timelines flip it, and a newly set layout takes its state from it.
QX_RTTI_REGISTER(CQXSceneView);

using QxSceneViewDetail::AsView;
using QxSceneViewDetail::kTag;

namespace {

// Every template-built view is this deep.
constexpr float kViewDepth = 0.1f;
// View-state codes of the focus timelines.
constexpr int32_t kFocusInState = 21;
constexpr int32_t kFocusOutState = 22;

// Options are opt-in: a null marker, a missing property and a false value all read as false, so
// callers need not check the marker first.
bool MarkerOption(const CQXTimelineMarker* marker, const char* option) {
  if (marker == nullptr) return false;
  const auto found = marker->properties.find(CQXString(option));
  return found != marker->properties.end() && found->second.ToBool();
}

// Adds to group what the views at or first below node (through plain nodes) give it for name.
void AddDescendantTimelines(CQXParallelTimelineGroup& group, CQXSceneNode* node, const CQXString& name) {
  // The descent ends at the first view on each path, because that view answers with its own
  // recursive group, which already covers what lies below it. Going further would add the deeper
  // timelines twice. Groups therefore nest the way views do: with A over a plain node over B over
  // C, A's group holds B's group, which holds C's.
  if (CQXSceneView* view = AsView(node)) {
    if (CQXAbstractTimeline* timeline = view->GetTimeline(name, CQXSceneView::RecursiveChild))
      group.AddTimeline(timeline);
    return;
  }
  for (size_t i = 0; i < node->GetChildCount(); ++i)
    AddDescendantTimelines(group, node->GetChild(static_cast<int32_t>(i)), name);
}

// The own timelines for name of every view in node's subtree, in pre-order.
void AddSubtreeOwnTimelines(CQXParallelTimelineGroup& group, CQXSceneNode* node, const CQXString& name) {
  // Unlike AddDescendantTimelines, this goes on below a view, since the Own scope brings nothing
  // from deeper views. The result is one flat group rather than nested ones.
  if (CQXSceneView* view = AsView(node)) {
    if (CQXAbstractTimeline* timeline = view->GetTimeline(name, CQXSceneView::Own)) group.AddTimeline(timeline);
  }
  for (size_t i = 0; i < node->GetChildCount(); ++i)
    AddSubtreeOwnTimelines(group, node->GetChild(static_cast<int32_t>(i)), name);
}

}  // namespace

CQXSceneView* QxSceneViewDetail::AsView(CQXSceneNode* node) {
  // The flag test comes before the runtime cast, so nodes of other kinds are turned away by a mask
  // comparison. It relies on the constructor setting KindSceneView.
  if (node == nullptr || (node->GetKindFlags() & CQXSceneNode::KindSceneView) != CQXSceneNode::KindSceneView)
    return nullptr;
  return QxRuntimeCast<CQXSceneView>(node);
}

CQXSceneView* QxSceneViewDetail::ViewOf(const std::shared_ptr<CQXSceneNodeProxy>& handle) {
  // A handle outlives its node and then gives null, which AsView accepts, so an unset handle and a
  // vanished node both come back as null.
  return handle != nullptr ? AsView(handle->GetNode()) : nullptr;
}

CQXSceneView::CQXSceneView() : m_priv(std::make_unique<Priv>()) { SetKindFlags(KindSceneView); }

// The clearing is done in the body, so the timelines go while the view's members and its node base
// are still whole; members and bases are torn down only after the body ends.
CQXSceneView::~CQXSceneView() {
  // The own timelines go first: groups and the In, Out and focus pointers name them.
  m_priv->ownTimelines.clear();
  for (std::shared_ptr<CQXSceneNodeProxy>& handle : m_nextFocus) handle.reset();
  m_priv->recursiveGroups.clear();
  m_priv.reset();
}

void CQXSceneView::RegisterStandardViewTypes() {
  // Each record registers itself from its class's file; naming the records here keeps those files
  // linked.
  const CQXRuntimeTypeInfo* const types[] = {
      &GetClassTypeInfo(),
      &CQXAbstractButtonView::GetClassTypeInfo(),
      &CQXPushButtonView::GetClassTypeInfo(),
      &CQXToggleButtonView::GetClassTypeInfo(),
      &CQXRadioGroupView::GetClassTypeInfo(),
      &CQXFocusZoneView::GetClassTypeInfo(),
      &CQXScrollingView::GetClassTypeInfo(),
      &CQXListView::GetClassTypeInfo(),
      &CQXTextEditView::GetClassTypeInfo(),
      &CQXPasswordTextEditView::GetClassTypeInfo(),
      &CQXDrawerView::GetClassTypeInfo(),
      &CQXProgressBarView::GetClassTypeInfo(),
      &CQXActivityIndicatorView::GetClassTypeInfo(),
      &CQXScrollBarView::GetClassTypeInfo(),
      &CQXPageIndicatorView::GetClassTypeInfo(),
      &CQXStackView::GetClassTypeInfo(),
      &CQXScreenView::GetClassTypeInfo(),
      &CQXScrollingTextView::GetClassTypeInfo(),
      &qx::deprecated::CQXListView::GetClassTypeInfo(),
      &CQXImageView::GetClassTypeInfo(),
      &CQXDecoratedView::GetClassTypeInfo(),
      &CQXPlatformView::GetClassTypeInfo(),
      &CQXPlatformViewProxyEventTargetNode::GetClassTypeInfo(),
      &CQXWebView::GetClassTypeInfo(),
  };
  for (const CQXRuntimeTypeInfo* type : types) {
    // A name the registry already finds is skipped, so a record that registered itself is not
    // registered a second time.
    if (CQXRuntimeTypeInfo::FindByName(type->GetName()) == nullptr) type->RegisterWithLinker();
  }
}

// ---- Building ----

bool CQXSceneView::BuildTree(CQXSceneManager* manager, const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate,
                             int32_t buildMode) {
  QX_PROFILER_BLOCK("Building View Tree From Template");
  // Both refusals come before anything is changed, so a second BuildTree on a built view leaves
  // its template, size and children as they were.
  if (m_built || viewTemplate == nullptr) return false;
  SetSceneManager(manager);
  m_template = viewTemplate;
  SetEnabled(true);
  const std::shared_ptr<IQXViewTemplate> description = viewTemplate->GetTemplate();
  // The size is set before the subtree is built, so the view already has its template's dimensions
  // while its children are being made.
  if (description != nullptr) {
    const glm::vec3 size(description->GetWidth(), description->GetHeight(), kViewDepth);
    SetSize(size);
    SetInitialSize(size);
  }
  // A template asset without a description fails here too. On failure the manager, template and
  // size set above stay in place; only m_built tells that the view is not built.
  if (description == nullptr || !description->BuildSubTree(this, viewTemplate->GetPath(), buildMode)) {
    QX_LOG(kTag, CQXLogSeverity::Error, "BuildTree - BuildTree failed");
    return false;
  }
  m_built = true;
  return true;
}

bool CQXSceneView::BuildTreeInEmptyView(std::unique_ptr<CQXSceneView>& inner, CQXSceneView& wrapper,
                                        CQXSceneManager* manager,
                                        const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate, int32_t buildMode) {
  if (inner == nullptr) return false;
  const std::shared_ptr<CQXAssetViewTemplate> empty = CQXEmptyViewTemplate::CreateAsset();
  // The wrapper is built first, so when inner's build fails the wrapper is already built but has
  // no inner child, and inner still belongs to the caller.
  if (!wrapper.BuildTree(manager, empty, 0)) return false;
  if (!inner->BuildTree(manager, viewTemplate, buildMode)) return false;
  // The size must be read before the next line, which moves inner into the wrapper and leaves the
  // caller's pointer null.
  wrapper.SetSize(inner->GetSize(), true);
  wrapper.AddChild(std::move(inner));
  return true;
}

bool CQXSceneView::Init() {
  QX_PROFILER_BLOCK("View Initializing");
  if (!CQXSceneNode::Init()) return false;
  // With the Auto scope a template that lacks the marker gives null, so a view without focus
  // animations simply keeps null pointers here.
  m_focusInTimeline = GetTimelineForState(kFocusInState, Auto);
  m_focusOutTimeline = GetTimelineForState(kFocusOutState, Auto);
  // The view listens to its own focus events; its HandleEvent is where the two focus timelines get
  // played.
  AddEventHandler(CQXEvent::FocusIn, this, false);
  AddEventHandler(CQXEvent::FocusOut, this, false);

  SetInTimeline(GetTimeline("In", Auto));
  SetOutTimeline(GetTimeline("Out", Auto));
  if (m_inTimeline != nullptr) {
    // The view starts in the pose before its entry.
    m_inTimeline->SeekToPercentage(0.0f);
    // The flag starts out true, and SetLayout further down copies it into the new layout. Clearing
    // it here lets a layout made in this Init animate during the entry; without an In timeline the
    // layout starts with animations off.
    m_layoutAnimationsSuppressed = false;
  }
  // Only a CQXTimeline passes the cast; a missing marker or another kind of timeline is left
  // alone. The flag pairs match those that SetInTimeline and SetOutTimeline use for entry and
  // exit.
  if (CQXAbstractTimeline* cascadeIn = GetTimeline("CascadeIn", Auto); QxRuntimeCast<CQXTimeline>(cascadeIn) != nullptr)
    cascadeIn->SetOverrideAnchors(true, false);
  if (CQXAbstractTimeline* cascadeOut = GetTimeline("CascadeOut", Auto);
      QxRuntimeCast<CQXTimeline>(cascadeOut) != nullptr)
    cascadeOut->SetOverrideAnchors(false, true);

  CQXString value;
  if (GetProperty("layout", &value)) {
    // The registry explains on standard error why the class cannot be made.
    std::unique_ptr<IQXLayout> layout = QxCreateByName<IQXLayout>(value);
    if (layout == nullptr) {
      QX_LOG(kTag, CQXLogSeverity::Error, "Could not locate layout class with name %s", value.GetCString());
      return false;
    }
    // Passing true makes the layout read its settings from this view's properties, which the
    // public SetLayout does not do.
    SetLayout(std::move(layout), true);
  }
  // Three cases: without the property the clipping state is left as it is, a true value turns
  // clipping on, and a false value turns it off explicitly.
  if (GetProperty("clip", &value)) {
    if (value.ToBool()) {
      // The clip box is computed from a mesh, and OnWorldBoundingBoxChangedInternal gives up
      // without one, so a view with no mesh gets a quad of its own size first.
      if (GetMesh() == nullptr) SetQuadMeshFromSize();
      EnableClipping();
    } else {
      DisableClipping();
    }
  }
  if (auto* camera = QxRuntimeCast<CQXAbstractCameraSceneNode>(GetTopmostCamera())) {
    const glm::vec3& size = GetSize();
    // The casts drop fractions: a view of 640.8 by 360.5 gives a viewport of 640 by 360.
    camera->SetViewport(CQXViewport(0, 0, static_cast<int32_t>(size.x), static_cast<int32_t>(size.y)));
  }
  return true;
}

// ---- Properties ----

bool CQXSceneView::GetProperty(const CQXString& name, CQXString* value) const {
  // An own property hides a template property of the same name, so a single view can override what
  // its template says. Before BuildTree has stored a template, only own properties are found.
  if (CQXSceneNode::GetProperty(name, value)) return true;
  if (m_template == nullptr) return false;
  const std::shared_ptr<IQXViewTemplate>& description = m_template->GetTemplate();
  return description != nullptr && description->GetProperty(name, value);
}

bool CQXSceneView::HasProperties() const {
  if (CQXSceneNode::HasProperties()) return true;
  if (m_template == nullptr) return false;
  const std::shared_ptr<IQXViewTemplate>& description = m_template->GetTemplate();
  return description != nullptr && description->HasProperties();
}

// ---- Layout ----

void CQXSceneView::SetLayout(std::unique_ptr<IQXLayout> layout) {
  // The observer is told before the swap, so during the notification GetLayout still returns the
  // previous layout.
  NotifyNodeObserver(QxNodeLayoutSet);
  SetLayout(std::move(layout), false);
}

void CQXSceneView::SetLayout(std::unique_ptr<IQXLayout> layout, bool configure) {
  // The null check lets a null layout on a view without one fall through; that case changes no
  // layout and only invalidates the measure.
  if (m_layout != nullptr && layout.get() == m_layout.get()) {
    QX_LOG(kTag, CQXLogSeverity::Warning,
           "The provided layout is already assigned to this scene view -- cannot set layout.");
    // Both pointers own the one layout: the view's stays the owner.
    static_cast<void>(layout.release());
    return;
  }
  // The old layout is detached while it still exists, since the assignment below destroys it.
  if (m_layout != nullptr) m_layout->Detach();
  m_layout = std::move(layout);
  if (m_layout != nullptr) {
    // Attaching must come before configuring, because the layout reads its settings from the node
    // it is attached to. The animation state comes last and follows the view's current flag, so a
    // layout swapped in later behaves like the one it replaces.
    m_layout->Attach(this);
    if (configure) m_layout->ConfigureFromAttachedNode();
    m_layout->SetAnimationsEnabled(!m_layoutAnimationsSuppressed);
  }
  InvalidateLayout(LayoutMeasure);
}

void CQXSceneView::Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) {
  if (m_layout == nullptr) {
    CQXSceneNode::Measure(x, y, z);
    return;
  }
  // A full measure pass goes to the layout. In an arrange-only pass each child is measured with
  // exactly its present size, so a child of 200 by 50 is offered Exactly 200 and Exactly 50 and
  // its own subtree can still settle. At other levels nothing is measured.
  if (GetLayoutPassLevel() == LayoutMeasure) {
    m_layout->Measure(&x, &y, &z);
  } else if (GetLayoutPassLevel() == LayoutArrange) {
    // Only descendants changed: the children keep the sizes they have.
    for (size_t i = 0; i < GetChildCount(); ++i) {
      CQXSceneNode* child = GetChild(static_cast<int32_t>(i));
      const glm::vec3& size = child->GetSize();
      child->Measure({CQXMeasureSpec::Exactly, size.x}, {CQXMeasureSpec::Exactly, size.y},
                     {CQXMeasureSpec::Exactly, size.z});
    }
  }
}

void CQXSceneView::Arrange() {
  // The layout places children only in a pass where it has also measured them. In an arrange-only
  // pass, or without a layout, the node's own Arrange runs.
  if (m_layout != nullptr && GetLayoutPassLevel() == LayoutMeasure) {
    m_layout->Arrange();
    return;
  }
  CQXSceneNode::Arrange();
}

void CQXSceneView::OnChildLayoutInvalidated() {
  CQXSceneNode::OnChildLayoutInvalidated();
  // With a layout, one child's change can move or resize its siblings, so the whole view is
  // measured again; without one, arranging is enough. A view already at LayoutMeasure is skipped,
  // which also ends the loop if children invalidated by OnMeasureInvalidated report back here.
  if (GetLayoutStateLevel() != LayoutMeasure) InvalidateLayout(m_layout != nullptr ? LayoutMeasure : LayoutArrange);
}

void CQXSceneView::OnMeasureInvalidated() {
  // Without a layout the children's sizes do not depend on this view's measuring, so they are not
  // invalidated.
  if (m_layout == nullptr) return;
  for (size_t i = 0; i < GetChildCount(); ++i) GetChild(static_cast<int32_t>(i))->InvalidateLayout(LayoutMeasure);
}

void CQXSceneView::OnChildAddedInternal(CQXSceneNode* child) {
  CQXSceneNode::OnChildAddedInternal(child);
  if (m_layout != nullptr) m_layout->OnChildAdded(child);
}

void CQXSceneView::OnChildRemovedInternal(CQXSceneNode* child) {
  CQXSceneNode::OnChildRemovedInternal(child);
  if (m_layout != nullptr) m_layout->OnChildRemoved(child);
}

void CQXSceneView::OnChildVisibilityChangedInternal(CQXSceneNode* child) {
  CQXSceneNode::OnChildVisibilityChangedInternal(child);
  if (m_layout != nullptr) m_layout->OnChildVisibilityChanged(child);
}

void CQXSceneView::OnSizeChangedInternal() {
  CQXSceneNode::OnSizeChangedInternal();
  const glm::vec3& size = GetSize();
  const CQXViewport viewport(0, 0, static_cast<int32_t>(size.x), static_cast<int32_t>(size.y));
  // Cameras among the draw children must cover the new size, starting at 0, 0, or they would go on
  // drawing to the old area. The anchors are points of the size and are placed again afterwards.
  for (size_t i = 0; i < GetDrawChildCount(); ++i) {
    if (auto* camera = QxRuntimeCast<CQXAbstractCameraSceneNode>(GetDrawChild(static_cast<int32_t>(i))))
      camera->SetViewport(viewport);
  }
  UpdateAnchors();
}

void CQXSceneView::SuppressLayoutAnimations() {
  // The state is kept in the view as well as passed to the layout, so that it also holds for a
  // layout set later.
  m_layoutAnimationsSuppressed = true;
  if (m_layout != nullptr) m_layout->SetAnimationsEnabled(false);
}

void CQXSceneView::ReleaseLayoutAnimations() {
  m_layoutAnimationsSuppressed = false;
  if (m_layout != nullptr) m_layout->SetAnimationsEnabled(true);
}

// ---- Clipping ----

void CQXSceneView::SetClippingNode(CQXSceneNode* node) {
  m_clippingNode = node != nullptr ? node->GetProxy() : nullptr;
}

CQXSceneNode* CQXSceneView::GetClippingNode() const {
  return m_clippingNode != nullptr ? m_clippingNode->GetNode() : nullptr;
}

void CQXSceneView::OnWorldBoundingBoxChangedInternal() {
  // A clipping node that was set but has since gone gives null here, not this view: the function
  // then returns and the last clip box stays in force. Only an unset clipping node falls back to
  // the view's own mesh.
  CQXSceneNode* source = m_clippingNode != nullptr ? m_clippingNode->GetNode() : this;
  if (source == nullptr) return;
  const std::shared_ptr<CQXMesh>& mesh = source->GetMesh();
  if (mesh == nullptr) return;
  // The box is a copy, so moving it into world space leaves the mesh's own bounds untouched.
  CQXAABB box = mesh->GetBoundingBox();
  box.Transform(source->GetWorldMatrix());
  SetClipBox(box);
}

// ---- Timelines ----

namespace {

CQXTimelineBackingStore* BackingStoreOf(const std::shared_ptr<CQXAssetViewTemplate>& asset) {
  if (asset == nullptr) return nullptr;
  const std::shared_ptr<IQXViewTemplate>& description = asset->GetTemplate();
  if (description == nullptr) return nullptr;
  const std::shared_ptr<CQXAssetTimelineSource> source = description->GetTimelineSource();
  if (source == nullptr) return nullptr;
  // The pointer is borrowed and meant for use at once, not for keeping. A backing store of another
  // type gives null, which callers treat like a template without markers.
  return dynamic_cast<CQXTimelineBackingStore*>(source->GetBackingStore().get());
}

}  // namespace

// Auto is first resolved to Own or Recursive from the marker, and RecursiveChild becomes Recursive
// once its extra rules are applied, so only two kinds are ever built and cached. Own and recursive
// results live in separate maps, since one marker name can have both.
CQXAbstractTimeline* CQXSceneView::GetTimeline(const CQXString& markerName, int32_t scope) {
  const CQXTimelineBackingStore* store = BackingStoreOf(m_template);
  const CQXTimelineMarker* marker = store != nullptr ? store->GetMarker(markerName) : nullptr;
  bool loop = MarkerOption(marker, "loop");

  if (scope == Auto) {
    // Only Auto insists on a marker in this view's template. The recursive scopes go on without
    // one, because descendants may have timelines for the name even if this view does not.
    if (marker == nullptr) return nullptr;
    scope = MarkerOption(marker, "recursive") ? Recursive : Own;
  }
  if (scope == Own) {
    const auto found = m_priv->ownTimelines.find(markerName);
    if (found != m_priv->ownTimelines.end()) return found->second.get();
    const std::shared_ptr<IQXViewTemplate> description = m_template != nullptr ? m_template->GetTemplate() : nullptr;
    if (description == nullptr) return nullptr;
    std::unique_ptr<CQXAbstractTimeline> timeline(description->CreateTimeline(this, markerName));
    // A failed creation is not cached, so a later request asks the template again.
    if (timeline == nullptr) return nullptr;
    timeline->SetLooping(loop);
    CQXAbstractTimeline* raw = timeline.get();
    m_priv->ownTimelines.emplace(markerName, std::move(timeline));
    return raw;
  }
  if (scope == RecursiveChild) {
    if (loop) {
      QX_LOG(
          kTag, CQXLogSeverity::Warning,
          "The timeline '%s' in the node '%s' is set to looping, but it's a child of a timeline group. The " "timeline will not be set to looping.",
          markerName.GetCString(), GetName().GetCString());
    }
    // This cuts off the whole branch: neither this view's timeline nor those of the views below it
    // reach the ancestor's group.
    if (MarkerOption(marker, "stop-recursion")) return nullptr;
    loop = false;
    scope = Recursive;
  }
  if (scope != Recursive) return nullptr;

  const auto found = m_priv->recursiveGroups.find(markerName);
  // Recursive and RecursiveChild share this entry, so a view hands its ancestor the same group
  // object that it returns for its own recursive request.
  if (found != m_priv->recursiveGroups.end()) return found->second.get();
  auto group = std::make_unique<CQXParallelTimelineGroup>();
  group->SetOwner(this);
  if (CQXAbstractTimeline* own = GetTimeline(markerName, Own)) {
    // Groups refuse looping children.
    own->SetLooping(false);
    group->AddTimeline(own);
  }
  // The loop starts at the children because the view's own timeline was added above. The group is
  // kept even if it ends up empty, so a recursive request can return a group with nothing in it,
  // and DescendantAdded can fill it later.
  for (size_t i = 0; i < GetChildCount(); ++i)
    AddDescendantTimelines(*group, GetChild(static_cast<int32_t>(i)), markerName);
  group->SetLooping(loop);
  CQXParallelTimelineGroup* raw = group.get();
  m_priv->recursiveGroups.emplace(markerName, std::move(group));
  return raw;
}

bool CQXSceneView::GetTemplateSize(float& width, float& height) const {
  if (m_template == nullptr) return false;
  const std::shared_ptr<IQXViewTemplate>& viewTemplate = m_template->GetTemplate();
  if (viewTemplate == nullptr) return false;
  width = viewTemplate->GetWidth();
  height = viewTemplate->GetHeight();
  return true;
}

std::map<CQXString, CQXAbstractTimeline*> CQXSceneView::GetTimelines() const {
  std::map<CQXString, CQXAbstractTimeline*> timelines;
  // The map is filled on demand, so only timelines already requested appear here; recursive groups
  // are not included.
  for (const auto& [name, timeline] : m_priv->ownTimelines) timelines.emplace(name, timeline.get());
  return timelines;
}

bool CQXSceneView::GetRequiredTimeline(CQXAbstractTimeline*& timeline, const CQXString& markerName, bool required,
                                       const char* tag, int32_t scope) {
  timeline = GetTimeline(markerName, scope);
  // An optional timeline that is missing counts as success, so callers passing required as false
  // must still check the pointer for null.
  if (timeline != nullptr || !required) return true;
  QX_LOG(tag != nullptr ? tag : kTag, CQXLogSeverity::Error, "Missing marker '%s'", markerName.GetCString());
  return false;
}

CQXAbstractTimeline* CQXSceneView::GetTimelineForState(int32_t viewStateCode, int32_t scope) {
  CQXString name;
  if (viewStateCode == 0 || !QxGetViewStateTimelineName(viewStateCode, name)) return nullptr;
  return GetTimeline(name, scope);
}

std::unique_ptr<CQXParallelTimelineGroup> CQXSceneView::BuildTimelineGroup(const CQXString& markerName) {
  const CQXTimelineBackingStore* store = BackingStoreOf(m_template);
  if (store == nullptr) {
    QX_LOG(kTag, CQXLogSeverity::Error, "BuildTimelineGroup - Cannot get timeline backing store for view");
    return nullptr;
  }
  // The marker must exist in this view's template, even though the group also draws on
  // descendants; descendants that lack it are just passed over.
  if (store->GetMarker(markerName) == nullptr) {
    QX_LOG(kTag, CQXLogSeverity::Error, "BuildTimelineGroup - Cannot get marker (%s)", markerName.GetCString());
    return nullptr;
  }
  // The group is new on each call and not put in the cache, so views added or removed later do not
  // change it. The timelines inside remain owned by their views.
  auto group = std::make_unique<CQXParallelTimelineGroup>();
  group->SetOwner(this);
  AddSubtreeOwnTimelines(*group, this, markerName);
  return group;
}

void CQXSceneView::SetInTimeline(CQXAbstractTimeline* timeline) {
  // Setting the same timeline again must stop here, or the signals would be connected afresh.
  if (timeline == m_inTimeline) return;
  if (m_inTimeline != nullptr) {
    m_inTimeline->CompletedForward.Disconnect(*this, &CQXSceneView::SuppressLayoutAnimations);
    m_inTimeline->Started.Disconnect(*this, &CQXSceneView::ReleaseLayoutAnimations);
  }
  m_inTimeline = timeline;
  if (timeline == nullptr) return;
  timeline->SetOverrideAnchors(true, false);
  // Layout changes animate while the entry runs: Started releases the animations and reaching the
  // end suppresses them again, so later layout changes in the resting view take effect without
  // animation.
  timeline->CompletedForward.Connect(*this, &CQXSceneView::SuppressLayoutAnimations);
  timeline->Started.Connect(*this, &CQXSceneView::ReleaseLayoutAnimations);
}

void CQXSceneView::SetOutTimeline(CQXAbstractTimeline* timeline) {
  if (timeline == m_outTimeline) return;
  if (m_outTimeline != nullptr) {
    m_outTimeline->Started.Disconnect(*this, &CQXSceneView::ReleaseLayoutAnimations);
    m_outTimeline->CompletedReverse.Disconnect(*this, &CQXSceneView::SuppressLayoutAnimations);
  }
  m_outTimeline = timeline;
  if (timeline == nullptr) return;
  timeline->SetOverrideAnchors(false, true);
  timeline->Started.Connect(*this, &CQXSceneView::ReleaseLayoutAnimations);
  // The exit mirrors the entry. Played backwards to its beginning, the Out timeline brings the
  // view back to rest, so that is where animations are suppressed; finishing forwards leaves them
  // released.
  timeline->CompletedReverse.Connect(*this, &CQXSceneView::SuppressLayoutAnimations);
}

void CQXSceneView::DescendantAdded(CQXSceneNode* node) {
  if (node == nullptr) return;
  // Only groups already built need the update, as one built later collects the node by itself. A
  // plain node is searched for the views below it.
  for (auto& [name, group] : m_priv->recursiveGroups) AddDescendantTimelines(*group, node, name);
}

void CQXSceneView::DescendantRemoved(CQXSceneNode* node) {
  if (node == nullptr || m_priv->recursiveGroups.empty()) return;
  // A view put a single group into each ancestor group, and a plain node put in one for each first
  // view below it, so the two cases need different matching.
  const bool view = AsView(node) != nullptr;
  for (auto& [name, group] : m_priv->recursiveGroups) {
    group->RemoveTimelinesIf([node, view](CQXAbstractTimeline* timeline) {
      const std::shared_ptr<CQXSceneNodeProxy>& owner = timeline->GetOwner();
      const CQXSceneNode* owned = owner != nullptr ? owner->GetNode() : nullptr;
      // The owner set when a group is built identifies it. Removing view B drops the group owned
      // by B, with its nested groups inside; removing a plain node that holds B and C drops both
      // of theirs, found by ancestry.
      return owned == node || (!view && IsAncestorOf(node, owned));
    });
  }
}

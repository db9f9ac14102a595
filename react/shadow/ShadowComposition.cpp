/*
 * Builds a view from the template named by the current source, hangs it under a stack-layout
 * counterpart and tells the reference nodes below when their layers come and go. Props only store
 * the source; a load then parks the new view in m_pendingView, and the "loaded" step moves it into
 * the counterpart, emits the marker names and notifies the references. m_loadedRoot points at the
 * same view before and after that move, so it stays usable while ownership passes to the scene.
 * Flexbox asks for the size through the measure function, and an arrange pass of the counterpart
 * can mark the yoga node dirty to have it asked again.
 */
#include "shadow/ShadowComposition.h"

#include <string>
#include <utility>

#include "animation/QxTimelineBackingStore.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/diagnostics/QxLog.h"
#include "layout/QxLayoutConfig.h"
#include "scene/node/QxNodeLayout.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxDeferredDeletion.h"
#include "utility/CompositionView.h"
#include "utility/ViewBuilder.h"
#include "view/QxSceneView.h"
#include "view/QxViewTemplate.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowComposition);

namespace {

constexpr const char* kShadowCompositionTag = "ShadowComposition";
constexpr const char* kShadowCompositionAssertion = "Assertion failed";
const CQXString kCompositionTestIdProperty("react-native-test-id");

// Undefined leaves the spec as constructed and drops the size, since that mode puts no limit on
// the axis.
CQXMeasureSpec CompositionMeasureSpec(float size, EQXFlexMeasureMode mode) {
  CQXMeasureSpec spec;
  switch (mode) {
    case EQXFlexMeasureMode::Exactly:
      spec.mode = CQXMeasureSpec::Exactly;
      spec.size = size;
      break;
    case EQXFlexMeasureMode::AtMost:
      spec.mode = CQXMeasureSpec::AtMost;
      spec.size = size;
      break;
    case EQXFlexMeasureMode::Undefined:
      break;
  }
  return spec;
}

void LogCompositionLoadFailure() {
  QX_LOG(kShadowCompositionTag, CQXLogSeverity::Error, "%s: Failed to load composition!", kShadowCompositionAssertion);
}

}  // namespace

// The base class finishes its own step first, so listeners of the signal run after it.
void ShadowComposition::AnimatingLayout::OnPostArrange() {
  CQXStackLayout::OnPostArrange();
  PostArranged.Emit();
}

ShadowComposition::ShadowComposition() {
  // Compositions are built into CompositionViews, made by class name: keep its record linked in.
  (void)CompositionView::GetClassTypeInfo();
  // The lambda captures this, so the destructor has to clear the measure function before the node
  // is gone.
  GetYogaNode()->SetMeasureFunction(
      [this](CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode, float height,
             EQXFlexMeasureMode heightMode) { return Measure(node, width, widthMode, height, heightMode); });
}

ShadowComposition::~ShadowComposition() {
  // The references let go of the loaded layers while this node's hooks still run (ShadowView's
  // destructor would only reach its own).
  while (GetChildCount() > 0) RemoveChild(GetChildCount() - 1);
  GetYogaNode()->ClearMeasureFunction();
  m_pendingView.reset();
}

void ShadowComposition::SetupDecoratorMap(DecoratorMap<ShadowComposition>& map) {
  map.SetDecorator("source", &ShadowComposition::SetSource);
  map.SetDecorator("testID", &ShadowComposition::SetTestId);
}

// Follows the chain from the view's asset template to the timeline's backing store. A gap at any
// step gives the empty array, so "onTimelinesLoaded" carries an array in every case.
qx::dyn::Value ShadowComposition::GetTimelineMarkerNames(CQXSceneView* view) {
  qx::dyn::Value names = qx::dyn::Value::makeArray();
  if (view == nullptr || view->GetTemplate() == nullptr) return names;
  const std::shared_ptr<IQXViewTemplate>& description = view->GetTemplate()->GetTemplate();
  if (description == nullptr) return names;
  const std::shared_ptr<CQXAssetTimelineSource> source = description->GetTimelineSource();
  if (source == nullptr) return names;
  // Marker names are read only from this class of store; another class makes the cast null and
  // counts as having no markers.
  const auto* store = dynamic_cast<const CQXTimelineBackingStore*>(source->GetBackingStore().get());
  if (store == nullptr) return names;
  for (uint32_t i = 0; i < store->GetMarkerCount(); ++i) names.append(store->GetMarkerName(i).GetStdString());
  return names;
}

std::string ShadowComposition::GetName() { return "Composition"; }

const std::string& ShadowComposition::GetManagerName() {
  // A function-local static, because the caller receives a reference that must outlive the call.
  static const std::string kEmptyManager = "EmptyManager";
  return kEmptyManager;
}

qx::dyn::Value ShadowComposition::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("source", "string");
  props.insert("testID", "string");
  return props;
}

// A child added before the load is skipped here and told later by OnCompositionLoaded; one added
// afterwards has missed that round and is told at once.
void ShadowComposition::OnChildAdded(ReactComponent* child, size_t /*index*/) {
  if (m_loadedRoot != nullptr) NotifyLoaded(child);
}

void ShadowComposition::OnChildRemoved(ReactComponent* child, size_t /*index*/) {
  if (m_loadedRoot != nullptr) NotifyUnloaded(child);
}

void ShadowComposition::OnChildReordered(ReactComponent* /*child*/, size_t /*fromIndex*/, size_t /*toIndex*/) {
  // The children are references: they have no place in the yoga tree or the counterpart.
}

void ShadowComposition::ApplyProps(qx::dyn::Value props) {
  DecoratorMap<ShadowComposition>::Get().Decorate(*this, props);
  // Both parts matter after a failed load, which leaves m_loadedRoot and m_loadedSource untouched.
  // With "a" loaded and "b" missing, m_source is "b" and m_loadedSource still "a", so each further
  // props update tries "b" again.
  if (m_loadedRoot != nullptr && m_source == m_loadedSource) return;
  LoadComposition();
}

CQXTypedObject ShadowComposition::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

std::unique_ptr<CQXSceneNode> ShadowComposition::CreateCounterpart(CQXSceneManager* sceneManager) {
  std::unique_ptr<CQXSceneView> view =
      ViewBuilder::Create(sceneManager, CQXString(CompositionView::GetClassTypeInfo().GetName()));
  if (view == nullptr) return nullptr;

  auto config = std::make_unique<CQXAnimatingLayoutConfig>();
  config->SetLayoutable(true);
  CQXLayoutConfig::SizeValues sizes;
  sizes.width.fillParent = true;
  sizes.height.fillParent = true;
  config->SetSizeValues(sizes);
  view->SetLayoutConfig(std::move(config));

  auto layout = std::make_unique<AnimatingLayout>();
  // Connected while the local pointer still owns the layout; the next line moves it into the view.
  layout->PostArranged.Connect(*this, &ShadowComposition::OnCounterpartArranged);
  view->SetLayout(std::move(layout));
  return view;
}

void ShadowComposition::OnLayoutApplied() {
  ShadowView::OnLayoutApplied();
  // Visits the tree depth first, a parent before its children. A child that is not an IShadowRef
  // ends its branch, so references placed below such a node are not reached.
  struct Walk {
    static void Down(ReactComponent* node) {
      for (ReactComponent* child : node->GetChildren()) {
        auto* reference = dynamic_cast<IShadowRef*>(child);
        if (reference == nullptr) continue;
        reference->OnLayoutApplied();
        Down(child);
      }
    }
  };
  Walk::Down(this);
}

CQXSceneNode* ShadowComposition::GetRootNode() { return m_loadedRoot; }

// Reads the view through the counterpart, so a view still waiting in m_pendingView gives null
// here, while the non-const overload already returns it.
CQXSceneView* ShadowComposition::GetSceneView() const {
  const CQXSceneNode* counterpart = GetCounterpart();
  if (counterpart == nullptr || counterpart->GetChildCount() == 0) return nullptr;
  return QxRuntimeCast<CQXSceneView>(counterpart->GetChild(0));
}

CQXSceneView* ShadowComposition::GetSceneView() { return m_loadedRoot; }

void ShadowComposition::OnCompositionLoaded(ShadowComposition* /*composition*/) {
  // Told again by a composition above: the view is in place and the references were told.
  if (m_pendingView == nullptr) return;
  CQXSceneNode* counterpart = GetCounterpart();
  // Without a counterpart the view stays in m_pendingView and m_reattachReferences keeps its
  // value, so a later call can complete the step.
  if (counterpart == nullptr) return;
  // Has to come before the move below, which empties m_pendingView. m_sizedByLayout is false until
  // Measure has run outside any other composition; up to then the counterpart takes the view's own
  // size.
  if (!m_sizedByLayout) counterpart->SetSize(m_pendingView->GetSize());
  counterpart->AddChild(std::move(m_pendingView));

  qx::dyn::Value payload = qx::dyn::Value::makeObject();
  // Goes through m_loadedRoot because m_pendingView is empty by now.
  payload.insert("timelines", GetTimelineMarkerNames(m_loadedRoot));
  if (ReactComponent::EventBase<0u>* event = GetViewController().GetDirectEvents().onTimelinesLoaded) {
    (*event)(std::move(payload));
  }
  // The flag is taken and cleared in one go, so the references are reattached once for each
  // replaced view.
  const bool reattach = m_reattachReferences;
  m_reattachReferences = false;
  for (ReactComponent* child : GetChildren()) {
    // Reattaching comes first: the reference finds its parent in the new view before it is told
    // that the composition is loaded.
    if (reattach) ReattachReferences(child);
    NotifyLoaded(child);
  }
}

void ShadowComposition::OnParentRefCleared() {
  QX_LOG(kShadowCompositionTag, CQXLogSeverity::Error,
         "%s: Unexpected call to OnCompositionUnloaded! This is not implemented!", kShadowCompositionAssertion);
}

// Looks up the template and builds the view before it changes any member, so a failure at either
// point keeps the old view, its references and m_loadedSource in place.
void ShadowComposition::LoadComposition() {
  const std::shared_ptr<CQXAssetViewTemplate> asset = CQXViewTemplate::GetViewTemplate(m_source);
  if (asset == nullptr) {
    LogCompositionLoadFailure();
    return;
  }
  CQXSceneNode* counterpart = GetCounterpart();
  std::unique_ptr<CQXSceneView> view(
      asset->BuildView(counterpart != nullptr ? counterpart->GetSceneManager() : nullptr));
  if (view == nullptr) {
    LogCompositionLoadFailure();
    return;
  }
  view->Init();

  // A new source: the references let go of the old view, which goes, and find their layers in the
  // new one once it is in place.
  const bool replacing = m_loadedRoot != nullptr;
  if (replacing) {
    for (ReactComponent* child : GetChildren()) UnbindForReload(child);
    // The parent check tells a view already moved in from one still held by m_pendingView. The
    // latter has no place under the counterpart and is destroyed by the assignment to
    // m_pendingView below.
    if (counterpart != nullptr && m_loadedRoot->GetParent() == counterpart) {
      // Deletion is deferred, so the old view outlives the calls now in progress.
      QxDeleteLater(counterpart->RemoveChild(m_loadedRoot));
    }
  }
  m_pendingView = std::move(view);
  m_loadedRoot = m_pendingView.get();
  // Recorded only once a view exists; ApplyProps compares against it to decide whether to load.
  m_loadedSource = m_source;
  m_reattachReferences = replacing;
  OnCompositionLoaded(this);
  // Yoga keeps a measured size until the node is dirty, and the new view may have another natural
  // size.
  if (replacing) GetYogaNode()->MarkDirty();
}

// Returns the size flexbox should give the node and, outside other compositions, scales the loaded
// view to fill it. Before a view is loaded the node takes no space.
CQXFlexSize ShadowComposition::Measure(CQXFlexNode* /*node*/, float width, EQXFlexMeasureMode widthMode, float height,
                                       EQXFlexMeasureMode heightMode) {
  if (m_loadedRoot == nullptr) return {0.0f, 0.0f};
  // Searches the whole ancestor chain, not just the parent. Inside another composition the offered
  // width and height are ignored and no scale is set.
  for (ReactComponent* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
    if (dynamic_cast<ShadowComposition*>(ancestor) != nullptr) {
      m_sizedByLayout = false;
      const glm::vec3& size = m_loadedRoot->GetSize();
      return {size.x, size.y};
    }
  }
  m_sizedByLayout = true;
  // A copy, not a reference, so the scale below rests on the size read before the counterpart's
  // own measure pass.
  const glm::vec3 natural = m_loadedRoot->GetSize();
  CQXSceneNode* counterpart = GetCounterpart();
  if (counterpart != nullptr) {
    counterpart->Measure(CompositionMeasureSpec(width, widthMode), CompositionMeasureSpec(height, heightMode),
                         CQXMeasureSpec());
  }
  // A template without area has nothing to scale.
  if (natural.x == 0.0f || natural.y == 0.0f) return {0.0f, 0.0f};

  // AtMost counts as defined just like Exactly, so the node takes all of the offered length
  // instead of shrinking to its content.
  const bool widthDefined = widthMode != EQXFlexMeasureMode::Undefined;
  const bool heightDefined = heightMode != EQXFlexMeasureMode::Undefined;
  float w = 0.0f;
  float h = 0.0f;
  glm::vec3 scale(0.0f, 0.0f, 1.0f);
  // Each axis gets its own factor, so proportions may change: a 200 by 100 view in 300 by 300 is
  // scaled by (1.5, 3).
  if (widthDefined && heightDefined) {
    w = width;
    h = height;
    scale = glm::vec3(w / natural.x, h / natural.y, 1.0f);
  } else if (heightDefined) {
    h = height;
    // Height alone sets one factor for both axes and keeps proportions: a 200 by 100 view at
    // height 50 gives s = 0.5 and a width of 100.
    const float s = h / natural.y;
    w = natural.x * s;
    scale = glm::vec3(s, s, 1.0f);
  } else if (widthDefined) {
    w = width;
    // The same from the width: a 200 by 100 view at width 300 gives s = 1.5 and a height of 150.
    const float s = w / natural.x;
    h = natural.y * s;
    scale = glm::vec3(s, s, 1.0f);
  }
  // The counterpart has no child while the view is still pending; the size is returned all the
  // same.
  if (counterpart != nullptr && counterpart->GetChildCount() > 0) counterpart->GetChild(0)->SetScale(scale);
  return {w, h};
}

// Only stores the name. Loading waits until ApplyProps has run all setters and compared the result
// with m_loadedSource.
void ShadowComposition::SetSource(CQXString source) { m_source = std::move(source); }

void ShadowComposition::SetTestId(CQXString testId) {
  if (CQXSceneNode* counterpart = GetCounterpart()) counterpart->SetProperty(kCompositionTestIdProperty, testId);
}

// Works once per request. The flag starts out true, so the first arrange pass marks the node
// dirty; clearing it keeps the arrange pass that follows the new layout from marking the node
// again without end.
void ShadowComposition::OnCounterpartArranged() {
  if (!m_relayoutRequested) return;
  m_relayoutRequested = false;
  GetYogaNode()->MarkDirty();
}

// Tells a parent before its children and stops at a node that is not an IShadowRef, leaving out
// everything below it.
void ShadowComposition::NotifyLoaded(ReactComponent* child) {
  auto* reference = dynamic_cast<IShadowRef*>(child);
  if (reference == nullptr) return;
  reference->OnCompositionLoaded(this);
  for (ReactComponent* grandchild : child->GetChildren()) NotifyLoaded(grandchild);
}

void ShadowComposition::NotifyUnloaded(ReactComponent* child) {
  auto* reference = dynamic_cast<IShadowRef*>(child);
  if (reference == nullptr) return;
  reference->OnParentRefCleared();
  for (ReactComponent* grandchild : child->GetChildren()) NotifyUnloaded(grandchild);
}

void ShadowComposition::UnbindForReload(ReactComponent* child) {
  // A nested composition's references belong to its own view, which stays.
  if (dynamic_cast<IShadowRef*>(child) == nullptr || dynamic_cast<ShadowComposition*>(child) != nullptr) return;
  // Each reference lets go before those below it, while the old view is still in place.
  dynamic_cast<IShadowRef*>(child)->OnParentRefCleared();
  for (ReactComponent* grandchild : child->GetChildren()) UnbindForReload(grandchild);
}

void ShadowComposition::ReattachReferences(ReactComponent* child) {
  if (dynamic_cast<IShadowRef*>(child) == nullptr || dynamic_cast<ShadowComposition*>(child) != nullptr) return;
  // Runs the hook again although the child has not left the shadow tree, because only its binding
  // was dropped, not its place under the parent.
  if (ReactComponent* parent = child->GetParent()) child->OnAddedToParent(parent);
  for (ReactComponent* grandchild : child->GetChildren()) ReattachReferences(grandchild);
}

}  // namespace qx::react

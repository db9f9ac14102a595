#include "shadow/ShadowTimelineRef.h"

#include <utility>

#include "animation/QxAbstractTimeline.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "shadow/ShadowComposition.h"
#include "view/QxSceneView.h"

QX_RTTI_REGISTER(qx::react::ShadowTimelineRef);

namespace qx::react {

namespace {

constexpr const char* kTimelineRefTag = "ShadowTimelineRef";

}  // namespace

ShadowTimelineRef::ShadowTimelineRef()
    : m_abortedEvent(this, "onAborted"),
      m_compositionDidLoadEvent(this, "onCompositionDidLoad"),
      m_completedEvent(this, "onCompleted"),
      m_playEvent(this, "onPlay"),
      m_pausedEvent(this, "onPaused"),
      m_startedEvent(this, "onStarted"),
      m_completedForwardEvent(this, "onCompletedForward"),
      m_playForwardEvent(this, "onPlayForward"),
      m_pausedForwardEvent(this, "onPausedForward"),
      m_startedForwardEvent(this, "onStartedForward"),
      m_completedReverseEvent(this, "onCompletedReverse"),
      m_playReverseEvent(this, "onPlayReverse"),
      m_pausedReverseEvent(this, "onPausedReverse"),
      m_startedReverseEvent(this, "onStartedReverse") {
  m_controller.SetOwner(this);
  TimelineDirectEvents events;
  events.onAborted = &m_abortedEvent;
  events.onPlay = &m_playEvent;
  events.onCompleted = &m_completedEvent;
  events.onPaused = &m_pausedEvent;
  events.onStarted = &m_startedEvent;
  events.onPlayForward = &m_playForwardEvent;
  events.onCompletedForward = &m_completedForwardEvent;
  events.onPausedForward = &m_pausedForwardEvent;
  events.onStartedForward = &m_startedForwardEvent;
  events.onPlayReverse = &m_playReverseEvent;
  events.onCompletedReverse = &m_completedReverseEvent;
  events.onPausedReverse = &m_pausedReverseEvent;
  events.onStartedReverse = &m_startedReverseEvent;
  m_controller.SetDirectEvents(events);
}

ShadowTimelineRef::~ShadowTimelineRef() {
  // The timeline outlives the node: it must not keep raising into events that are going.
  m_controller.SetCounterpart(nullptr);
}

std::string ShadowTimelineRef::GetName() { return "TimelineRef"; }

const std::string& ShadowTimelineRef::GetManagerName() {
  static const std::string kManager = "TimelineManager";
  return kManager;
}

qx::dyn::Value ShadowTimelineRef::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("name", "string");
  props.insert("direction", "string");
  props.insert("loop", "boolean");
  return props;
}

CQXTypedObject ShadowTimelineRef::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

void ShadowTimelineRef::OnAddedToParent(ReactComponent* parent) {
  m_parentRef = dynamic_cast<IShadowRef*>(parent);
  if (m_parentRef == nullptr) {
    QX_LOG(kTimelineRefTag, CQXLogSeverity::Error, "%s: TimelineRef may only be added under <Composition> or <-Ref>!",
           "Assertion failed");
    return;
  }
  if (m_parentRef->GetRootNode() != nullptr) Bind();
}

void ShadowTimelineRef::OnRemovedFromParent(ReactComponent* /*oldParent*/) { OnParentRefCleared(); }

void ShadowTimelineRef::OnParentRefCleared() {
  Unbind();
  // A removed reference must not reach a parent that may be gone.
  m_parentRef = nullptr;
  m_failedLookupView = nullptr;
}

void ShadowTimelineRef::ApplyProps(qx::dyn::Value props) {
  if (GetTimeline() != nullptr) {
    m_controller.ApplyProps(props);
    return;
  }
  // Each update holds only what changed: what an earlier one said still counts at binding.
  if (m_pendingProps.isObject() && props.isObject()) {
    for (const auto& member : props.members()) m_pendingProps.insert(member.key(), member.value());
  } else {
    m_pendingProps = std::move(props);
  }
}

CQXSceneNode* ShadowTimelineRef::GetRootNode() { return m_parentRef != nullptr ? m_parentRef->GetRootNode() : nullptr; }

CQXSceneView* ShadowTimelineRef::GetSceneView() {
  return m_parentRef != nullptr ? m_parentRef->GetSceneView() : nullptr;
}

const CQXString& ShadowTimelineRef::GetRefName() {
  if (m_name.IsEmpty()) {
    // Without a string "name" there is nothing to look up; the lookup then finds no timeline.
    const qx::dyn::Value* name = GetProps().isObject() ? GetProps().find("name") : nullptr;
    if (name != nullptr && name->isString()) m_name = CQXString(std::string(name->getString()));
  }
  return m_name;
}

void ShadowTimelineRef::OnCompositionLoaded(ShadowComposition* composition) {
  if (composition != nullptr && static_cast<IShadowRef*>(composition) == m_parentRef && GetTimeline() != nullptr) {
    return;
  }
  Bind();
}

void ShadowTimelineRef::Bind() {
  CQXSceneView* rootView = GetSceneView();
  // No root view yet: the parent binds later and calls OnCompositionLoaded then.
  if (rootView == nullptr) return;

  // The markers of a loaded view do not change: a name looked for in vain is not looked for again.
  if (rootView == m_failedLookupView) return;
  CQXAbstractTimeline* timeline = rootView->GetTimeline(GetRefName(), CQXSceneView::Auto);
  if (timeline == nullptr) {
    m_failedLookupView = rootView;
    if (IBridge* bridge = GetBridge()) {
      const CQXString message = CQXString("Timeline '%1' was not found in root view %2!")
                                    .Format(GetRefName())
                                    .Format(CQXString::FromValue(rootView->GetUniqueNumber()));
      bridge->ShowErrorScreen({message.GetStdString(),
                               "Make sure the TimelineRefs 'name' prop is defined as an animation in After Effects."});
    }
    return;
  }
  m_controller.SetCounterpart(timeline);
  m_controller.ApplyProps(m_pendingProps);
  m_pendingProps = qx::dyn::Value();
  m_compositionDidLoadEvent(qx::dyn::Value::makeObject());
}

void ShadowTimelineRef::Unbind() {
  if (GetTimeline() == nullptr) return;
  m_controller.SetCounterpart(nullptr);
  // The next binding may be to another timeline (the composition's source changed): it gets every
  // prop JavaScript has sent, not only those of later updates.
  m_pendingProps = GetProps();
}

}  // namespace qx::react

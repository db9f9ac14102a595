#pragma once
// The shadow node of "TimelineRef": stands for one timeline of a loaded composition. Placed under a
// <Composition> or another reference, it looks its "name" prop up among the marker timelines of
// its parent reference's scene view, hands the timeline to its TimelineController (which applies
// "direction" and "loop" and raises the timeline's events) and raises "onCompositionDidLoad" with
// {}. The timeline manager module plays it by the node's React tag (GetTimeline).
//
// It has no flexbox node and no scene node of its own and takes no part in layout; children under
// it stay in the shadow tree without effect. Props that arrive while unbound are gathered (a later
// update's value wins) and applied at binding; after an unbinding the next binding, perhaps to
// another timeline, applies every prop JavaScript has sent. The timeline belongs to its scene view
// and is never deleted here.
//
// A timeline reference placed under a node that is not a reference is logged at ERROR under
// "ShadowTimelineRef" and never binds; a name that no marker carries is reported through the
// bridge's error report. When the parent reference has a root but no scene view yet (a view
// reference that did not bind), the node waits for the next OnCompositionLoaded.
//
// Threads: main thread only.

#include <string>

#include "component/ReactComponent.h"
#include "controllers/TimelineController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "shadow/IShadowRef.h"

class CQXAbstractTimeline;
class CQXSceneNode;
class CQXSceneView;

namespace qx::react {

class ShadowTimelineRef : public ReactComponent, public IShadowRef {
  QX_RTTI_CLASS(ShadowTimelineRef, QX_RTTI_INSTANTIABLE, ReactComponent)

 public:
  ShadowTimelineRef();
  ~ShadowTimelineRef() override;

  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  void OnAddedToParent(ReactComponent* parent) override;
  // Unbinds and forgets the parent reference.
  void OnRemovedFromParent(ReactComponent* oldParent) override;
  void ApplyProps(qx::dyn::Value props) override;
  CQXTypedObject GetRuntimeTypePair() override;

  // IShadowRef
  CQXSceneNode* GetRootNode() override;
  // References placed under a timeline reference find no scene view.
  CQXSceneView* GetSceneView() const override { return nullptr; }
  // The parent reference's scene view: where the timeline is looked up.
  CQXSceneView* GetSceneView() override;
  void OnLayoutApplied() override {}
  const CQXString& GetRefName() override;
  void OnCompositionLoaded(ShadowComposition* composition) override;
  // As OnRemovedFromParent.
  void OnParentRefCleared() override;

  // The bound timeline, or null while unbound.
  CQXAbstractTimeline* GetTimeline() const { return m_controller.GetCounterpart(); }
  IShadowRef* GetParentRef() const { return m_parentRef; }
  const TimelineController& GetController() const { return m_controller; }

 private:
  void Bind();
  void Unbind();

  TimelineController m_controller;
  CQXString m_name;
  IShadowRef* m_parentRef = nullptr;
  // The root view in which the name was last looked for in vain (reported once).
  const CQXSceneView* m_failedLookupView = nullptr;
  qx::dyn::Value m_pendingProps;
  EventBase<0u> m_abortedEvent;
  EventBase<0u> m_compositionDidLoadEvent;
  EventBase<0u> m_completedEvent;
  EventBase<0u> m_playEvent;
  EventBase<0u> m_pausedEvent;
  EventBase<0u> m_startedEvent;
  EventBase<0u> m_completedForwardEvent;
  EventBase<0u> m_playForwardEvent;
  EventBase<0u> m_pausedForwardEvent;
  EventBase<0u> m_startedForwardEvent;
  EventBase<0u> m_completedReverseEvent;
  EventBase<0u> m_playReverseEvent;
  EventBase<0u> m_pausedReverseEvent;
  EventBase<0u> m_startedReverseEvent;
};

}  // namespace qx::react

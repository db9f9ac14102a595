#pragma once
// The shadow node of "ViewRef": a component that makes no engine view of its own but binds, by its
// "name" prop, to a layer of a composition loaded above it (under a <Composition> or another
// reference). Once bound it applies its props to that layer through its view controller and raises
// "onTimelinesLoaded" and "onCompositionDidLoad"; props that arrive before binding wait (later
// updates merged over earlier ones) and are applied over the layer's own look at binding. The
// reference kinds (button, slider, web view, ...) derive from it: they check the class of the found
// layer in FindNode and drive it with a controller of their own through the kind hooks.
//
// A name that is not found is reported through the bridge's error report; a reference placed
// under a node that is not an IShadowRef is logged at ERROR under "ShadowViewRef".
//
// Threads: main thread only.

#include <string>
#include <vector>

#include "component/ReactComponent.h"
#include "controllers/ViewController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "shadow/IShadowRef.h"
#include "view/QxSceneView.h"

class CQXSceneNode;

namespace qx::react {

class ShadowViewRef : public ReactComponent, public IShadowRef {
  QX_RTTI_CLASS(ShadowViewRef, QX_RTTI_INSTANTIABLE, ReactComponent)

 public:
  ShadowViewRef();
  ~ShadowViewRef() override;

  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  CQXSceneNode* GetCounterpart() const override;
  CQXSceneNode* GetCounterpart() override;
  void OnAddedToParent(ReactComponent* parent) override;
  void OnRemovedFromParent(ReactComponent* oldParent) override;
  void ApplyProps(qx::dyn::Value props) override;
  CQXTypedObject GetRuntimeTypePair() override;

  // IShadowRef
  const CQXString& GetRefName() override;
  CQXSceneNode* GetRootNode() override;
  CQXSceneView* GetSceneView() const override;
  CQXSceneView* GetSceneView() override;
  void OnLayoutApplied() override {}
  void OnCompositionLoaded(ShadowComposition* composition) override;
  void OnParentRefCleared() override;

  // The layer's own look as props ({"backgroundColor", "borderRadius"} of a decorated view, else
  // {}); pending props win over it at binding.
  virtual qx::dyn::Value GetDecoratedViewProps();
  // The descendant of parentView named GetRefName(); kinds also demand their view class.
  virtual CQXSceneNode* FindNode(CQXSceneView* parentView);
  // The kind's own props, after the view controller's (bound only).
  virtual void ApplyKindProps(qx::dyn::Value props);
  // The kind's controller takes the bound node / lets go of it.
  virtual void OnKindCounterpartSet();
  virtual void OnKindCounterpartCleared();

  CQXSceneNode* GetBoundNode() const { return m_boundNode; }
  IShadowRef* GetParentRef() const { return m_parentRef; }
  ViewController& GetViewController() { return m_viewController; }

 protected:
  // Looks the name up, binds, binds the reference children and applies the pending props.
  void Bind();
  // For kinds' FindNode: the descendant of parentView named GetRefName() as a T; null when there is
  // none, and (logged by the engine under "CQXSceneNode") when the node found is not a T.
  template <class T>
  T* FindNamedNode(CQXSceneView* parentView) {
    const CQXString& name = GetRefName();
    if (parentView == nullptr || name.IsEmpty()) return nullptr;
    return parentView->FindNode<T>(name);
  }

 private:
  // Binds the unbound view references among node's children, then theirs, depth first.
  static void BindReferenceChildren(ReactComponent* node);
  // Hands the lines to the bridge's error report, once until the reference is unbound.
  void ReportLookupFailure(const std::vector<std::string>& lines);

  CQXSceneNode* m_boundNode = nullptr;
  qx::dyn::Value m_pendingProps;
  ViewController m_viewController;
  CQXString m_name;
  IShadowRef* m_parentRef = nullptr;
  // Until the reference is unbound: the view its name was not found in, and whether a failure was
  // reported.
  CQXSceneView* m_failedLookupView = nullptr;
  bool m_lookupFailureReported = false;
  EventBase<0u> m_layoutEvent;
  EventBase<0u> m_compositionDidLoadEvent;
  EventBase<0u> m_timelinesLoadedEvent;
  EventBase<0u> m_focusEvent;
  EventBase<0u> m_blurEvent;
  EventBase<0u> m_focusInDescendantsEvent;
  EventBase<0u> m_blurInDescendantsEvent;
};

}  // namespace qx::react

#pragma once
// The shadow node of "ListRef": a reference that binds by its "name" to a CQXListView of a
// composition loaded above it and fills that list with React content. Its one child is a scroll
// content node whose children are the items. Unlike other references it keeps a flexbox tree of
// its own (its node with the content's under it), laid out against the bound list's size after the
// bridge's update whenever it changed. The list is driven by the same ScrollListController as a
// scroll view, answers the scroll view manager's commands, and reports the list's scroll settings
// as the values props start from.
//
// Content added while the reference is bound is recorded, and reaches the list at the next
// binding. A layer of the name that is no list is logged by the lookup and leaves it unbound.
//
// Threads: main thread only; the per-update call comes from the bridge's update on that thread.

#include <cstddef>
#include <string>

#include "component/YogaNode.h"
#include "controllers/ScrollListController.h"
#include "dynamic/QxDynValue.h"
#include "modules/core/IBridge.h"
#include "shadow/IScrollView.h"
#include "shadow/ShadowViewRef.h"
#include "view/list/QxListView.h"

class CQXSceneNode;
class CQXSceneView;

namespace qx::react {

class ShadowScrollContentData;

class ShadowListRef : public ShadowViewRef, public IScrollView, public IBridge::UpdateSubscriber {
  QX_RTTI_CLASS(ShadowListRef, QX_RTTI_INSTANTIABLE, ShadowViewRef, IScrollView)

 public:
  ShadowListRef();
  ~ShadowListRef() override;

  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  YogaNode* GetYogaNode() override;
  CQXListView* GetCounterpart() const override;
  CQXListView* GetCounterpart() override;
  // The content child: recorded, sized to fill the reference, and laid out after each update.
  void OnChildAdded(ReactComponent* child, size_t index) override;
  void OnChildRemoved(ReactComponent* child, size_t index) override;
  CQXTypedObject GetRuntimeTypePair() override;

  // ShadowViewRef
  qx::dyn::Value GetDecoratedViewProps() override;
  CQXSceneNode* FindNode(CQXSceneView* parentView) override;
  void ApplyKindProps(qx::dyn::Value props) override;
  void OnKindCounterpartSet() override;
  void OnKindCounterpartCleared() override;

  // IBridge::UpdateSubscriber: lays the reference's flexbox tree out in the bound list's size when
  // it changed.
  void OnUpdate() override;

  // IScrollView
  void ScrollTo(float x, float y, bool animated) override;
  void ScrollToEnd(bool animated) override;

  ScrollListController& GetController() { return m_controller; }
  ShadowScrollContentData* GetContent() const { return m_content; }

 private:
  ScrollListController m_controller;
  ShadowScrollContentData* m_content = nullptr;
  YogaNode m_yogaNode;
  EventBase<0u> m_layoutEvent;
  EventBase<0u> m_scrollEvent;
  EventBase<0u> m_scrollBeginDragEvent;
  EventBase<0u> m_scrollEndDragEvent;
  EventBase<0u> m_momentumScrollBeginEvent;
  EventBase<0u> m_momentumScrollEndEvent;
};

}  // namespace qx::react

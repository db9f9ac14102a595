#pragma once
// React's scroll view as two shadow nodes. "RCTScrollView" (ShadowScrollView) owns a CQXListView
// and a ScrollListController that drives it; its one child is "RCTScrollContentView"
// (ShadowScrollContentData), which makes no engine view: it is the node adapter that hands its
// children's views to the list one by one, keeps their flexbox layout in a subtree of its own
// (each item is sized by flexbox and placed by the list), tells the list of insertions and
// removals, and reports its content size with "onLayout". The list reference (ShadowListRef)
// uses the same content node with a list found in a composition.
//
// An item's slot in the list is its margin box: the list's layout keeps each item's flexbox margins
// around it, and pads the items by the content's own padding (the content container's style, of
// which the content takes the padding props). The item's view stands at its slot's top-left, moved
// only by its transform.
//
// Misuse (a wrong child kind, an index out of range, a null child) is logged at ERROR under the
// node's class name ("%s: ..." with "Assertion failed") and the operation does nothing further.
//
// Threads: main thread only; the item signals reach the list on the same thread.

#include <cstddef>
#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <unordered_set>

#include "component/ReactComponent.h"
#include "component/YogaNode.h"
#include "controllers/ScrollListController.h"
#include "dynamic/QxDynValue.h"
#include "layout/QxLayout.h"
#include "props/DecoratorMap.h"
#include "shadow/IScrollView.h"
#include "shadow/ShadowView.h"

class CQXListView;
class CQXSceneManager;
class CQXSceneNode;

namespace qx::react {

class ShadowScrollContentData;

class ShadowScrollView : public ShadowView, public IScrollView {
  QX_RTTI_CLASS(ShadowScrollView, QX_RTTI_INSTANTIABLE, ShadowView, IScrollView)

 public:
  ShadowScrollView();
  ~ShadowScrollView() override;

  qx::dyn::Value GetDefaultProps() override;
  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  // The controller's props first, then the view's.
  void ApplyProps(qx::dyn::Value props) override;
  // Only a content node may be the child; it goes to the controller, not into this node's
  // flexbox node or list.
  void OnChildAdded(ReactComponent* child, size_t index) override;
  void OnChildRemoved(ReactComponent* child, size_t index) override;
  CQXTypedObject GetRuntimeTypePair() override;
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* sceneManager) override;
  bool OnInitialized() override;

  // IScrollView
  void ScrollTo(float x, float y, bool animated) override;
  void ScrollToEnd(bool animated) override;

  bool IsHorizontal() const { return m_controller.IsHorizontal(); }
  CQXListView* GetListView() const;
  ScrollListController& GetController() { return m_controller; }

 private:
  ScrollListController m_controller;
  EventBase<0u> m_layoutEvent;
  EventBase<0u> m_scrollEvent;
  EventBase<0u> m_scrollBeginDragEvent;
  EventBase<0u> m_scrollEndDragEvent;
  EventBase<0u> m_momentumScrollBeginEvent;
  EventBase<0u> m_momentumScrollEndEvent;
};

class ShadowScrollContentData : public ReactComponent, public ScrollContent {
  QX_RTTI_CLASS(ShadowScrollContentData, QX_RTTI_INSTANTIABLE, ReactComponent)

 public:
  ShadowScrollContentData();
  ~ShadowScrollContentData() override;

  // The node, when it is a content node (through its run-time type pair); null otherwise.
  static ShadowScrollContentData* FromNode(ReactComponent* node);

  std::string GetName() override;
  const std::string& GetManagerName() override;
  YogaNode* GetYogaNode() override;
  // The padding props of the content container's style.
  void ApplyProps(qx::dyn::Value props) override;
  static void SetupDecoratorMap(DecoratorMap<ShadowScrollContentData>& map);
  // Items must be shadow views; each is announced to the list (ItemInserted, ItemRemoved). While
  // the content is shown, inserted items are announced after the next layout of the content (the
  // bridge lays out after every batch), or before a removal or a scroll command.
  void InsertChildAt(ReactComponent* child, size_t index) override;
  ReactComponent* RemoveChildAt(size_t index) override;
  CQXTypedObject GetRuntimeTypePair() override;

  // ScrollContent
  void SetHorizontal(bool horizontal) override;
  void SetViewportSize(float width, float height) override;
  // Along the axis the items' slots (margin boxes) add up, across it the largest counts, with the
  // content's padding around them (without items, the viewport's size across and nothing along);
  // "onLayout" reports a size that changed to a content whose props hold a handler.
  void UpdateContentSize() override;
  void AnnounceInsertedItems() override;
  void ForgetInsertedItems() override;
  // Gives each item's slot in the list the item's flexbox margins and the list's layout the
  // content's padding; the list lays out again when either changed. Nothing while the list's items
  // are not yet all the content's.
  void UpdateItemSlots() override;

  // CQXNodeAdapter: the items are the children, sized by their flexbox layout (depth 0.1).
  uint32_t GetItemCount() override;
  glm::vec3 GetItemSize(uint32_t index) override;
  // The item's own view; the list holds it while the item is streamed in.
  std::unique_ptr<CQXSceneNode> BuildItem(uint32_t index, CQXSceneManager* manager) override;
  // The view stays its shadow view's: nothing is kept or deleted here.
  void ReleaseItem(uint32_t index, std::unique_ptr<CQXSceneNode> node) override;
  CQXTypedObject GetTypedObject() override;

  bool IsHorizontal() const { return m_horizontal; }
  glm::vec2 GetViewportSize() const { return m_viewportSize; }
  glm::vec2 GetContentSize() const { return m_contentSize; }

 private:
  // Announces the items that wait and updates the slots (each item has placed its view itself).
  void OnSubtreeLayoutApplied();
  // The counterpart of the scroll view (or list reference) showing this content; null while the
  // content is not shown, when no list listens to it.
  const CQXSceneNode* GetScrollingNode() const;
  // The item's slot around its flexbox box, and the content's padding, as the list's layout takes
  // them.
  CQXLayout::Edges ItemMargins(size_t index) const;
  CQXLayout::Edges ContentPadding() const;

  YogaNode m_yogaNode;
  bool m_horizontal = false;
  glm::vec2 m_viewportSize{0.0f};
  glm::vec2 m_contentSize{0.0f};
  EventBase<0u> m_layoutEvent;
  // Items inserted and not yet announced to the list.
  std::unordered_set<const ReactComponent*> m_unannouncedItems;
  // Whether this content ever padded its list's layout: until then the layout keeps its own.
  bool m_padsList = false;
};

}  // namespace qx::react

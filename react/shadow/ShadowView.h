#pragma once
// The shadow node of every component that owns an engine view of its own ("RCTView" and the kinds
// built on it). Init makes the counterpart (by default a CQXDecoratedFocusView from the view
// builder), names it "React:<class>:<tag>" and gives it the React tag as its scene-node ID; the
// node keeps its flexbox node in step with the shadow tree, applies props through its view
// controller, turns each new layout into counterpart position, size and transform (through the
// shadow tree's layout animation), orders children's counterparts by zIndex and raises "onLayout"
// when the laid-out frame changed and the props hold an "onLayout" handler. The counterpart is
// released by deferred deletion.
//
// Failed checks are logged at ERROR under "ShadowView" ("%s: ..." with "Assertion failed").
//
// Threads: main thread only.

#include <functional>
#include <glm/vec3.hpp>
#include <memory>

#include "component/ReactComponent.h"
#include "component/YogaNode.h"
#include "controllers/ViewController.h"

class CQXSceneManager;
class CQXSceneNode;

namespace qx::react {

class ShadowView : public ReactComponent {
  QX_RTTI_CLASS(ShadowView, QX_RTTI_INSTANTIABLE, ReactComponent)

 public:
  using ParentageCheck = std::function<bool(const ShadowView*)>;

  ShadowView();
  ~ShadowView() override;

  bool Init(IBridge* bridge, uint64_t tag, const CQXString& reactClassName) override;
  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  bool AcceptsEvent(const Event& event) override;
  YogaNode* GetYogaNode() override;
  CQXSceneNode* GetCounterpart() const override;
  CQXSceneNode* GetCounterpart() override;
  void OnChildAdded(ReactComponent* child, size_t index) override;
  void OnChildRemoved(ReactComponent* child, size_t index) override;
  void OnChildReordered(ReactComponent* child, size_t fromIndex, size_t toIndex) override;
  void ApplyProps(qx::dyn::Value props) override;
  CQXTypedObject GetRuntimeTypePair() override;

  // Makes the engine view; the plain view's is a CQXDecoratedFocusView.
  virtual std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* sceneManager);
  virtual const YogaNode* GetYogaNode() const;
  // After each layout pass that changed this node's layout.
  virtual void OnLayoutApplied();
  // The last step of Init.
  virtual bool OnInitialized();

  // Applies the computed layout shifted by offset (kinds with an inner offset pass theirs).
  void OnLayoutAppliedWithPositionOffset(glm::vec3 offset);
  // Raises "onLayout" when the props hold a handler and position or size differ from the last ones
  // reported.
  void DispatchLayoutEvent(const glm::vec3& position, const glm::vec3& size);
  // Sizes (update flag set) and moves the counterpart, then runs completion; nothing without a
  // counterpart.
  void ApplyLayoutAtOnce(const glm::vec3& position, const glm::vec3& size, const std::function<void()>& completion);
  void SetParentageCheck(ParentageCheck check);
  // A child just removed whose removal animates: its engine view stays in sight in this node's,
  // after the views of the children (so that the children's places keep their indices), until the
  // child goes; when this node goes first, it hands the view back to the child.
  void KeepDepartingChild(ShadowView& child);
  // Logs what is inconsistent between the node, its counterpart and its parentage.
  void CheckState();
  // The node as a shadow view, through its run-time type pair; null for a node of another kind.
  static ShadowView* FromNode(ReactComponent* node);
  ViewController& GetViewController() { return m_viewController; }
  const ViewController& GetViewController() const { return m_viewController; }

 private:
  EventBase<0u> m_timelinesLoadedEvent;
  YogaNode m_yogaNode;
  CQXSceneNode* m_counterpart = nullptr;
  ViewController m_viewController;
  CQXString m_counterpartName;
  ParentageCheck m_parentageCheck;
  std::vector<std::shared_ptr<ReactComponentProxy>> m_departingChildren;
  glm::vec3 m_appliedPosition{0.0f};
  glm::vec3 m_appliedSize{0.0f};
  EventBase<0u> m_layoutEvent;
};

}  // namespace qx::react

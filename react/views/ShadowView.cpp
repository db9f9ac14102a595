/*
 * Supplies the default behaviour that concrete shadow views override, from the component name to
 * the layout and child hooks. Init ties the start together: the base component is set up first,
 * then the virtual OnInitialized gives the subclass its turn.
 */
#include "views/ShadowView.h"

#include "scene/node/QxSceneNode.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowView);

// SKELETON: everything below is a placeholder.
ShadowView::ShadowView() : m_timelinesLoadedEvent(this, "onTimelinesLoaded"), m_layoutEvent(this, "onLayout") {}
ShadowView::~ShadowView() = default;

bool ShadowView::Init(IBridge* bridge, uint64_t tag, const CQXString& reactClassName) {
  // The && keeps the order: OnInitialized does not run when the base Init fails, and a false from
  // it makes the whole Init fail.
  return ReactComponent::Init(bridge, tag, reactClassName) && OnInitialized();
}
std::string ShadowView::GetName() { return "RCTView"; }
const std::string& ShadowView::GetManagerName() { return ReactComponent::GetManagerName(); }
qx::dyn::Value ShadowView::GetNativeProps() { return qx::dyn::Value::makeObject(); }
bool ShadowView::AcceptsEvent(const Event& /*event*/) { return true; }
// The node is a member, so the pointer is good for as long as the view lives.
YogaNode* ShadowView::GetYogaNode() { return &m_yogaNode; }
const YogaNode* ShadowView::GetYogaNode() const { return &m_yogaNode; }
CQXSceneNode* ShadowView::GetCounterpart() const { return m_counterpart; }
CQXSceneNode* ShadowView::GetCounterpart() { return m_counterpart; }
void ShadowView::OnChildAdded(ReactComponent* /*child*/, size_t /*index*/) {}
void ShadowView::OnChildRemoved(ReactComponent* /*child*/, size_t /*index*/) {}
void ShadowView::OnChildReordered(ReactComponent* /*child*/, size_t /*fromIndex*/, size_t /*toIndex*/) {}
void ShadowView::ApplyProps(qx::dyn::Value props) { m_viewController.ApplyProps(props); }
// The type info and the pointer must describe the same class, so a subclass overrides this to give
// its own pair, as ShadowRootView does.
CQXTypedObject ShadowView::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }
std::unique_ptr<CQXSceneNode> ShadowView::CreateCounterpart(CQXSceneManager* /*sceneManager*/) { return nullptr; }
void ShadowView::OnLayoutApplied() {}
bool ShadowView::OnInitialized() { return true; }
void ShadowView::OnLayoutAppliedWithPositionOffset(glm::vec3 /*offset*/) {}
void ShadowView::DispatchLayoutEvent(const glm::vec3& /*position*/, const glm::vec3& /*size*/) {}
void ShadowView::SetParentageCheck(ParentageCheck check) { m_parentageCheck = std::move(check); }
void ShadowView::CheckState() {}

}  // namespace qx::react

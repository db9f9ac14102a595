// How a scene node takes part in the layout passes: requests, pass levels, measuring, arranging,
// and the layout config and state it owns.

#include "foundation/diagnostics/QxLog.h"
#include "scene/node/QxSceneNode.h"

namespace {
constexpr const char* kSceneNodeLayoutTag = "CQXSceneNode";
}  // namespace

void CQXSceneNode::InvalidateLayout(uint8_t level) {
  if (m_layoutState == level) return;
  m_layoutState = level;
  if (m_parent != nullptr) {
    if (level == LayoutArrange) {
      // A parent that already needs work is left alone, so requests stop climbing there.
      if (m_parent->m_layoutState == LayoutNone) m_parent->InvalidateLayout(LayoutArrange);
    } else if (level == LayoutMeasure) {
      m_parent->OnChildLayoutInvalidated();
    } else {
      return;
    }
  }
  if (m_layoutState == LayoutMeasure) OnMeasureInvalidated();
}

void CQXSceneNode::OnChildLayoutInvalidated() {
  if (m_layoutState == LayoutNone) InvalidateLayout(LayoutArrange);
}

void CQXSceneNode::BeginLayoutPass() {
  m_layoutPassLevel = m_layoutState;
  m_layoutState = LayoutNone;
  // Clean subtrees keep their states for a later pass.
  if (m_layoutPassLevel == LayoutNone) return;
  for (const auto& child : m_children) child->BeginLayoutPass();
}

void CQXSceneNode::Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) {
  if (m_layoutPassLevel == LayoutNone) return;
  m_measuredSize = m_layoutConfig != nullptr ? m_layoutConfig->GetMeasuredSize(*this, x, y, z) : m_size;
  for (const auto& child : m_children) {
    const glm::vec3& size = child->m_size;
    child->Measure({CQXMeasureSpec::Exactly, size.x}, {CQXMeasureSpec::Exactly, size.y},
                   {CQXMeasureSpec::Exactly, size.z});
  }
}

void CQXSceneNode::Arrange() {
  if (m_layoutPassLevel == LayoutNone) return;
  for (const auto& child : m_children) {
    if (child->m_visible && (child->m_layoutConfig == nullptr || child->m_layoutConfig->IsLayoutable()))
      child->SetSize(child->m_measuredSize, false);
    child->Arrange();
  }
}

void CQXSceneNode::SetLayoutConfig(std::unique_ptr<IQXLayoutConfig> config) {
  if (m_layoutConfig != nullptr && config.get() == m_layoutConfig.get()) {
    QX_LOG(kSceneNodeLayoutTag, CQXLogSeverity::Warning,
           "The provided layout config object is already assigned to this scene node -- cannot set layout config.");
    // Both pointers own the one config: the node's stays the owner.
    static_cast<void>(config.release());
    return;
  }
  m_layoutConfig = std::move(config);
}

bool CQXSceneNode::CreateDefaultLayoutConfig() {
  std::unique_ptr<IQXLayoutConfig> config = QxCreateByName<IQXLayoutConfig>(IQXLayoutConfig::kDefaultClassName);
  if (config == nullptr) return false;
  config->ConfigureFromNode(*this);
  SetLayoutConfig(std::move(config));
  return true;
}

void CQXSceneNode::SetLayoutState(std::unique_ptr<IQXLayoutState> state) {
  if (m_layoutStateObject != nullptr && state.get() == m_layoutStateObject.get()) {
    QX_LOG(kSceneNodeLayoutTag, CQXLogSeverity::Warning,
           "The provided layout state object is already assigned to this scene node -- cannot set layout state.");
    // Both pointers own the one state: the node's stays the owner.
    static_cast<void>(state.release());
    return;
  }
  m_layoutStateObject = std::move(state);
}

#include "scene/QxSceneNode.h"

#include <algorithm>

CQXSceneNode::CQXSceneNode(const CQXString& name)
    : m_name(name), m_proxy(std::make_shared<CQXSceneNodeProxy>(this)) {}

CQXSceneNode::~CQXSceneNode() {
  m_proxy->m_node.store(nullptr, std::memory_order_release);
  m_drawChildren.clear();
  while (!m_children.empty()) {
    m_children.pop_back();
  }
}

CQXSceneNode* CQXSceneNode::AddChild(std::unique_ptr<CQXSceneNode> child) {
  if (child == nullptr || child->m_parent != nullptr || child.get() == this) {
    return nullptr;
  }
  child->m_parent = this;
  m_drawChildren.push_back(child.get());
  m_children.push_back(std::move(child));
  return m_children.back().get();
}

std::unique_ptr<CQXSceneNode> CQXSceneNode::RemoveChild(CQXSceneNode* child) {
  const int32_t index = IndexOfChild(child);
  if (index < 0) {
    return nullptr;
  }
  std::unique_ptr<CQXSceneNode> removed = std::move(m_children[static_cast<size_t>(index)]);
  m_children.erase(m_children.begin() + index);
  m_drawChildren.erase(std::remove(m_drawChildren.begin(), m_drawChildren.end(), child), m_drawChildren.end());
  removed->m_parent = nullptr;
  return removed;
}

CQXSceneNode* CQXSceneNode::GetChild(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < m_children.size() ? m_children[static_cast<size_t>(index)].get()
                                                                       : nullptr;
}

int32_t CQXSceneNode::IndexOfChild(const CQXSceneNode* node) const {
  if (node == nullptr) {
    return -1;
  }
  const auto found = std::find_if(m_children.begin(), m_children.end(),
                                  [node](const std::unique_ptr<CQXSceneNode>& child) { return child.get() == node; });
  return found != m_children.end() ? static_cast<int32_t>(found - m_children.begin()) : -1;
}

CQXSceneNode* CQXSceneNode::GetDrawChild(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < m_drawChildren.size()
             ? m_drawChildren[static_cast<size_t>(index)]
             : nullptr;
}

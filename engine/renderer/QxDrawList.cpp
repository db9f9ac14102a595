/*
 * Stores callbacks for the draw list and supplies the default damage box, which is the node's
 * world bounding box.
 */
#include "renderer/QxDrawList.h"

#include "gpu/QxAABB.h"

CQXAABB IQXDrawListNode::GetDrawDamageBox() const { return GetDrawWorldBoundingBox(); }

void CQXDrawList::AddCallback(std::function<void()> callback, IQXDrawListNode* node) {
  if (!callback) return;
  m_callbacks.push_back(std::move(callback));
  m_entries.push_back({Callback, node, &m_callbacks.back()});
}

void CQXDrawList::Reset() {
  // Entries point into m_callbacks, so they go first.
  m_entries.clear();
  m_callbacks.clear();
}

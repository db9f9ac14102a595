#include "scene/node/QxSceneNodeChildOrder.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Below this many children the walk over all of them costs less than the bookkeeping.
constexpr size_t kChildOrderMinChildren = 64;
// Room between the keys of neighbours placed at either end: many thousand placements in a row
// between the same two neighbours before the keys are dealt again.
constexpr int64_t kKeyGap = int64_t{1} << 20;

// Gives the element at index a key between its neighbours'; when they leave no room, deals every
// element a key again and returns true.
template <class List, class KeyOf>
bool DealKey(List& list, size_t index, KeyOf keyOf) {
  const size_t count = list.size();
  int64_t& key = keyOf(list[index]);
  const bool first = index == 0;
  const bool last = index + 1 == count;
  if (first && last) {
    key = 0;
    return false;
  }
  if (first) {
    const int64_t next = keyOf(list[index + 1]);
    if (next >= std::numeric_limits<int64_t>::min() + kKeyGap) {
      key = next - kKeyGap;
      return false;
    }
  } else if (last) {
    const int64_t previous = keyOf(list[index - 1]);
    if (previous <= std::numeric_limits<int64_t>::max() - kKeyGap) {
      key = previous + kKeyGap;
      return false;
    }
  } else {
    const int64_t previous = keyOf(list[index - 1]);
    const uint64_t room = static_cast<uint64_t>(keyOf(list[index + 1])) - static_cast<uint64_t>(previous);
    if (room >= 2) {
      key = static_cast<int64_t>(static_cast<uint64_t>(previous) + room / 2);
      return false;
    }
  }
  const auto middle = static_cast<int64_t>(count / 2);
  for (size_t i = 0; i < count; ++i) keyOf(list[i]) = (static_cast<int64_t>(i) - middle) * kKeyGap;
  return true;
}

}  // namespace

// ---- The lists ----

void CQXSceneNode::InsertChild(size_t index, std::unique_ptr<CQXSceneNode> child) {
  CQXSceneNode* node = child.get();
  index = std::min(index, m_children.size());
  if (index == m_children.size()) {
    m_children.push_back(std::move(child));
  } else {
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
  }
  const bool dealt =
      DealKey(m_children, index, [](std::unique_ptr<CQXSceneNode>& c) -> int64_t& { return c->m_childKey; });
  if (m_childOrder == nullptr && m_children.size() >= kChildOrderMinChildren)
    m_childOrder = std::make_unique<ChildOrder>();
  if (m_childOrder == nullptr) return;
  if (dealt) {
    m_childOrder->GiveUpUpdates(*this);
  } else if ((node->m_dirtyFlags | node->m_changedFlags) != 0 && !m_childOrder->updateAll) {
    node->m_updatePending = true;
    m_childOrder->toUpdate.insert(node);
  }
}

std::unique_ptr<CQXSceneNode> CQXSceneNode::EraseChild(size_t index) {
  std::unique_ptr<CQXSceneNode> child = std::move(m_children[index]);
  m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
  if (child->m_updatePending) {
    m_childOrder->toUpdate.erase(child.get());
    child->m_updatePending = false;
  }
  return child;
}

void CQXSceneNode::InsertDrawChild(size_t index, CQXSceneNode* node) {
  index = std::min(index, m_drawChildren.size());
  m_drawChildren.insert(m_drawChildren.begin() + static_cast<std::ptrdiff_t>(index), node);
  node->m_drawParent = this;
  const bool dealt = DealKey(m_drawChildren, index, [](CQXSceneNode*& n) -> int64_t& { return n->m_drawKey; });
  if (m_childOrder == nullptr && m_drawChildren.size() >= kChildOrderMinChildren)
    m_childOrder = std::make_unique<ChildOrder>();
  if (m_childOrder != nullptr) {
    ++m_childOrder->drawListChanges;
    if (dealt) {
      m_childOrder->GiveUpDraws(*this);
    } else if (!m_childOrder->drawAll) {
      m_childOrder->toDraw.insert(node);
    }
  }
  // What this node draws changed without a dirty bit.
  WakeDrawChain();
}

void CQXSceneNode::EraseDrawChild(size_t index) {
  CQXSceneNode* node = m_drawChildren[index];
  m_drawChildren.erase(m_drawChildren.begin() + static_cast<std::ptrdiff_t>(index));
  if (m_childOrder != nullptr) {
    ++m_childOrder->drawListChanges;
    if (!node->m_drawQuiet) m_childOrder->toDraw.erase(node);
  }
  node->m_drawQuiet = false;
  node->m_drawParent = nullptr;
}

int32_t CQXSceneNode::FindChildIndex(const CQXSceneNode* node) const {
  if (node == nullptr) return -1;
  // The keys grow along the list; a node that is not there, or whose key is not its own yet, is
  // looked for the long way.
  const auto found = std::lower_bound(
      m_children.begin(), m_children.end(), node->m_childKey,
      [](const std::unique_ptr<CQXSceneNode>& child, int64_t key) { return child->m_childKey < key; });
  if (found != m_children.end() && found->get() == node) return static_cast<int32_t>(found - m_children.begin());
  const auto walked = std::find_if(m_children.begin(), m_children.end(),
                                   [node](const std::unique_ptr<CQXSceneNode>& child) { return child.get() == node; });
  return walked != m_children.end() ? static_cast<int32_t>(walked - m_children.begin()) : -1;
}

int32_t CQXSceneNode::FindDrawChildIndex(const CQXSceneNode* node) const {
  if (node == nullptr) return -1;
  const auto found = std::lower_bound(m_drawChildren.begin(), m_drawChildren.end(), node->m_drawKey,
                                      [](const CQXSceneNode* child, int64_t key) { return child->m_drawKey < key; });
  if (found != m_drawChildren.end() && *found == node) return static_cast<int32_t>(found - m_drawChildren.begin());
  const auto walked = std::find(m_drawChildren.begin(), m_drawChildren.end(), node);
  return walked != m_drawChildren.end() ? static_cast<int32_t>(walked - m_drawChildren.begin()) : -1;
}

// ---- Giving up ----

void CQXSceneNode::ChildOrder::GiveUpUpdates(CQXSceneNode& owner) {
  updateAll = true;
  toUpdate.clear();
  for (const auto& child : owner.m_children) child->m_updatePending = false;
}

void CQXSceneNode::ChildOrder::GiveUpDraws(CQXSceneNode& owner) {
  drawAll = true;
  ++drawListChanges;
  toDraw.clear();
  for (CQXSceneNode* child : owner.m_drawChildren) child->m_drawQuiet = false;
}

// ---- Work arriving ----

void CQXSceneNode::NoteFlagged() {
  if (m_parent != nullptr && m_parent->m_childOrder != nullptr && !m_updatePending &&
      !m_parent->m_childOrder->updateAll) {
    m_updatePending = true;
    m_parent->m_childOrder->toUpdate.insert(this);
  }
  if (m_drawQuiet) {
    m_drawQuiet = false;
    m_drawParent->m_childOrder->toDraw.insert(this);
  }
}

void CQXSceneNode::WakeDrawChain() {
  ++ChildOrder::wakes;
  for (CQXSceneNode* node = this; node != nullptr; node = node->m_drawParent) {
    if (!node->m_drawQuiet) continue;
    node->m_drawQuiet = false;
    node->m_drawParent->m_childOrder->toDraw.insert(node);
  }
}

// ---- The update of the children ----

void CQXSceneNode::UpdateChildren() {
  const auto update = [](CQXSceneNode* child) {
    if ((child->m_dirtyFlags | child->m_changedFlags) != 0) child->Update();
  };
  // Children added during the walk wait for the next update, as do children before the one being
  // updated that gain bits meanwhile (their bits reach this node again).
  const auto walkFrom = [&](size_t first) {
    const size_t count = m_children.size();
    for (size_t i = first; i < count && i < m_children.size(); ++i) update(m_children[i].get());
  };
  if (m_childOrder == nullptr) {
    walkFrom(0);
    return;
  }
  ChildOrder& order = *m_childOrder;
  if (order.updateAll) {
    order.updateAll = false;
    walkFrom(0);
    return;
  }
  bool started = false;
  int64_t last = 0;
  while (!order.updateAll) {
    const auto next = started ? order.toUpdate.upper_bound(last) : order.toUpdate.begin();
    if (next == order.toUpdate.end()) return;
    CQXSceneNode* child = *next;
    order.toUpdate.erase(next);
    child->m_updatePending = false;
    last = child->m_childKey;
    started = true;
    update(child);
  }
  // Given up on the way: the rest of the children are walked, from the last one updated on.
  const auto rest = std::upper_bound(
      m_children.begin(), m_children.end(), last,
      [](int64_t key, const std::unique_ptr<CQXSceneNode>& child) { return key < child->m_childKey; });
  walkFrom(started ? static_cast<size_t>(rest - m_children.begin()) : 0);
}

#include "scene/node/QxSceneNodeChildOrder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Below this many children the walk over all of them costs less than the bookkeeping.
constexpr size_t kChildOrderMinChildren = 64;
// Room between the keys of neighbours placed at either end: many thousand placements in a row
// between the same two neighbours before keys are dealt again.
constexpr uint64_t kKeyGap = uint64_t{1} << 20;
// The least room per key a stretch of keys is spread to when two neighbours leave none.
constexpr uint64_t kLeastSpread = uint64_t{1} << 10;

// Gives the element at index a key between its neighbours'. When they leave no room, the keys of
// a stretch around it, doubled until the keys just outside leave wide room for each, are spread
// evenly (all of them, afresh, at worst); the keys keep their order, so sets ordered by them stay
// as they are. True when other keys changed.
template <class List, class KeyOf>
bool DealKey(List& list, size_t index, KeyOf keyOf) {
  const size_t count = list.size();
  const auto key = [&](size_t i) { return static_cast<uint64_t>(keyOf(list[i])) ^ (uint64_t{1} << 63); };
  const auto setKey = [&](size_t i, uint64_t value) {
    keyOf(list[i]) = static_cast<int64_t>(value ^ (uint64_t{1} << 63));
  };
  // Keys are compared here as unsigned numbers that keep the order of the signed ones.
  const uint64_t low = index > 0 ? key(index - 1) : 0;
  const uint64_t high = index + 1 < count ? key(index + 1) : UINT64_MAX;
  if (index == 0 && count == 1) {
    setKey(index, uint64_t{1} << 63);
    return false;
  }
  if (index == 0 && high >= kKeyGap) {
    setKey(index, high - kKeyGap);
    return false;
  }
  if (index + 1 == count && UINT64_MAX - low >= kKeyGap) {
    setKey(index, low + kKeyGap);
    return false;
  }
  if (index > 0 && index + 1 < count && high - low >= 2) {
    setKey(index, low + (high - low) / 2);
    return false;
  }
  for (size_t half = 1;; half *= 2) {
    const size_t first = index > half ? index - half : 0;
    const size_t last = std::min(count - 1, index + half);
    const size_t n = last - first + 1;
    if (first == 0 && last == count - 1) break;
    // An open end leaves as much room as the stretch needs.
    uint64_t below = first > 0 ? key(first - 1) : 0;
    uint64_t above = last + 1 < count ? key(last + 1) : UINT64_MAX;
    if (first == 0) below = above > (n + 1) * kKeyGap ? above - (n + 1) * kKeyGap : 0;
    if (last + 1 == count) above = UINT64_MAX - below > (n + 1) * kKeyGap ? below + (n + 1) * kKeyGap : UINT64_MAX;
    const uint64_t step = (above - below) / (n + 1);
    if (step < kLeastSpread) continue;
    for (size_t i = 0; i < n; ++i) setKey(first + i, below + (i + 1) * step);
    return true;
  }
  const uint64_t step = std::min<uint64_t>(kKeyGap, UINT64_MAX / (count + 1));
  const uint64_t start = (uint64_t{1} << 63) - step * (count / 2);
  for (size_t i = 0; i < count; ++i) setKey(i, start + i * step);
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
  if (dealt) ++m_childOrder->childKeysDealt;
  if ((node->m_dirtyFlags | node->m_changedFlags) != 0 && !m_childOrder->updateAll) {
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
    if (dealt) ++m_childOrder->drawKeysDealt;
    if (!m_childOrder->drawAll) m_childOrder->toDraw.insert(node);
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

int32_t CQXSceneNode::IndexOfChild(const CQXSceneNode* node) const {
  if (node == nullptr) return -1;
  // The keys grow along the list; a node that is not there, or whose key is not its own yet, is
  // looked for the long way.
  const auto found =
      std::lower_bound(m_children.begin(), m_children.end(), node->m_childKey,
                       [](const std::unique_ptr<CQXSceneNode>& child, int64_t key) { return child->m_childKey < key; });
  if (found != m_children.end() && found->get() == node) return static_cast<int32_t>(found - m_children.begin());
  const auto walked = std::find_if(m_children.begin(), m_children.end(),
                                   [node](const std::unique_ptr<CQXSceneNode>& child) { return child.get() == node; });
  return walked != m_children.end() ? static_cast<int32_t>(walked - m_children.begin()) : -1;
}

int32_t CQXSceneNode::IndexOfDrawChild(const CQXSceneNode* node) const {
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
  ++m_drawRevision;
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
  bool dealt = false;
  int64_t last = 0;
  std::vector<CQXSceneNode*> updated;
  while (!order.updateAll) {
    const auto next = started ? order.toUpdate.upper_bound(last) : order.toUpdate.begin();
    if (next == order.toUpdate.end()) return;
    CQXSceneNode* child = *next;
    order.toUpdate.erase(next);
    child->m_updatePending = false;
    last = child->m_childKey;
    started = true;
    updated.push_back(child);
    const uint64_t keysDealt = order.childKeysDealt;
    update(child);
    if (order.childKeysDealt != keysDealt) {
      dealt = true;
      order.GiveUpUpdates(*this);
    }
  }
  // Given up on the way: the rest of the children are walked, from the last one updated on; or,
  // when the keys were dealt again meanwhile and name no place any more, all but those updated.
  if (dealt) {
    const size_t count = m_children.size();
    for (size_t i = 0; i < count && i < m_children.size(); ++i) {
      CQXSceneNode* child = m_children[i].get();
      if (std::find(updated.begin(), updated.end(), child) == updated.end()) update(child);
    }
    return;
  }
  const auto rest =
      std::upper_bound(m_children.begin(), m_children.end(), last,
                       [](int64_t key, const std::unique_ptr<CQXSceneNode>& child) { return key < child->m_childKey; });
  walkFrom(started ? static_cast<size_t>(rest - m_children.begin()) : 0);
}

/*
 * Steps through scene nodes by handing the public calls to a strategy object that the constructor
 * picks from the mode. One strategy keeps an index into the start node's children, the other the
 * path from the start node down to the current node. Both read the live tree on every step, so an
 * iterator holds a place and no snapshot. Copying clones the strategy, which lets operator+ and
 * operator- move a copy while the original stays put. Equality compares mode and start node before
 * it asks the strategies to compare places.
 */
#include "scene/node/QxSceneNodeIterator.h"

#include <algorithm>
#include <cstddef>
#include <deque>

#include "scene/node/QxSceneNode.h"

// The walking strategy an iterator owns; copying an iterator clones it.
class CQXSceneNodeIteratorPriv {
 public:
  CQXSceneNodeIteratorPriv(CQXSceneNode* start, CQXSceneNodeIterator::Mode mode) : m_start(start), m_mode(mode) {}
  // Virtual because the iterator deletes the concrete strategy through a pointer to this base.
  virtual ~CQXSceneNodeIteratorPriv() = default;

  virtual std::unique_ptr<CQXSceneNodeIteratorPriv> Clone() const = 0;
  virtual CQXSceneNode* GetNode() const = 0;
  virtual bool Next() = 0;
  virtual bool Previous() = 0;
  // other has the same mode and start node.
  virtual bool SamePlace(const CQXSceneNodeIteratorPriv& other) const = 0;

  CQXSceneNode* GetStart() const { return m_start; }
  CQXSceneNodeIterator::Mode GetMode() const { return m_mode; }

 private:
  CQXSceneNode* m_start;
  CQXSceneNodeIterator::Mode m_mode;
};

namespace {

// A null start node counts as childless, so its begin and end are both index 0.
size_t ChildCount(const CQXSceneNode* node) { return node != nullptr ? node->GetChildCount() : 0; }

}  // namespace

// An index into the start node's children; the child count means the end.
class CQXSceneNodeIteratorPrivImmediateChildren final : public CQXSceneNodeIteratorPriv {
 public:
  CQXSceneNodeIteratorPrivImmediateChildren(CQXSceneNode* start, CQXSceneNodeIterator::Position position)
      : CQXSceneNodeIteratorPriv(start, CQXSceneNodeIterator::ImmediateChildren),
        m_index(position == CQXSceneNodeIterator::AtEnd ? ChildCount(start) : 0) {}

  std::unique_ptr<CQXSceneNodeIteratorPriv> Clone() const override {
    return std::make_unique<CQXSceneNodeIteratorPrivImmediateChildren>(*this);
  }

  CQXSceneNode* GetNode() const override {
    // There is no range check here: at the end the index equals the child count, and the null
    // expected there has to come from GetChild.
    return GetStart() != nullptr ? GetStart()->GetChild(static_cast<int32_t>(m_index)) : nullptr;
  }

  bool Next() override {
    const size_t count = ChildCount(GetStart());
    if (++m_index < count) return false;
    // Clamping keeps repeated calls at the end. With 3 children the index goes 0, 1, 2, 3, the
    // step to 3 answers true, and further calls stay at 3.
    m_index = count;
    return true;
  }

  bool Previous() override {
    if (m_index == 0) return true;
    // The index is first brought back to the current child count, then lowered. From the end of 3
    // children it goes 3, 2, 1, 0, and the step from 1 to 0 already answers true although it
    // moved.
    m_index = std::min(m_index, ChildCount(GetStart())) - 1;
    return m_index == 0;
  }

  bool SamePlace(const CQXSceneNodeIteratorPriv& other) const override {
    const size_t otherIndex = static_cast<const CQXSceneNodeIteratorPrivImmediateChildren&>(other).m_index;
    const size_t count = ChildCount(GetStart());
    // Indexes at or past the count all mean the end, so an end iterator made before the child list
    // shrank still equals a newer one.
    return m_index == otherIndex || (m_index >= count && otherIndex >= count);
  }

 private:
  size_t m_index;
};

// The path from the start node down to the current node; empty at the end.
class CQXSceneNodeIteratorPrivDepthFirst final : public CQXSceneNodeIteratorPriv {
 public:
  CQXSceneNodeIteratorPrivDepthFirst(CQXSceneNode* start, CQXSceneNodeIterator::Position position)
      : CQXSceneNodeIteratorPriv(start, CQXSceneNodeIterator::DepthFirst) {
    // With a null start node the path stays empty, so begin and end are the same place.
    if (position == CQXSceneNodeIterator::AtBegin && start != nullptr) m_path.push_back(start);
  }

  std::unique_ptr<CQXSceneNodeIteratorPriv> Clone() const override {
    return std::make_unique<CQXSceneNodeIteratorPrivDepthFirst>(*this);
  }

  CQXSceneNode* GetNode() const override { return m_path.empty() ? nullptr : m_path.back(); }

  // Goes to the first child if there is one, otherwise climbs to the nearest node with a next
  // sibling. Take A with children B and C, and B with children D and E. From E the path A, B, E
  // loses E, then B is replaced by C. From C both C and A are popped, and the empty path is the
  // end.
  bool Next() override {
    if (m_path.empty()) return true;
    CQXSceneNode* current = m_path.back();
    if (current->GetChildCount() != 0) {
      m_path.push_back(current->GetChild(0));
      return false;
    }
    while (!m_path.empty() && (m_path.back() == GetStart() || IsLastChild(m_path.back()))) m_path.pop_back();
    if (m_path.empty()) return true;
    CQXSceneNode* node = m_path.back();
    CQXSceneNode* parent = node->GetParent();
    // The sibling replaces the top entry, so the parent stays beneath it. It exists because the
    // loop above stopped at a node that is not a last child.
    m_path.back() = parent->GetChild(parent->IndexOfChild(node) + 1);
    return false;
  }

  // Undoes Next: the node before a first child is its parent, and the node before another child is
  // the deepest last descendant of the previous sibling. With A holding B and C, and B holding D
  // and E, C leads back to E, and the end leads back to C.
  bool Previous() override {
    if (m_path.empty()) {
      if (GetStart() == nullptr) return true;
      m_path.push_back(GetStart());
      DescendToLast();
      return false;
    }
    CQXSceneNode* node = m_path.back();
    // Stops before the start node's own parent is consulted, which keeps the walk inside the
    // subtree.
    if (node == GetStart()) return true;
    CQXSceneNode* parent = node->GetParent();
    const int32_t index = parent->IndexOfChild(node);
    if (index == 0) {
      m_path.pop_back();
      return false;
    }
    m_path.back() = parent->GetChild(index - 1);
    DescendToLast();
    return false;
  }

  bool SamePlace(const CQXSceneNodeIteratorPriv& other) const override {
    const auto& path = static_cast<const CQXSceneNodeIteratorPrivDepthFirst&>(other).m_path;
    // With the same start node, the last entry settles the rest of the path. The empty test must
    // come first, because back() on an empty deque is undefined.
    return m_path.size() == path.size() && (m_path.empty() || m_path.back() == path.back());
  }

 private:
  static bool IsLastChild(const CQXSceneNode* node) {
    const CQXSceneNode* parent = node->GetParent();
    // A node without a parent counts as last, so Next pops it instead of looking for a sibling
    // through a null parent.
    return parent == nullptr || parent->GetChild(static_cast<int32_t>(parent->GetChildCount()) - 1) == node;
  }

  // Follows the last child down from the current node to its deepest last descendant.
  void DescendToLast() {
    // Needs a non-empty path; Previous sets the top entry before each call.
    for (CQXSceneNode* node = m_path.back(); node->GetChildCount() != 0;) {
      node = node->GetChild(static_cast<int32_t>(node->GetChildCount()) - 1);
      m_path.push_back(node);
    }
  }

  std::deque<CQXSceneNode*> m_path;
};

CQXSceneNodeIterator::CQXSceneNodeIterator(CQXSceneNode* start, Mode mode, Position position) {
  if (mode == DepthFirst) {
    m_priv = std::make_unique<CQXSceneNodeIteratorPrivDepthFirst>(start, position);
  } else {
    m_priv = std::make_unique<CQXSceneNodeIteratorPrivImmediateChildren>(start, position);
  }
}

// Defined here because unique_ptr needs the complete strategy class to delete it, and the header
// only declares it.
CQXSceneNodeIterator::~CQXSceneNodeIterator() = default;
CQXSceneNodeIterator::CQXSceneNodeIterator(const CQXSceneNodeIterator& other) : m_priv(other.m_priv->Clone()) {}
CQXSceneNodeIterator& CQXSceneNodeIterator::operator=(const CQXSceneNodeIterator& other) {
  // The clone is made before the old strategy is released, so a throwing Clone leaves this
  // iterator unchanged.
  if (this != &other) m_priv = other.m_priv->Clone();
  return *this;
}

CQXSceneNode* CQXSceneNodeIterator::GetNode() const { return m_priv->GetNode(); }
CQXSceneNodeIterator::Mode CQXSceneNodeIterator::GetMode() const { return m_priv->GetMode(); }
bool CQXSceneNodeIterator::Next() { return m_priv->Next(); }
bool CQXSceneNodeIterator::Previous() { return m_priv->Previous(); }

// Zero runs neither loop. From the first of 3 children, 5 makes three steps and stops at the end.
void CQXSceneNodeIterator::Advance(int32_t n) {
  for (; n > 0; --n)
    if (m_priv->Next()) return;
  for (; n < 0; ++n)
    if (m_priv->Previous()) return;
}

CQXSceneNodeIterator CQXSceneNodeIterator::operator+(int32_t n) const {
  CQXSceneNodeIterator moved(*this);
  moved.Advance(n);
  return moved;
}

CQXSceneNodeIterator CQXSceneNodeIterator::operator-(int32_t n) const {
  CQXSceneNodeIterator moved(*this);
  moved.Advance(-n);
  return moved;
}

bool CQXSceneNodeIterator::operator==(const CQXSceneNodeIterator& other) const {
  // Mode is tested first because SamePlace casts the other strategy to its own class unchecked.
  // Two end iterators with different start nodes compare unequal.
  return m_priv->GetMode() == other.m_priv->GetMode() && m_priv->GetStart() == other.m_priv->GetStart() &&
         m_priv->SamePlace(*other.m_priv);
}

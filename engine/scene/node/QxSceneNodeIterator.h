#pragma once
// Walks the nodes under a start node: its immediate children in child order, or its whole subtree
// in depth-first pre-order starting with the start node itself, forwards and backwards.
//
//   for (CQXSceneNodeIterator it = CQXSceneNodeIterator::Begin(root, CQXSceneNodeIterator::DepthFirst);
//        it.GetNode() != nullptr; it.Next()) { ... }
//
// An iterator holds raw node pointers and does not observe the tree: changing the children of a
// node on its path while iterating is not supported.
//
// Threads: the main thread only, like the tree.

#include <cstdint>
#include <memory>

class CQXSceneNode;
class CQXSceneNodeIteratorPriv;

class CQXSceneNodeIterator {
 public:
  enum Mode : int32_t {
    ImmediateChildren = 0,
    DepthFirst = 1,
  };
  enum Position : int32_t {
    AtBegin = 0,
    AtEnd = 1,
  };

  CQXSceneNodeIterator(CQXSceneNode* start, Mode mode, Position position);
  static CQXSceneNodeIterator Begin(CQXSceneNode* start, Mode mode) { return {start, mode, AtBegin}; }
  static CQXSceneNodeIterator End(CQXSceneNode* start, Mode mode) { return {start, mode, AtEnd}; }
  ~CQXSceneNodeIterator();
  CQXSceneNodeIterator(const CQXSceneNodeIterator& other);
  CQXSceneNodeIterator& operator=(const CQXSceneNodeIterator& other);

  // Null at the end.
  CQXSceneNode* GetNode() const;
  CQXSceneNode* operator*() const { return GetNode(); }
  Mode GetMode() const;

  // One step forwards; true when the end has been reached.
  bool Next();
  // One step backwards; true when the iterator stood at the beginning already (the immediate-
  // children form also answers true when the step lands on the first child).
  bool Previous();
  // |n| steps forwards (n > 0) or backwards (n < 0), stopping early at the end or the beginning.
  void Advance(int32_t n);
  CQXSceneNodeIterator operator+(int32_t n) const;
  CQXSceneNodeIterator operator-(int32_t n) const;

  // Iterators of different modes or start nodes are unequal; any two at the end are equal.
  bool operator==(const CQXSceneNodeIterator& other) const;
  bool operator!=(const CQXSceneNodeIterator& other) const { return !(*this == other); }

 private:
  std::unique_ptr<CQXSceneNodeIteratorPriv> m_priv;
};

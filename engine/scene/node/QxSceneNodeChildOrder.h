#pragma once
// The children of a scene node of many children that have work to do, kept between frames (see
// CQXSceneNode::UpdateChildren and VisitDrawChildren). For the scene node's own files.
//
// Every child carries a key that grows along its parent's children, and one that grows along its
// draw parent's draw children; a key is dealt between its neighbours' when the child is placed, and
// the keys around it are spread again, in the same order, when two neighbours leave no room. The
// two sets here are ordered by those keys, so they are visited in the orders of the lists.
//
// A set that cannot be kept exactly at little cost (every child gained bits at once) is given up: the next pass walks
// the whole list, as a node of few children does, and starts the set again.

#include <cstdint>
#include <set>

#include "scene/node/QxSceneNode.h"

struct CQXSceneNode::ChildOrder {
  struct ByChildKey {
    using is_transparent = void;
    bool operator()(const CQXSceneNode* a, const CQXSceneNode* b) const { return a->m_childKey < b->m_childKey; }
    bool operator()(const CQXSceneNode* a, int64_t b) const { return a->m_childKey < b; }
    bool operator()(int64_t a, const CQXSceneNode* b) const { return a < b->m_childKey; }
  };
  struct ByDrawKey {
    using is_transparent = void;
    bool operator()(const CQXSceneNode* a, const CQXSceneNode* b) const { return a->m_drawKey < b->m_drawKey; }
    bool operator()(const CQXSceneNode* a, int64_t b) const { return a->m_drawKey < b; }
    bool operator()(int64_t a, const CQXSceneNode* b) const { return a < b->m_drawKey; }
  };

  // Every child may carry bits: the next update walks them all. Otherwise the children marked
  // m_updatePending, which are exactly those in toUpdate, are all that may.
  bool updateAll = true;
  std::set<CQXSceneNode*, ByChildKey> toUpdate;
  // Every draw child may add entries: the next build walks them all. Otherwise the draw children
  // marked m_drawQuiet, which are exactly those not in toDraw, add none.
  bool drawAll = true;
  std::set<CQXSceneNode*, ByDrawKey> toDraw;
  // Counts the changes of the draw children's list, so that a build that walked them all knows
  // whether what it found still describes the list.
  uint64_t drawListChanges = 0;
  // Count the times either list's keys were dealt again, which leaves a key remembered meanwhile
  // naming no place.
  uint64_t childKeysDealt = 0;
  uint64_t drawKeysDealt = 0;

  // Builds of nodes whose entries cannot be known to stay empty while their dirty bits stay clear:
  // nodes with effects (which are switched on and off outside the node) and draw children of
  // another node than their parent (whose bits do not reach the draw parent). Counted across the
  // whole build, on the main thread.
  static inline uint64_t unsettledBuilds = 0;
  // Counts the changes to what nodes draw that no dirty bit tells of (see WakeDrawChain), so that a
  // build that finds a child's entries empty knows whether they may have changed meanwhile.
  static inline uint64_t wakes = 0;

  // Both forget the set and have the next pass walk the whole list.
  void GiveUpUpdates(CQXSceneNode& owner);
  void GiveUpDraws(CQXSceneNode& owner);
};

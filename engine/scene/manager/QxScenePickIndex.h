#pragma once
// Picks that come in bulk (the automation server asks where every node on screen can be pressed),
// each in less than a walk over every child of every parent on the way.
//
// A pick tries a parent's children front-most first and leaves out, by its range test, every child
// whose world box the ray misses. While a CQXScenePickIndex lives, a parent with many children
// asks it instead for the children whose box the ray may reach: a bounding-volume tree over the
// children's world boxes, built at the parent's first pick and kept for the index's life. Boxes
// are widened a little, so the tree never leaves out a child the range test would take, and the
// child's own pick still makes that test: a pick finds what it finds without the index.
//
// Two facts a pick reads from a parent's whole child list are kept the same way.
//
// The scene must hold still while an index lives: boxes and child lists are read once. Make one
// for a run of picks over a tree that does not change meanwhile (one automation reply), never for
// longer. A parent whose number of children changed is indexed again.
//
// Threads: the main thread only, like picking; at most one index at a time, answering only on the
// thread that made it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

struct CQXRay;
class CQXSceneNode;

class CQXScenePickIndex {
 public:
  // Parents with fewer children are walked child by child, as without an index.
  static constexpr size_t kSmallestIndexedParent = 16;

  // Active from construction to destruction; a second one while one lives stays inactive.
  CQXScenePickIndex();
  ~CQXScenePickIndex();
  CQXScenePickIndex(const CQXScenePickIndex&) = delete;
  CQXScenePickIndex& operator=(const CQXScenePickIndex&) = delete;

  // The active index, or null.
  static CQXScenePickIndex* GetActive();

  // The draw-child indices of parent, front-most first, whose world boxes the ray (in the
  // children's world space) may meet; a superset of those it meets.
  void FindChildrenOnRay(CQXSceneNode& parent, const CQXRay& ray, std::vector<int32_t>& indices);

  // What a parent's pick asks of its children each time (the camera it sees through, whether an
  // adjustment layer's camera is among them), found by a walk over them: find runs once per
  // parent while the index lives.
  CQXSceneNode* RememberCamera(const CQXSceneNode& parent, CQXSceneNode* (*find)(const CQXSceneNode&));
  bool RememberAdjustmentLayer(const CQXSceneNode& parent, bool (*find)(const CQXSceneNode&));

 private:
  struct Tree;
  struct Facts {
    bool cameraKnown = false;
    CQXSceneNode* camera = nullptr;
    bool adjustmentLayerKnown = false;
    bool adjustmentLayer = false;
  };

  const Tree& TreeOf(CQXSceneNode& parent);

  bool m_active = false;
  std::unordered_map<const CQXSceneNode*, std::unique_ptr<Tree>> m_trees;
  std::unordered_map<const CQXSceneNode*, Facts> m_facts;
};

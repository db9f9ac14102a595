#pragma once
// The union of a scene node's children's boxes, kept between computations for a node of many
// children (see CQXSceneNode::UniteChildBoxes). For the scene node's own files.
//
// A union grows by a box at once; a box leaving it leaves the union as it was while another box
// still reaches each face it reached, which the counts of boxes per face tell. When none does, the
// union is counted again from every child.

#include <cstdint>
#include <vector>

#include "gpu/QxAABB.h"
#include "scene/node/QxSceneNode.h"

struct CQXSceneNode::ChildBounds {
  // false: every child counts again at the next computation.
  bool valid = false;
  // The union of the counted boxes, valid when boxes > 0.
  CQXAABB box;
  uint32_t boxes = 0;
  // How many counted boxes reach each face: the minimum's x, y, z, then the maximum's.
  uint32_t faces[6] = {};
  // The children whose box may have changed since they were counted, each once.
  std::vector<CQXSceneNode*> pending;

  // false when the box cannot be counted exactly (a NaN corner).
  bool Count(const CQXAABB& counted);
  // false when the union may shrink: it must be counted again.
  bool Uncount(const CQXAABB& counted);
  void ClearCounts();
};

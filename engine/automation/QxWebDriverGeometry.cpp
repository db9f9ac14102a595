#include "automation/QxWebDriverGeometry.h"

#include <glm/vec2.hpp>

#include "automation/QxNodeDisplay.h"
#include "scene/node/QxSceneNode.h"

CQXAABB QxWebDriverGetElementBox(CQXSceneNode* node) {
  if (node == nullptr) return CQXAABB();
  CQXAABB box = node->GetLocalBoundingBox();
  box.Transform(node->GetWorldMatrix());
  return QxProjectNodeBox(node, box);
}

namespace {

// The first of the press points of the element's on-screen part that reaches the node, in point;
// false, with the centre of the whole element box there, when none does.
bool FindTapPoint(CQXSceneNode* node, glm::vec3& point) {
  const CQXAABB box = QxWebDriverGetElementBox(node);
  const CQXAABB screen = QxGetScreenBox();
  if (box.Intersects(screen)) {
    const CQXAABB visible = CQXAABB::Intersection(box, screen);
    // The centre first; the corners' neighbourhoods when something covers it.
    for (const glm::vec2 fractions : {glm::vec2(0.5f, 0.5f), glm::vec2(0.1f, 0.1f), glm::vec2(0.1f, 0.9f),
                                      glm::vec2(0.9f, 0.1f), glm::vec2(0.9f, 0.9f)}) {
      point = QxGetBoxPoint(visible, fractions);
      if (QxIsNodeHitAtPoint(node, glm::vec2(point))) return true;
    }
  }
  point = QxGetBoxPoint(box, glm::vec2(0.5f, 0.5f));
  return false;
}

}  // namespace

glm::vec3 QxWebDriverGetTapPoint(CQXSceneNode* node) {
  glm::vec3 point;
  FindTapPoint(node, point);
  return point;
}

bool QxWebDriverIsHitAtTapPoint(CQXSceneNode* node) {
  glm::vec3 point;
  // A point that was hit once is hit again: only the fallback needs a pick of its own.
  return FindTapPoint(node, point) || QxIsNodeHitAtPoint(node, glm::vec2(point));
}

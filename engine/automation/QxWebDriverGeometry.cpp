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

glm::vec3 QxWebDriverGetTapPoint(CQXSceneNode* node) {
  const CQXAABB box = QxWebDriverGetElementBox(node);
  const CQXAABB screen = QxGetScreenBox();
  if (box.Intersects(screen)) {
    const CQXAABB visible = CQXAABB::Intersection(box, screen);
    // The centre first; the corners' neighbourhoods when something covers it.
    for (const glm::vec2 fractions : {glm::vec2(0.5f, 0.5f), glm::vec2(0.1f, 0.1f), glm::vec2(0.1f, 0.9f),
                                      glm::vec2(0.9f, 0.1f), glm::vec2(0.9f, 0.9f)}) {
      const glm::vec3 point = QxGetBoxPoint(visible, fractions);
      if (QxIsNodeHitAtPoint(node, glm::vec2(point))) return point;
    }
  }
  return QxGetBoxPoint(box, glm::vec2(0.5f, 0.5f));
}

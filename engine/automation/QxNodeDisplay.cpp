/*
 * Answers display and hit questions about a scene node by bringing its box into surface pixels and
 * comparing it with the screen's box. The node's local box goes through its world matrix, then
 * through the camera and target that draw it, and the result is intersected with the screen. The
 * display tests check the node's state in its scene first, so the overload that projects does so
 * only for a node that passed. The hit test uses no box: it asks the scene manager what lies at
 * the point.
 */
#include "automation/QxNodeDisplay.h"

#include <cmath>

#include "appcontext/QxAppContext.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderTarget.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"

namespace {

// Opacity at or below which a node counts as invisible, as picking has it.
constexpr float kNodeDisplayMinOpacity = 0.03f;

// The box and the screen overlap with a positive area.
bool IsScreenBoxOnScreen(const CQXAABB& box) {
  // Boxes that merely share an edge have an intersection of zero width or height, so the size test
  // below turns them away.
  const CQXAABB screen = QxGetScreenBox();
  if (!screen.Intersects(box)) return false;
  const CQXAABB visible = CQXAABB::Intersection(screen, box);
  return visible.GetWidth() > 0.0f && visible.GetHeight() > 0.0f;
}

// The display tests before the screen's, in their order: opacity, visibility, the staged tree.
bool IsShownInItsScene(CQXSceneNode* node) {
  // Written as a negated comparison so that an opacity that is not a number counts as invisible
  // too.
  if (node == nullptr || !(node->GetCompositeOpacity() > kNodeDisplayMinOpacity)) return false;
  if (!node->IsCompositeVisible()) return false;
  const CQXSceneManager* manager = node->GetSceneManager();
  return manager != nullptr && manager->IsNodeInScene(node);
}

}  // namespace

CQXAABB QxGetScreenBox() {
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) return CQXAABB();
  return CQXAABB(glm::vec3(0.0f),
                 glm::vec3(static_cast<float>(surface->GetWidth()), static_cast<float>(surface->GetHeight()), 1.0f));
}

CQXAABB QxProjectNodeBox(CQXSceneNode* node, const CQXAABB& worldBox,
                         const CQXSceneNodeUtility::RenderInfo* renderInfo) {
  if (node == nullptr) return worldBox;
  // A scene root hangs under the LogicalRoot, whose screen target has no camera: seen from there
  // its box would land far off the screen it fills.
  const std::shared_ptr<CQXRenderTarget> target = node->GetRenderTarget();
  if (target != nullptr && target->GetType() == CQXRenderTarget::Screen) {
    // Starting from an empty RenderInfo gives what the root's children are drawn with, so the
    // caller's renderInfo, which describes the root's siblings, is not used on this path.
    const CQXSceneNodeUtility::RenderInfo own =
        CQXSceneNodeUtility::GetChildRenderInfo(node, CQXSceneNodeUtility::RenderInfo());
    return CQXSceneNodeUtility::ProjectBoxToScreen(worldBox, own.matrix, target->GetViewport(), true);
  }
  return CQXSceneNodeUtility::GetScreenBoundingBox(node, worldBox, renderInfo);
}

CQXAABB QxGetNodeScreenBox(CQXSceneNode* node, const CQXSceneNodeUtility::RenderInfo* renderInfo) {
  if (node == nullptr) return CQXAABB();
  CQXAABB box(glm::vec3(0.0f), node->GetSize());
  // The box is in world space from here on, as QxProjectNodeBox expects.
  box.Transform(node->GetWorldMatrix());
  return QxProjectNodeBox(node, box, renderInfo);
}

bool QxIsNodeOnScreen(CQXSceneNode* node, const CQXSceneNodeUtility::RenderInfo* renderInfo) {
  return IsScreenBoxOnScreen(QxGetNodeScreenBox(node, renderInfo));
}

bool QxIsNodeDisplayed(CQXSceneNode* node, const CQXSceneNodeUtility::RenderInfo* renderInfo) {
  return IsShownInItsScene(node) && QxIsNodeOnScreen(node, renderInfo);
}

bool QxIsNodeDisplayed(CQXSceneNode* node, const CQXAABB& screenBox) {
  return IsShownInItsScene(node) && IsScreenBoxOnScreen(screenBox);
}

bool QxIsNodeFullyDisplayed(CQXSceneNode* node, const CQXSceneNodeUtility::RenderInfo* renderInfo) {
  if (node == nullptr) return false;
  const CQXAABB box = QxGetNodeScreenBox(node, renderInfo);
  const CQXAABB visible = CQXAABB::Intersection(QxGetScreenBox(), box);
  // Whole pixels are compared, so a sliver cut off by the screen edge is forgiven: a box 100.6
  // wide with 100.2 visible gives 100 on both sides, while 99.9 visible gives 99 and fails.
  if (std::trunc(visible.GetWidth()) != std::trunc(box.GetWidth())) return false;
  if (std::trunc(visible.GetHeight()) != std::trunc(box.GetHeight())) return false;
  // Needed because a box under one pixel truncates to 0, which would equal the 0 of a part wholly
  // outside the screen.
  if (!(visible.GetWidth() > 0.0f && visible.GetHeight() > 0.0f)) return false;
  // Passes the box already computed, which spares a second projection.
  return QxIsNodeDisplayed(node, box);
}

bool QxIsNodeHitAtPoint(CQXSceneNode* node, const glm::vec2& point) {
  CQXSceneManager* manager = node != nullptr ? node->GetSceneManager() : nullptr;
  if (manager == nullptr) return false;
  const CQXSceneNode* captured = manager->GetCapturedNode(0);
  // A capture by this very node does not settle the answer; the pick below must still find it.
  if (captured != nullptr && captured != node) return false;
  // lround rounds halves away from zero, so 10.5 becomes 11.
  const CQXSceneNode* picked = manager->FindNodeAtScreenPosition(static_cast<int32_t>(std::lround(point.x)),
                                                                 static_cast<int32_t>(std::lround(point.y)));
  if (picked == nullptr) return false;
  return picked == node || CQXSceneNode::IsAncestorOf(node, picked);
}

glm::vec3 QxGetBoxPoint(const CQXAABB& box, const glm::vec2& fractions) {
  const glm::vec3& min = box.GetMin();
  // With a minimum x of 20, a width of 100 and a fraction of 0.5 the result is 70; fractions
  // outside 0 to 1 are not clamped and give points outside the box.
  return glm::vec3(std::fmaf(box.GetWidth(), fractions.x, min.x), std::fmaf(box.GetHeight(), fractions.y, min.y),
                   min.z);
}

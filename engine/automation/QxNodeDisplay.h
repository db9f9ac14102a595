#pragma once
// Whether a scene node can be seen and reached on the window surface: its box in surface pixels,
// whether it is displayed at all or whole, and whether a pointer press at a screen point would
// reach it. The automation server answers its display and hit questions from these.
//
// Screen boxes are in surface pixels, origin at the top left, y downwards; the screen spans z from
// 0 to 1.
//
// renderInfo, where given, is CQXSceneNodeUtility::GetRenderInfo of the node (what draws it and its
// siblings): a walk over many nodes takes it once per parent.
//
// Threads: the main thread only; they read the scene graph and the application context unlocked.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "gpu/QxAABB.h"
#include "scene/utility/QxSceneNodeUtility.h"

class CQXSceneNode;

// (0, 0, 0)-(surface width, surface height, 1); all zero without a surface.
CQXAABB QxGetScreenBox();
// A world box of the node in screen pixels, through the camera and target that draw the node: for
// a scene root, which holds a screen target and the camera its content is seen through, its own;
// for any other node, those of its parent's children (renderInfo, or found). The world box when
// nothing draws the node.
CQXAABB QxProjectNodeBox(CQXSceneNode* node, const CQXAABB& worldBox,
                         const CQXSceneNodeUtility::RenderInfo* renderInfo = nullptr);
// The node's (0, 0, 0)-(size) box through its world matrix, projected by QxProjectNodeBox.
CQXAABB QxGetNodeScreenBox(CQXSceneNode* node, const CQXSceneNodeUtility::RenderInfo* renderInfo = nullptr);
// The node's screen box and the screen overlap with a positive area.
bool QxIsNodeOnScreen(CQXSceneNode* node, const CQXSceneNodeUtility::RenderInfo* renderInfo = nullptr);
// Composite opacity above 0.03, composite-visible, in its manager's staged tree, and on screen.
bool QxIsNodeDisplayed(CQXSceneNode* node, const CQXSceneNodeUtility::RenderInfo* renderInfo = nullptr);
// The same, with the node's screen box already at hand (QxGetNodeScreenBox).
bool QxIsNodeDisplayed(CQXSceneNode* node, const CQXAABB& screenBox);
// Displayed, and its visible part is as wide and as high as its screen box, in whole pixels.
bool QxIsNodeFullyDisplayed(CQXSceneNode* node, const CQXSceneNodeUtility::RenderInfo* renderInfo = nullptr);
// A press at point (rounded to whole pixels) would land on the node or below it; never while
// another node holds pointer 0 captured.
bool QxIsNodeHitAtPoint(CQXSceneNode* node, const glm::vec2& point);
// The point at fractions of the box's width and height from its minimum corner, at its minimum z.
glm::vec3 QxGetBoxPoint(const CQXAABB& box, const glm::vec2& fractions);

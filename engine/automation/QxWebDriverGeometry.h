#pragma once
// Where the automation server finds an element on screen and where it presses to reach it.
//
// Threads: the main thread only, like the scene graph.

#include <glm/vec3.hpp>

#include "gpu/QxAABB.h"

class CQXSceneNode;

// The node's bounds (its mesh's and its children's) through its world matrix and the camera that
// draws it, in surface pixels; a node without bounds gives the box of its origin.
CQXAABB QxWebDriverGetElementBox(CQXSceneNode* node);
// The first of the points at (0.5, 0.5), (0.1, 0.1), (0.1, 0.9), (0.9, 0.1) and (0.9, 0.9) of the
// on-screen part of the element box at which a press reaches the node; the centre of the whole
// element box when none does or the box is off screen.
glm::vec3 QxWebDriverGetTapPoint(CQXSceneNode* node);
// A press at the node's tap point reaches it.
bool QxWebDriverIsHitAtTapPoint(CQXSceneNode* node);

#pragma once
// What the React layer does to engine scene nodes outside any one view kind: a plain one-colour
// background (one shared 1 × 1 texture per colour, named by the colour's hexadecimal text), a
// layout configuration that fills the parent, and building a view of a given class from a view
// template.
//
// Threads: main thread only.

#include <memory>

#include "foundation/value/QxColor.h"

class CQXAssetViewTemplate;
class CQXSceneManager;
class CQXSceneNode;

namespace qx::react::ViewUtilities {

// Alpha at or below 0.03 removes the node's material 0 and mesh; otherwise paints the node with
// the colour (a quad of the node's size when it has no mesh yet, the colour's texture in slot 0
// of material 0).
void SetBackgroundColor(CQXSceneNode& node, const CQXColor& colour);
// Gives the node a layout configuration that fills its parent's width and height.
void SetFillLayoutConfig(CQXSceneNode& node);

}  // namespace qx::react::ViewUtilities

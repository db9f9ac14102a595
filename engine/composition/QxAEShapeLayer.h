#pragma once
// The shape-layer conversion: the tree of shape items under a composition's shape layer becomes
// the command list of a vector canvas. A fill or stroke paints every path listed above it in its
// group (the paths of nested groups and the copies of repeaters between them included); items
// listed higher are drawn later, on top. Sub-ids of the items become the commands' ids (-1 when
// absent), so shape-property tracks find the commands they animate.
//
// Groups and repeaters nest at most 31 deep (the vector state stack holds 32 states, the frame's
// own included). An item that would sit deeper is not added, nor anything inside it; the first
// such item of a conversion logs an error (tag "CQXAEFilterUtilities").
//
// Threads: no shared state; runs on the thread that builds the canvas (the main thread).

#include <cstdint>

namespace aefilter {
class AEShapeGroup;
class AEShapeVariant;
}  // namespace aefilter

class CQXVectorCanvasNode;

namespace CQXAEFilterUtilities {

// Appends the commands of the group's items (not of the group's own transform) to the canvas.
void BuildShapeGroup(CQXVectorCanvasNode& canvas, const aefilter::AEShapeGroup& group);
// Appends the path commands of one item (a group's with its transform); returns how many
// repeaters it left open: 1 for a repeater item, else 0.
int32_t AddShapeGeometry(CQXVectorCanvasNode& canvas, const aefilter::AEShapeVariant& item);
// Appends the repeater of the item (its default repeater when it holds none).
void AddShapeRepeater(CQXVectorCanvasNode& canvas, const aefilter::AEShapeVariant& item);

}  // namespace CQXAEFilterUtilities

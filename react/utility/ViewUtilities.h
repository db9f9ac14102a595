#pragma once
// What the React layer does to engine scene nodes outside any one view kind: a plain one-colour
// background (one shared 1 × 1 texture per colour, named by the colour's hexadecimal text), a
// layout configuration that fills the parent, and building a view of a given class from a view
// template:
//
//   std::unique_ptr<CQXScrollBarView> bar = ViewUtilities::CreateViewFromTemplate<CQXScrollBarView>(
//       CQXViewTemplate::GetViewTemplate("Slider_Slider"), sceneManager);
//
// Threads: main thread only.

#include <memory>

#include "foundation/value/QxColor.h"

class CQXAssetViewTemplate;
class CQXSceneManager;
class CQXSceneNode;
class CQXSceneView;

namespace qx::react::ViewUtilities {

// Alpha at or below 0.03 removes the node's material 0 and mesh; otherwise paints the node with
// the colour (a quad of the node's size when it has no mesh yet; material 0 draws the colour flat,
// premultiplied, and holds the colour's texture in slot 0).
void SetBackgroundColor(CQXSceneNode& node, const CQXColor& colour);
// Gives the node a layout configuration that fills its parent's width and height.
void SetFillLayoutConfig(CQXSceneNode& node);

// Builds view's tree from the template (mode 0) under sceneManager and initialises it; false,
// logged under "ViewUtilities", when the template is empty or building or Init fails.
bool BuildViewFromTemplate(CQXSceneView& view, const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate,
                           CQXSceneManager* sceneManager);

// A new T built from the template and initialised; null (logged) on failure.
template <class T>
std::unique_ptr<T> CreateViewFromTemplate(const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate,
                                          CQXSceneManager* sceneManager) {
  auto view = std::make_unique<T>();
  if (!BuildViewFromTemplate(*view, viewTemplate, sceneManager)) return nullptr;
  return view;
}

}  // namespace qx::react::ViewUtilities

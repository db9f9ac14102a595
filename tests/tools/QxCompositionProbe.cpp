// Builds the root view of a composition the way LoadScene does, with the null renderer on a
// 1280 × 720 surface, and prints the tree it made: one line per node (class, name, id, position,
// pivot, scale, rotation, opacity, hidden, where it is drawn: draw parent and place), then its
// materials (program and texture 0), masks, effects, render target, camera and text settings.
// Children are indented by two blanks per level under their transform parent.
//
//   qx_composition_probe <asset folder ending with "/"> <asset name> [--empty-parent] [--mode N]
//
// The engine's log goes to standard error; the tree to standard output.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/QxFramework.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "composition/QxAEViewTemplate.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxSurface.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "view/QxSceneView.h"
#include "view/focus/QxFocusEngines.h"

namespace {

// Adding 0.0f's own branch turns negative zero into plain zero, so -0.0 prints as "0" and two runs
// differing just in that sign give the same text. "%g" keeps at most six significant digits, so
// 0.1f reads "0.1", and its longest result fits well within the 32 bytes.
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value == 0.0f ? 0.0f : value);
  return text;
}

std::string Vector(const glm::vec3& vector) {
  return "(" + Number(vector.x) + ", " + Number(vector.y) + ", " + Number(vector.z) + ")";
}

// The quotes keep an empty name visible as "" and show blanks at either end. Quotes inside the
// text are not escaped.
std::string Quoted(const CQXString& text) { return "\"" + text.GetStdString() + "\""; }

void Print(int depth, const std::string& line) {
  std::printf("%s%s\n", std::string(depth * 2, ' ').c_str(), line.c_str());
}

// Searches the draw parent's list for the node, because the place is not asked of the node itself.
// The third draw child of a node named stage reads "stage"#2. "none" means there is no draw
// parent, and "#?" means that the parent is set but its list does not hold the node.
std::string DrawPlace(const CQXSceneNode& node) {
  const CQXSceneNode* drawParent = node.GetDrawParent();
  if (drawParent == nullptr) return "none";
  for (size_t i = 0; i < drawParent->GetDrawChildCount(); ++i) {
    if (drawParent->GetDrawChild(static_cast<int32_t>(i)) == &node)
      return Quoted(drawParent->GetName()) + "#" + std::to_string(i);
  }
  return Quoted(drawParent->GetName()) + "#?";
}

// Walks the transform tree depth first: a node's own line, then its detail lines, then its
// children one level deeper. The drawn= field comes from the separate draw tree, so a node can be
// listed under one parent and drawn under another.
void PrintNode(CQXSceneNode& node, int depth) {
  std::string line = node.GetTypedObject().typeInfo->GetName().GetStdString() + " " + Quoted(node.GetName()) +
                     " id=" + std::to_string(node.GetUniqueNumber()) + " pos=" + Vector(node.GetPosition()) +
                     " pivot=" + Vector(node.GetPivot()) + " scale=" + Vector(node.GetScale()) +
                     " rot=" + Vector(node.GetRotation()) + " opacity=" + Number(node.GetOpacity()) +
                     (node.IsVisible() ? "" : " hidden") + " drawn=" + DrawPlace(node);
  Print(depth, line);
  // Empty slots are skipped but still counted, so materials in slots 0 and 2 print as "material 0"
  // and "material 2".
  for (int32_t i = 0; i < node.GetMaterialCount(); ++i) {
    const std::shared_ptr<CQXMaterial> material = node.GetMaterial(i);
    if (material == nullptr) continue;
    const std::shared_ptr<CQXAssetTextureBase> texture = material->GetTexture(0);
    Print(depth + 1, "material " + std::to_string(i) + ": program=" +
                         (material->GetShaderProgram() ? material->GetShaderProgram()->GetName().GetStdString() : "-") +
                         " texture=" + (texture ? Quoted(texture->GetName()) : "-") +
                         " blend=" + std::to_string(material->GetBlendMode()));
  }
  if (node.GetMaskCount() > 0 || node.GetEffectCount() > 0)
    Print(depth + 1,
          "masks=" + std::to_string(node.GetMaskCount()) + " effects=" + std::to_string(node.GetEffectCount()));
  // The shared_ptr declared in the condition holds the target for the whole block, in which
  // viewport and framebuffer are used by reference.
  if (const std::shared_ptr<CQXRenderTarget> target = node.GetRenderTarget()) {
    const CQXViewport& viewport = target->GetViewport();
    const std::shared_ptr<CQXAssetFramebuffer>& framebuffer = target->GetFramebuffer();
    Print(depth + 1, "target: type=" + std::to_string(target->GetType()) + " " + std::to_string(viewport.width) + "x" +
                         std::to_string(viewport.height) +
                         " framebuffer=" + (framebuffer ? Quoted(framebuffer->GetName()) : "-") +
                         " clear=" + target->GetClearColor().ToHexString(CQXColor::RGBA).GetStdString());
  }
  // The cast gives null for nodes of other classes, so only perspective cameras get this line. The
  // text block below works in the same way.
  if (auto* camera = QxRuntimeCast<CQXPerspectiveCameraSceneNode>(&node)) {
    const CQXSceneNode* target = camera->GetTarget();
    Print(depth + 1, "camera: fov=" + Number(camera->GetFieldOfView()) + " aspect=" + Number(camera->GetAspectRatio()) +
                         " near=" + Number(camera->GetNearPlane()) + " far=" + Number(camera->GetFarPlane()) + " up=" +
                         Vector(camera->GetUpVector()) + " target=" + (target ? Quoted(target->GetName()) : "-"));
  }
  if (auto* text = QxRuntimeCast<CQXTextSceneNode>(&node)) {
    Print(depth + 1, "text: " + Quoted(text->GetText()) + " font=" + std::to_string(text->GetFont(0)) +
                         " size=" + std::to_string(text->GetFontSize(0)) +
                         " colour=" + text->GetTextColor(0).ToHexString(CQXColor::RGBA).GetStdString() +
                         " align=" + std::to_string(text->GetHorizontalAlignment()) +
                         " multiline=" + (text->IsMultiLine() ? "yes" : "no"));
  }
  for (size_t i = 0; i < node.GetChildCount(); ++i) PrintNode(*node.GetChild(static_cast<int32_t>(i)), depth + 1);
}

}  // namespace

int main(int argc, char** argv) {
  // The exit status tells callers what happened: 2 for wrong usage, 1 when there is no surface or
  // no view, 0 when a tree was printed.
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <asset folder/> <asset name> [--empty-parent] [--mode N]\n", argv[0]);
    return 2;
  }
  bool emptyParent = false;
  int32_t mode = 0;
  // --mode takes the next argument as its value and steps over it. As the last argument it has no
  // value and is ignored, leaving mode at 0; atoi also gives 0 for text that is no number.
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--empty-parent") == 0) emptyParent = true;
    if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) mode = std::atoi(argv[++i]);
  }

  // The null renderer is chosen before this function first asks for the render system's instance.
  // The decoders and the asset path are likewise set before the composition is built, since
  // building it loads the asset by name.
  CQXRenderSystem::SetNullRenderer(true);
  CQXFramework* framework = CQXFramework::GetInstance();
  QxRegisterAssetDecoders(*framework->GetAssetLoader());
  CQXAssetLocator locator;
  locator.SetAssetsPath(CQXString(argv[1]));
  CQXAssetLocator::SetDefault(locator);
  CQXSurfaceCreationInfo info;
  info.width = 1280;
  info.height = 720;
  // The renderer is given just a raw pointer, so the surface is owned out here, where it outlives
  // the render system destroyed at the end.
  std::unique_ptr<CQXSurface> surface = QxSurface::CreateSurface(info, 1);
  if (surface == nullptr || !CQXRenderSystem::GetInstance()->GetRenderer()->Init(surface.get())) {
    std::fprintf(stderr, "no surface for the null renderer\n");
    return 1;
  }

  int status = 0;
  {
    // The inner block ends the lives of the view and then the manager before the framework and
    // render system are destroyed below. The view is declared second, so it goes first, while the
    // manager it was built with still exists.
    CQXSceneManager manager(&CQXQorvexFocusEngine::GetClassTypeInfo());
    std::unique_ptr<CQXSceneView> root = CQXAEViewTemplate::BuildRootComposition(
        &manager, CQXString(argv[2]), static_cast<CQXSceneManager::MissingClassHandlingMode>(mode), emptyParent);
    // A failed build is reported on standard output, where the tree would be, and still goes
    // through the normal teardown.
    if (root == nullptr) {
      std::printf("no view\n");
      status = 1;
    } else {
      PrintNode(*root, 0);
    }
  }
  CQXFramework::DestroyInstance();
  CQXRenderSystem::DestroyInstance();
  return status;
}

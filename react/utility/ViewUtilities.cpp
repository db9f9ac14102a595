#include "utility/ViewUtilities.h"

#include <glm/mat3x3.hpp>
#include <memory>
#include <utility>

#include "asset/core/QxAssetViewTemplate.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "asset/gpu/QxTextureFactory.h"
#include "foundation/diagnostics/QxLog.h"
#include "layout/QxLayoutConfig.h"
#include "renderer/QxMaterial.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "view/QxSceneView.h"

namespace qx::react::ViewUtilities {

namespace {

// At or below this alpha a background is not worth drawing.
constexpr float kTransparencyThreshold = 0.03f;

// The 1 × 1 texture of the colour, shared by every node of that colour through the asset manager.
std::shared_ptr<CQXAssetTexture> ColourTexture(const CQXColor& colour) {
  std::shared_ptr<CQXAssetTexture> texture = CQXTextureFactory::CreateColorTexture(colour);
  if (texture != nullptr) texture->EnsureGPUObject();
  return texture;
}

}  // namespace

void SetBackgroundColor(CQXSceneNode& node, const CQXColor& colour) {
  if (colour.GetAlpha() <= kTransparencyThreshold) {
    node.SetMaterial(nullptr, 0);
    node.SetMesh(nullptr);
    return;
  }
  std::shared_ptr<CQXMaterial> material = node.GetMaterial(0);
  if (material == nullptr) {
    material = std::make_shared<CQXMaterial>();
    node.SetMaterial(material, 0);
  }
  // The colour is drawn from the material's premultiplied colour, not sampled from its texture:
  // the texture holds the colour as it is, which a premultiplied blend would draw too bright
  // where it is translucent, and a software rasteriser samples a texture at about twice the cost
  // of a flat colour. The texture stays in slot 0, shared per colour, for what reads it.
  const std::shared_ptr<CQXAssetShaderProgram> flat = QxSystemAssets::PROGRAM_3D_SOLID.GetSystemAsset();
  if (material->GetShaderProgram() != flat) material->SetShaderProgram(flat);
  material->SetColor(colour);
  // A mesh already there stays as it is, whatever its size.
  if (node.GetMesh() == nullptr) node.SetQuadMeshFromSize();
  std::shared_ptr<CQXAssetTextureBase> texture = ColourTexture(colour);
  CQXSceneManager* manager = node.GetSceneManager();
  if (manager != nullptr && manager->GetNodeObserver() != nullptr) {
    manager->GetNodeObserver()->OnNodeChanged(&node, QxNodeBackgroundChanged);
  }
  const glm::mat3 matrix = material->GetTextureMatrix(0);
  material->SetTexture(0, texture, &matrix);
  node.SetDirtyFlag(CQXSceneNode::DirtyAll);
}

void SetFillLayoutConfig(CQXSceneNode& node) {
  auto config = std::make_unique<CQXAnimatingLayoutConfig>();
  CQXLayoutConfig::SizeValues sizes;
  sizes.width.fillParent = true;
  sizes.height.fillParent = true;
  config->SetSizeValues(sizes);
  node.SetLayoutConfig(std::move(config));
}

bool BuildViewFromTemplate(CQXSceneView& view, const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate,
                           CQXSceneManager* sceneManager) {
  if (viewTemplate == nullptr) {
    QX_LOG("ViewUtilities", CQXLogSeverity::Error, "Cannot build a view without a view template");
    return false;
  }
  if (!view.BuildTree(sceneManager, viewTemplate, 0)) {
    QX_LOG("ViewUtilities", CQXLogSeverity::Error, "Failed to build a view from template '%s'",
           viewTemplate->GetPath().GetCString());
    return false;
  }
  if (!view.Init()) {
    QX_LOG("ViewUtilities", CQXLogSeverity::Error, "Failed to initialize the view built from template '%s'",
           viewTemplate->GetPath().GetCString());
    return false;
  }
  return true;
}

}  // namespace qx::react::ViewUtilities

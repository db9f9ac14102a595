#include "utility/ViewUtilities.h"

#include <glm/mat3x3.hpp>
#include <memory>
#include <utility>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "bitmap/QxBitmap.h"
#include "layout/QxLayoutConfig.h"
#include "renderer/QxMaterial.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"

namespace qx::react::ViewUtilities {

namespace {

// At or below this alpha a background is not worth drawing.
constexpr float kTransparencyThreshold = 0.03f;
// What the scene manager's node observer hears when a node's background texture changes.
constexpr int32_t kBackgroundChangedCode = 17;

CQXAssetManager* AssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

// The 1 × 1 texture of the colour, shared by every node of that colour through the asset manager,
// under the colour's "#RRGGBBAA" text.
std::shared_ptr<CQXAssetTextureBase> ColourTexture(const CQXColor& colour) {
  const CQXString name = colour.ToHexString(CQXColor::RGBA);
  CQXAssetManager* manager = AssetManager();
  if (manager != nullptr) {
    if (auto held = QxAssetCast<CQXAssetTexture>(manager->GetAsset(name))) return held;
  }
  auto bitmap = std::make_unique<CQXBitmap>();
  bitmap->Create(1, 1);
  bitmap->Fill(colour);
  auto texture = std::make_shared<CQXAssetTexture>();
  texture->SetName(name);
  texture->SetBitmap(std::move(bitmap));
  texture->EnsureGPUObject();
  if (manager != nullptr) manager->AddAsset(texture);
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
    material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
    node.SetMaterial(material, 0);
  }
  // A mesh already there stays as it is, whatever its size.
  if (node.GetMesh() == nullptr) node.SetQuadMeshFromSize();
  std::shared_ptr<CQXAssetTextureBase> texture = ColourTexture(colour);
  CQXSceneManager* manager = node.GetSceneManager();
  if (manager != nullptr && manager->GetNodeObserver() != nullptr) {
    manager->GetNodeObserver()->OnNodeChanged(&node, kBackgroundChangedCode);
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

}  // namespace qx::react::ViewUtilities

/*
 * Places the output of an effect's first pass inside the parent's target by rewriting the texture
 * matrix of the material for pass 1. Configure has to run once the effect is attached; it records
 * the sizes, material and texture that later transform changes work from. Opacity takes a separate
 * route: the node's own value is written to its uniform buffer, while its composite opacity is
 * copied from the parent. Lookup by id also reaches beyond the node's subtree.
 */
#include "scene/nodes/QxAdjustmentLayerSceneNode.h"

#include <glm/mat3x3.hpp>

#include "asset/gpu/QxAssetTextureBase.h"
#include "gpu/QxUniformBuffer.h"
#include "gpu/QxUniformName.h"
#include "renderer/QxMaterial.h"
#include "scene/effect/QxEffect.h"

QX_RTTI_REGISTER(CQXAdjustmentLayerSceneNode);

namespace {

constexpr uint8_t kNotInteractive = 0x20;

}  // namespace

// Filled by Configure and read by the transform handler, which does nothing useful until then.
struct CQXAdjustmentLayerSceneNode::Priv {
  // The target the parent draws into.
  float targetWidth = 0.0f;
  // Both target sizes are divisors in the matrix, so the handler returns early while either is
  // zero.
  float targetHeight = 0.0f;
  // The first pass's size.
  float layerWidth = 0.0f;
  float layerHeight = 0.0f;
  // Kept because each new matrix is handed to SetTexture together with its texture.
  std::shared_ptr<CQXAssetTextureBase> sourceTexture;
  std::shared_ptr<CQXMaterial> passMaterial;
};

CQXAdjustmentLayerSceneNode::CQXAdjustmentLayerSceneNode(const CQXString& name)
    : CQXSceneNode(name), m_priv(std::make_unique<Priv>()) {
  SetKindFlags(KindAdjustmentLayer);
}

CQXAdjustmentLayerSceneNode::~CQXAdjustmentLayerSceneNode() = default;

bool CQXAdjustmentLayerSceneNode::Init() {
  SetEventFlags(kNotInteractive);
  return CQXSceneNode::Init();
}

// Without a CQXEffect in slot 0 this returns and keeps the earlier values. It computes no matrix
// itself; that happens at the next world transform change.
void CQXAdjustmentLayerSceneNode::Configure(const CQXViewport& viewport) {
  const std::shared_ptr<CQXEffect> effect = std::dynamic_pointer_cast<CQXEffect>(GetEffect(0));
  if (!effect) return;
  Priv& p = *m_priv;
  p.targetWidth = static_cast<float>(viewport.width);
  p.targetHeight = static_cast<float>(viewport.height);
  p.passMaterial = effect->GetPassMaterial(1);
  p.sourceTexture = p.passMaterial ? p.passMaterial->GetTexture(0) : nullptr;
  p.layerWidth = static_cast<float>(effect->GetState().renderTargetWidth);
  p.layerHeight = static_cast<float>(effect->GetState().renderTargetHeight);
}

// Null until Configure has found a material for pass 1.
const std::shared_ptr<CQXMaterial>& CQXAdjustmentLayerSceneNode::GetPassMaterial() const {
  return m_priv->passMaterial;
}

void CQXAdjustmentLayerSceneNode::OnWorldTransformChangedInternal() {
  CQXSceneNode::OnWorldTransformChangedInternal();
  const Priv& p = *m_priv;
  const std::shared_ptr<IQXDrawListEffect> effect = GetEffect(0);
  if (!effect || !p.passMaterial || p.targetWidth == 0.0f || p.targetHeight == 0.0f) return;
  const glm::vec3& position = GetPosition();
  const glm::vec3& pivot = GetPivot();
  const glm::vec3& scale = GetScale();
  const float w = p.targetWidth;
  const float h = p.targetHeight;
  // Maps pass 1's unit square onto the layer's rectangle in the target, whose texture rows run
  // upward from the target's bottom edge.
  glm::mat3 matrix(0.0f);
  // Only scale and offset enter the matrix; rotation has no part. Take a 200x100 target, a 50x20
  // layer, scale 2, position (30, 10) and pivot (5, 5). The scales are 0.5 and 0.4 and the offsets
  // 0.1 and 0.6. The layer thus spans 0.6 to 1.0 vertically, which is the top 40 rows of the
  // target.
  matrix[0][0] = scale.x * p.layerWidth / w;
  matrix[1][1] = scale.y * p.layerHeight / h;
  matrix[2][0] = (position.x - scale.x * pivot.x) / w;
  matrix[2][1] = (h - scale.y * p.layerHeight - (position.y - scale.y * pivot.y)) / h;
  matrix[2][2] = 1.0f;
  p.passMaterial->SetTexture(0, p.sourceTexture, &matrix);
  effect->SetDirty(true);
}

void CQXAdjustmentLayerSceneNode::OnAppearanceRefreshed() {
  const std::shared_ptr<IQXUniformBufferObject>& uniforms = GetUniformBuffer();
  if (!uniforms) return;
  // The node's own opacity is sent, not the composite one.
  const float alpha = GetOpacity();
  uniforms->SetUniform(CQXUniformName::Get(CQXUniformName::QxAlpha), QX_UNIFORM_FLOAT, 1, &alpha);
}

void CQXAdjustmentLayerSceneNode::OnCompositeOpacityUpdated(float& compositeOpacity) {
  // Replaces the value passed in, so the node's own opacity is left out of the composite and goes
  // out through QxAlpha instead. Without a parent the value stays as it came.
  if (CQXSceneNode* parent = GetParent()) compositeOpacity = parent->GetCompositeOpacity();
}

// After its own subtree, the node searches the children of each of its grandparent's children,
// which covers its siblings and cousins. The parent, the parent's siblings and anything deeper
// than a cousin are not tested. The first match in child order wins.
CQXSceneNode* CQXAdjustmentLayerSceneNode::FindNodeById(int32_t uniqueNumber) {
  if (CQXSceneNode* found = CQXSceneNode::FindNodeById(uniqueNumber)) return found;
  CQXSceneNode* parent = GetParent();
  CQXSceneNode* grandparent = parent != nullptr ? parent->GetParent() : nullptr;
  // With no grandparent the wider search is skipped, so even siblings go unsearched.
  if (grandparent == nullptr) return nullptr;
  for (size_t i = 0; i < grandparent->GetChildCount(); ++i) {
    const CQXSceneNode* uncle = grandparent->GetChild(static_cast<int32_t>(i));
    for (size_t j = 0; j < uncle->GetChildCount(); ++j) {
      CQXSceneNode* candidate = uncle->GetChild(static_cast<int32_t>(j));
      if (candidate->GetUniqueNumber() == uniqueNumber) return candidate;
    }
  }
  return nullptr;
}

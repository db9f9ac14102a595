/*
 * Shows a short line of digits and capitals as a row of child nodes, one per character. Create
 * makes one material per character, all on the same glyph sheet texture and differing in the
 * texture matrix that picks the cell, and hangs the child nodes on one shared quad mesh. SetNumber
 * and SetText then only swap materials, looked up through GetCharacterMaterial, so changing the
 * text makes no new mesh, texture or material.
 */
#include "scene/nodes/QxTextLabelSceneNode.h"

#include <array>
#include <glm/mat3x3.hpp>
#include <vector>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "asset/gpu/QxSystemAssets.h"
#include "asset/gpu/QxTextureFactory.h"
#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"

QX_RTTI_REGISTER(CQXTextLabelSceneNode);

namespace {

constexpr const char* kTextLabelSceneNodeTag = "CQXTextLabelSceneNode";

const uint8_t kGlyphSheet[] = {
#include "scene/nodes/QxTextLabelGlyphSheet.inc"
};

// Both the side of a sheet cell in texels and the side of the quad. The pitch is one larger, which
// leaves a gap of one unit between characters.
constexpr float kCell = 11.0f;
constexpr float kPitch = 12.0f;
// The table is indexed by character code up to 'Z', which is 90, so it needs 91 entries.
constexpr uint32_t kTableSize = 91;
constexpr uint32_t kSpace = ' ';
constexpr uint32_t kQuestion = '?';

// The shared sheet texture: the registered one, or a new one decoded from the built-in PNG and
// registered.
std::shared_ptr<CQXAssetTextureBase> SheetTexture() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr;
  if (manager != nullptr) {
    // An asset of another type under this name fails the cast, and a new texture is decoded
    // instead.
    if (auto existing =
            std::dynamic_pointer_cast<CQXAssetTextureBase>(manager->GetAsset(CQXTextLabelSceneNode::kSheetName)))
      return existing;
  }
  std::shared_ptr<CQXAssetTextureBase> texture =
      CQXTextureFactory::CreateTextureFromBitmap(kGlyphSheet, sizeof(kGlyphSheet));
  if (texture == nullptr) return nullptr;
  // Named before it is registered, because the lookup above goes by this name.
  texture->SetName(CQXTextLabelSceneNode::kSheetName);
  if (manager != nullptr) manager->AddAsset(texture);
  return texture;
}

}  // namespace

struct CQXTextLabelNodePriv {
  // Not owned: the label holds these nodes as its children, so they must stay attached for as long
  // as the label is used.
  std::vector<CQXSceneNode*> cells;
  int32_t cellCount = 0;
  // Entries without a glyph stay null; GetCharacterMaterial replaces them.
  std::array<std::shared_ptr<CQXMaterial>, kTableSize> characters;
};

CQXTextLabelSceneNode::CQXTextLabelSceneNode()
    : CQXSceneNode(CQXString()), m_priv(std::make_unique<CQXTextLabelNodePriv>()) {}

CQXTextLabelSceneNode::~CQXTextLabelSceneNode() = default;

std::unique_ptr<CQXTextLabelSceneNode> CQXTextLabelSceneNode::Create(CQXSceneManager* manager, int32_t cellCount) {
  const std::shared_ptr<CQXAssetTextureBase> texture = SheetTexture();
  CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  CQXMeshFactory* factory = system != nullptr ? system->GetMeshFactory() : nullptr;
  const std::shared_ptr<CQXMesh> quad = factory != nullptr ? factory->CreateQuadMesh(true, glm::vec2(kCell)) : nullptr;
  // The sheet's sides are divisors below, so an empty texture is turned away together with a
  // missing one.
  if (texture == nullptr || quad == nullptr || texture->GetWidth() <= 0 || texture->GetHeight() <= 0) {
    QX_LOG(kTextLabelSceneNodeTag, CQXLogSeverity::Error, "Cannot make the label's glyph sheet or its quad.");
    return nullptr;
  }

  const auto width = static_cast<float>(texture->GetWidth());
  const auto height = static_cast<float>(texture->GetHeight());
  std::unique_ptr<CQXTextLabelSceneNode> label(new CQXTextLabelSceneNode());
  auto add = [&](uint32_t code, float column, float row) {
    glm::mat3 matrix(1.0f);
    // The scale narrows the texture coordinates to one cell and the third column moves them to it.
    // 'C' is column 2 of row 1, so its cell starts 22 texels across and 11 down.
    matrix[0][0] = kCell / width;
    matrix[1][1] = kCell / height;
    matrix[2][0] = column * kCell / width;
    matrix[2][1] = row * kCell / height;
    auto material = std::make_shared<CQXMaterial>();
    material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
    material->SetTexture(0, texture, &matrix);
    label->m_priv->characters[code] = material;
  };
  for (uint32_t i = 0; i < 10; ++i) add('0' + i, static_cast<float>(i), 0.0f);
  for (uint32_t i = 0; i < 26; ++i) add('A' + i, static_cast<float>(i), 1.0f);
  add(kSpace, 0.0f, 2.0f);
  // The fallback for characters without a glyph, so this entry must always be filled.
  add(kQuestion, 1.0f, 2.0f);

  label->SetSceneManager(manager);
  label->m_priv->cellCount = cellCount;
  // Every cell starts out as a space. With a count of zero or less no cell is made, and the loops
  // in SetNumber and SetText do nothing.
  for (int32_t i = 0; i < cellCount; ++i) {
    auto cell = std::make_unique<CQXSceneNode>(CQXString("DigitNode") + CQXString::FromValue(i));
    cell->SetSceneManager(manager);
    cell->SetMaterial(label->m_priv->characters[kSpace], 0);
    cell->SetMesh(quad);
    cell->SetPosition(glm::vec3(kPitch * static_cast<float>(i), 0.0f, 0.0f));
    label->m_priv->cells.push_back(label->AddChild(std::move(cell)));
  }
  return label;
}

int32_t CQXTextLabelSceneNode::GetCellCount() const { return m_priv->cellCount; }

CQXSceneNode* CQXTextLabelSceneNode::GetCell(int32_t index) const {
  if (index < 0 || index >= m_priv->cellCount) return nullptr;
  return m_priv->cells[static_cast<size_t>(index)];
}

std::shared_ptr<CQXMaterial> CQXTextLabelSceneNode::GetCharacterMaterial(uint32_t character) const {
  uint32_t code = character;
  // Lower case has to be tested before the upper limit, since its codes lie above 'Z': 'b' is 98
  // and becomes 66, 'B'. After this chain the code is at most 90 and fits the table.
  if (code >= 'a' && code <= 'z') {
    code -= 'a' - 'A';
  } else if (code == 0) {
    code = kSpace;
  } else if (code > 'Z') {
    code = kQuestion;
  }
  const std::shared_ptr<CQXMaterial>& material = m_priv->characters[code];
  // Codes within the table but without a glyph, such as '-', show the question mark too.
  return material != nullptr ? material : m_priv->characters[kQuestion];
}

void CQXTextLabelSceneNode::SetNumber(uint32_t value) {
  // Fills from the right, lowest digit first. In four cells 57 shows as 0057, and 12345 loses its
  // highest digit and shows as 2345.
  for (int32_t i = m_priv->cellCount - 1; i >= 0; --i) {
    m_priv->cells[static_cast<size_t>(i)]->SetMaterial(GetCharacterMaterial('0' + value % 10), 0);
    value /= 10;
  }
}

void CQXTextLabelSceneNode::SetText(const CQXString& text) {
  CQXString::Iterator it(text);
  const CQXString::Iterator end(text, CQXString::All);
  for (int32_t i = 0; i < m_priv->cellCount; ++i) {
    uint32_t code = kSpace;
    // The end is tested before each read, so cells past the end of the text become spaces and
    // clear what they showed before; text beyond the last cell is left out.
    if (!(it == end)) {
      code = static_cast<uint32_t>(*it);
      ++it;
    }
    m_priv->cells[static_cast<size_t>(i)]->SetMaterial(GetCharacterMaterial(code), 0);
  }
}

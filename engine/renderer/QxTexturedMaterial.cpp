/*
 * Picks one frame of a sprite sheet by writing a scale and an offset into the texture matrix of
 * the material, so the quad mesh and the texture stay the same from frame to frame. The
 * constructor reads the texture's size once and builds the quad and the material; the first
 * SetFrame supplies the matrix. The frame count and the choice of a frame both go through one grid
 * check, so they agree on when a sheet has no usable frames.
 */
#include "renderer/QxTexturedMaterial.h"

#include <cstdint>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include "asset/gpu/QxAssetTextureBase.h"
#include "asset/gpu/QxSystemAssets.h"
#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"

// A null texture is accepted: its size counts as 0 x 0, so GetFrameCount answers 0 and SetFrame
// only logs.
CQXTexturedMaterial::CQXTexturedMaterial(const std::shared_ptr<CQXAssetTextureBase>& texture, float frameWidth,
                                         float frameHeight)
    : m_texture(texture),
      m_frameWidth(frameWidth),
      m_frameHeight(frameHeight),
      m_textureWidth(texture ? static_cast<uint32_t>(texture->GetWidth()) : 0),
      m_textureHeight(texture ? static_cast<uint32_t>(texture->GetHeight()) : 0),
      m_material(std::make_shared<CQXMaterial>()) {
  m_material->SetTexture(0, m_texture);
  m_material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  CQXMeshFactory factory;
  m_mesh = factory.CreateQuadMesh(true, glm::vec2(frameWidth, frameHeight));
}

CQXTexturedMaterial::~CQXTexturedMaterial() = default;

// Fractions are cut off: a texture 256 wide with frames 100 wide gives 2.56, so 2 columns. The
// outputs are written only when the answer is true.
bool CQXTexturedMaterial::CountFrames(int32_t& columns, int32_t& rows) const {
  const float columnsExact = static_cast<float>(m_textureWidth) / m_frameWidth;
  const float rowsExact = static_cast<float>(m_textureHeight) / m_frameHeight;
  // A frame of size 0, or larger than the texture, leaves no whole frame to count by: the index
  // could not be split into a column and a row. Counts from 2^31 on do not fit the integers.
  constexpr float kCountLimit = 2147483648.0f;
  // Written as a negated "all hold" test so that NaN, which 0 / 0 gives, fails as well: a
  // comparison with NaN is false.
  if (!(columnsExact >= 1.0f && rowsExact >= 1.0f && columnsExact < kCountLimit && rowsExact < kCountLimit))
    return false;
  columns = static_cast<int32_t>(columnsExact);
  rows = static_cast<int32_t>(rowsExact);
  return true;
}

int32_t CQXTexturedMaterial::GetFrameCount() const {
  int32_t columns = 0;
  int32_t rows = 0;
  if (!CountFrames(columns, rows)) return 0;
  // Each factor fits 32 bits but their product may not, so it is formed in 64 bits and capped.
  const int64_t count = static_cast<int64_t>(columns) * rows;
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

void CQXTexturedMaterial::SetFrame(int32_t index) {
  int32_t columns = 0;
  int32_t rows = 0;
  if (!CountFrames(columns, rows)) {
    QX_LOG("CQXTexturedMaterial::SetFrame", CQXLogSeverity::Warning,
           "Frames of %g x %g do not fit a texture of %u x %u", static_cast<double>(m_frameWidth),
           static_cast<double>(m_frameHeight), m_textureWidth, m_textureHeight);
    return;
  }
  // With 4 columns and 2 rows, index 5 gives column 1 and row 1, hence the offset (0.25, 0.5) at a
  // scale of (0.25, 0.5). The index is expected to lie from 0 to GetFrameCount() - 1.
  const int32_t column = index % columns;
  const int32_t row = index / columns;
  const float scaleX = 1.0f / static_cast<float>(columns);
  const float scaleY = 1.0f / static_cast<float>(rows);
  // glm indexes by column first, so matrix[2] is the third column, which holds the translation.
  glm::mat3 matrix(0.0f);
  matrix[0][0] = scaleX;
  matrix[1][1] = scaleY;
  matrix[2][0] = static_cast<float>(column) * scaleX;
  matrix[2][1] = static_cast<float>(row) * scaleY;
  m_material->SetTexture(0, m_material->GetTexture(0), &matrix);
}

/*
 * Gives access to built-in assets by name and keeps a shared quad index buffer large enough. An
 * accessor asks the asset manager for its asset and remembers the result without owning it, so
 * later calls skip the lookup while the asset lives. GetQuadIndexBuffer takes the TEXT_ATLAS_IBO
 * asset through such an accessor and passes it to EnsureQuadIndexCapacity, which sizes it with
 * QuadIndexCapacity and fills the new part with WriteQuads. The buffer grows here but is not
 * shrunk.
 */
#include "asset/gpu/QxSystemAssets.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxBuiltinShaders.h"

namespace {

constexpr const char* kSystemAssetsTag = "QxSystemAssets";
// Growing by whole blocks keeps a slowly rising quad count from rebuilding the buffer at every
// step.
constexpr uint64_t kQuadsPerBlock = 1024;
constexpr uint64_t kIndicesPerQuad = 6;
// 16,384 quads use the vertex numbers 0 to 65,535, the last that 16 bits hold.
constexpr uint64_t kMaxShortIndices = 98304;

// Writes the quads from firstQuad up to, but not including, endQuad at their final places, leaving
// earlier ones untouched. The output must have room for endQuad × 6 indices.
template <class Index>
void WriteQuads(uint8_t* out, uint64_t firstQuad, uint64_t endQuad) {
  for (uint64_t q = firstQuad; q < endQuad; ++q) {
    // A quad uses four consecutive vertices and shares one diagonal between its triangles: quad 1
    // gives 4, 7, 6 and 6, 5, 4.
    const auto g = static_cast<Index>(4 * q);
    const Index quad[kIndicesPerQuad] = {
        g, static_cast<Index>(g + 3), static_cast<Index>(g + 2), static_cast<Index>(g + 2), static_cast<Index>(g + 1),
        g};
    // Copied as bytes because the output is a byte buffer; a quad takes 12 bytes with 16-bit
    // indices and 24 with 32-bit ones.
    std::memcpy(out + q * sizeof(quad), quad, sizeof(quad));
  }
}

}  // namespace

template <class AssetClass>
std::shared_ptr<AssetClass> CQXSystemAsset<AssetClass>::GetSystemAsset() {
  // Once the last owner lets the asset go, the lock fails and the name is looked up again, so a
  // replacement under the same name is found.
  if (std::shared_ptr<AssetClass> asset = m_asset.lock()) return asset;
  std::shared_ptr<AssetClass> found;
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  if (CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr) {
    found = QxAssetCast<AssetClass>(manager->GetAsset(m_name));
  }
  // A miss is stored as empty, so the next call searches again; an accessor called too early works
  // once its asset exists.
  m_asset = found;
  return found;
}

// The member's body is in this file, so a further asset class needs its own instantiation here.
template class CQXSystemAsset<CQXAssetBufferObjectData>;
template class CQXSystemAsset<CQXAssetTexture>;
template class CQXSystemAsset<CQXAssetShaderObject>;
template class CQXSystemAsset<CQXAssetShaderProgram>;

namespace QxSystemAssets {

// Constant-initialised, so the accessors exist before any static initialiser could call one.
#define QX_SYSTEM_ASSET(Kind, Name) \
  constinit Kind Name { QxSystemAssetName::Name }

// The name serves as both the variable and the QxSystemAssetName constant, so a new entry needs a
// constant of the same name.
QX_SYSTEM_ASSET(BufferData, NORMALIZED_QUAD_VBO);
QX_SYSTEM_ASSET(BufferData, NORMALIZED_QUAD_YFLIP_VBO);
QX_SYSTEM_ASSET(BufferData, TEXT_ATLAS_IBO);

QX_SYSTEM_ASSET(Texture, CHECKERBOARD_TEXTURE);
QX_SYSTEM_ASSET(Texture, CROSSHAIR_TEXTURE);
QX_SYSTEM_ASSET(Texture, SMALL_CROSSHAIR_TEXTURE);

QX_SYSTEM_ASSET(ShaderObject, VSHADER_3D);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_BGR);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_RGB);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_3D_YUV);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_YUV);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_3D_YUV_SEPARATE);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_YUV_SEPARATE);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_SOLID);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_3D_TEXT);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_TEXT);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_3D_TEXT_PROCEDURAL_UV);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_TEXT_PROCEDURAL_UV);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_SDF_TEXT);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_SDF_TEXT);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_SDF_APPROX_TEXT);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_SDF_APPROX_TEXT);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_3D_EFFECT_BLUR_H);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_EFFECT_BLUR_H);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_3D_EFFECT_BLUR_V);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_EFFECT_BLUR_V);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_3D_EFFECT_FLIP_COPY);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_EFFECT_FLIP_COPY);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_3D_EFFECT_TINT);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_EFFECT_TINT);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_3D_EFFECT_TINT_FLIP_COPY);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_3D_EFFECT_TINT_FLIP_COPY);
QX_SYSTEM_ASSET(ShaderObject, VSHADER_VERTEX_COLOR);
QX_SYSTEM_ASSET(ShaderObject, FSHADER_VERTEX_COLOR);

QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_BGR);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_RGB);
QX_SYSTEM_ASSET(ShaderProgram, QX_PROGRAM_3D_EFFECT_COLOR_REPLACE);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_YUV);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_YUV_SEPARATE);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_SOLID);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_TEXT);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_TEXT_PROCEDURAL_UV);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_SDF_TEXT);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_SDF_APPROX_TEXT);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_EFFECT_BLUR_H);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_EFFECT_BLUR_V);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_EFFECT_FLIP_COPY);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_EFFECT_TINT);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_3D_EFFECT_TINT_FLIP_COPY);
QX_SYSTEM_ASSET(ShaderProgram, PROGRAM_VERTEX_COLOR);

#undef QX_SYSTEM_ASSET

// Whole blocks counted in integers: rounding the quad count to a float first, as a
// single-precision form of this rule would, loses quads above 2^24 and leaves the buffer a
// block short of the request. Up to 2^24 quads both forms agree.
uint64_t QuadIndexCapacity(uint8_t indexFormat, uint32_t quadCount) {
  // Rounds up: 1025 quads give 2 blocks, or 12,288 indices, and 0 quads give none. The sum is
  // taken in 64 bits so that counts near the 32-bit limit do not wrap.
  const uint64_t blocks = (uint64_t{quadCount} + kQuadsPerBlock - 1) / kQuadsPerBlock;
  const uint64_t wanted = blocks * kQuadsPerBlock * kIndicesPerQuad;
  if (indexFormat == CQXAssetBufferObjectData::kIndexFormat32Bit) return wanted;
  // For 20,000 quads this answers 98,304 instead of 122,880, so one draw with 16-bit indices must
  // stay within 16,384 quads.
  return std::min(wanted, kMaxShortIndices);
}

bool EnsureQuadIndexCapacity(const std::shared_ptr<CQXAssetBufferObjectData>& buffer, uint32_t quadCount) {
  if (!buffer) {
    QX_LOG(kSystemAssetsTag, CQXLogSeverity::Error, "No quad index buffer to grow");
    return false;
  }
  const uint8_t format = buffer->GetIndexFormat();
  const uint64_t width = format == CQXAssetBufferObjectData::kIndexFormat32Bit ? 4 : 2;
  // Counted in indices, not bytes, to compare with the wanted capacity.
  const uint64_t present = buffer->GetDataSize() / width;
  const uint64_t wanted = QuadIndexCapacity(format, quadCount);
  // Returning here spares a buffer that is already large enough the copy and the new SetData.
  if (present >= wanted) return true;
  // Checked before allocating. Only 32-bit indices can reach this limit, since 16-bit ones stop at
  // 196,608 bytes; the largest request that passes is 178,956,288 quads.
  if (wanted * width > std::numeric_limits<uint32_t>::max()) {
    QX_LOG(kSystemAssetsTag, CQXLogSeverity::Error, "Indices for %u quads do not fit one index buffer", quadCount);
    return false;
  }

  std::vector<uint8_t> grown(wanted * width);
  // Only whole quads are kept: a partial quad at the end is written anew, so no quad runs past
  // the new end. A static buffer that dropped its CPU copy after upload keeps its byte count but
  // not its bytes; its quads are written anew too rather than left as zeros.
  const std::vector<uint8_t>& bytes = buffer->GetData();
  // With 100 indices present, 16 quads (96 indices) are kept and writing resumes at quad 16. With
  // no bytes held the result is 0 and every quad is written.
  const uint64_t keptQuads = std::min<uint64_t>(present, bytes.size() / width) / kIndicesPerQuad;
  if (keptQuads > 0) std::memcpy(grown.data(), bytes.data(), keptQuads * kIndicesPerQuad * width);
  const uint64_t endQuad = wanted / kIndicesPerQuad;
  if (width == 4) {
    WriteQuads<uint32_t>(grown.data(), keptQuads, endQuad);
  } else {
    WriteQuads<uint16_t>(grown.data(), keptQuads, endQuad);
  }
  // The size is passed as index width and index count. Neither cast can cut anything off, because
  // the byte total was checked above.
  buffer->SetData(grown.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(wanted));
  return true;
}

std::shared_ptr<CQXAssetBufferObjectData> GetQuadIndexBuffer(uint32_t quadCount) {
  std::shared_ptr<CQXAssetBufferObjectData> buffer = TEXT_ATLAS_IBO.GetSystemAsset();
  if (!buffer) {
    QX_LOG(kSystemAssetsTag, CQXLogSeverity::Error, "The quad index buffer [%s] does not exist",
           TEXT_ATLAS_IBO.GetName().GetCString());
    return nullptr;
  }
  // The result is not passed on: after a failed growth the buffer comes back at its old size, so a
  // non-empty answer does not prove that quadCount quads fit.
  EnsureQuadIndexCapacity(buffer, quadCount);
  return buffer;
}

}  // namespace QxSystemAssets

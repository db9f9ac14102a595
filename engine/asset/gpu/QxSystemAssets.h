#pragma once
// The asset manager's system assets as drawing code reaches them: one accessor per name, which
// remembers the asset in a process-wide weak reference and looks it up by name again once that
// has expired, so a system asset that was destroyed and made anew (a new asset manager) is found
// again. Nothing here keeps a system asset alive; the asset manager owns them.
//
// Also the shared quad index buffer ("TEXT_ATLAS_IBO"): quad q occupies index positions 6q to
// 6q + 5 with the vertex numbers 4q, 4q + 3, 4q + 2, 4q + 2, 4q + 1, 4q, so every client that
// builds four vertices per quad in that corner order draws through this one buffer.
//
// Threads: the main thread only (scene update and geometry building); nothing is locked.

#include <cstdint>
#include <memory>

class CQXAssetBufferObjectData;
class CQXAssetShaderObject;
class CQXAssetShaderProgram;
class CQXAssetTexture;
class CQXString;

// The system asset of one name and asset class.
template <class AssetClass>
class CQXSystemAsset {
 public:
  // The name must outlive the accessor (the name constants of QxBuiltinShaders.h do); it is not
  // read until the first lookup.
  explicit constexpr CQXSystemAsset(const CQXString& name) : m_name(name) {}
  CQXSystemAsset(const CQXSystemAsset&) = delete;
  CQXSystemAsset& operator=(const CQXSystemAsset&) = delete;

  // The remembered asset while it lives; otherwise the asset manager's asset of the name when
  // it is an AssetClass. Empty without asset services, without a manager, for an unknown name or
  // an asset of another class; an empty answer is looked up again on the next call.
  std::shared_ptr<AssetClass> GetSystemAsset();
  const CQXString& GetName() const { return m_name; }

 private:
  const CQXString& m_name;
  std::weak_ptr<AssetClass> m_asset;
};

extern template class CQXSystemAsset<CQXAssetBufferObjectData>;
extern template class CQXSystemAsset<CQXAssetTexture>;
extern template class CQXSystemAsset<CQXAssetShaderObject>;
extern template class CQXSystemAsset<CQXAssetShaderProgram>;

namespace QxSystemAssets {

using BufferData = CQXSystemAsset<CQXAssetBufferObjectData>;
using Texture = CQXSystemAsset<CQXAssetTexture>;
using ShaderObject = CQXSystemAsset<CQXAssetShaderObject>;
using ShaderProgram = CQXSystemAsset<CQXAssetShaderProgram>;

extern BufferData NORMALIZED_QUAD_VBO;
extern BufferData NORMALIZED_QUAD_YFLIP_VBO;
extern BufferData TEXT_ATLAS_IBO;

extern Texture CHECKERBOARD_TEXTURE;
extern Texture CROSSHAIR_TEXTURE;
extern Texture SMALL_CROSSHAIR_TEXTURE;

extern ShaderObject VSHADER_3D;
extern ShaderObject FSHADER_3D_BGR;
extern ShaderObject FSHADER_3D_RGB;
extern ShaderObject VSHADER_3D_YUV;
extern ShaderObject FSHADER_3D_YUV;
extern ShaderObject VSHADER_3D_YUV_SEPARATE;
extern ShaderObject FSHADER_3D_YUV_SEPARATE;
extern ShaderObject FSHADER_3D_SOLID;
extern ShaderObject VSHADER_3D_TEXT;
extern ShaderObject FSHADER_3D_TEXT;
extern ShaderObject VSHADER_3D_TEXT_PROCEDURAL_UV;
extern ShaderObject FSHADER_3D_TEXT_PROCEDURAL_UV;
extern ShaderObject VSHADER_SDF_TEXT;
extern ShaderObject FSHADER_SDF_TEXT;
extern ShaderObject VSHADER_SDF_APPROX_TEXT;
extern ShaderObject FSHADER_SDF_APPROX_TEXT;
extern ShaderObject VSHADER_3D_EFFECT_BLUR_H;
extern ShaderObject FSHADER_3D_EFFECT_BLUR_H;
extern ShaderObject VSHADER_3D_EFFECT_BLUR_V;
extern ShaderObject FSHADER_3D_EFFECT_BLUR_V;
extern ShaderObject VSHADER_3D_EFFECT_FLIP_COPY;
extern ShaderObject FSHADER_3D_EFFECT_FLIP_COPY;
extern ShaderObject VSHADER_3D_EFFECT_TINT;
extern ShaderObject FSHADER_3D_EFFECT_TINT;
extern ShaderObject VSHADER_3D_EFFECT_TINT_FLIP_COPY;
extern ShaderObject FSHADER_3D_EFFECT_TINT_FLIP_COPY;
extern ShaderObject VSHADER_VERTEX_COLOR;
extern ShaderObject FSHADER_VERTEX_COLOR;

extern ShaderProgram PROGRAM_3D_BGR;
extern ShaderProgram PROGRAM_3D_RGB;
extern ShaderProgram QX_PROGRAM_3D_EFFECT_COLOR_REPLACE;
extern ShaderProgram PROGRAM_3D_YUV;
extern ShaderProgram PROGRAM_3D_YUV_SEPARATE;
extern ShaderProgram PROGRAM_3D_SOLID;
extern ShaderProgram PROGRAM_3D_TEXT;
extern ShaderProgram PROGRAM_3D_TEXT_PROCEDURAL_UV;
extern ShaderProgram PROGRAM_SDF_TEXT;
extern ShaderProgram PROGRAM_SDF_APPROX_TEXT;
extern ShaderProgram PROGRAM_3D_EFFECT_BLUR_H;
extern ShaderProgram PROGRAM_3D_EFFECT_BLUR_V;
extern ShaderProgram PROGRAM_3D_EFFECT_FLIP_COPY;
extern ShaderProgram PROGRAM_3D_EFFECT_TINT;
extern ShaderProgram PROGRAM_3D_EFFECT_TINT_FLIP_COPY;
extern ShaderProgram PROGRAM_VERTEX_COLOR;

// The number of indices that EnsureQuadIndexCapacity grows a buffer of the index format to for
// quadCount quads: whole blocks of 1,024 quads (6,144 indices), at most 98,304 indices (16,384
// quads, the vertex numbers 16 bits reach) for the 16-bit formats 0 and 2, unbounded for the
// 32-bit format 1.
uint64_t QuadIndexCapacity(uint8_t indexFormat, uint32_t quadCount);

// Grows the buffer's indices to QuadIndexCapacity, keeping the whole quads already there;
// nothing is written when the buffer already holds as many. The buffer only grows. False, after
// an error, without a buffer or when the indices would not fit the buffer's 32-bit byte count;
// true otherwise, also when a 16-bit buffer stops at its bound.
bool EnsureQuadIndexCapacity(const std::shared_ptr<CQXAssetBufferObjectData>& buffer, uint32_t quadCount);

// "TEXT_ATLAS_IBO" grown to quadCount quads; empty (after an error) when it does not exist.
std::shared_ptr<CQXAssetBufferObjectData> GetQuadIndexBuffer(uint32_t quadCount);

}  // namespace QxSystemAssets

#pragma once
// A material says how a draw draws: a shader program, textures in numbered slots with a texture
// matrix each, a colour, a blend mode, a cull mode and the uniform buffer its shader reads. The
// colour and the texture matrices go into the uniform buffer when they are set, not at each draw.
//
// Threads: the main (draw) thread only.

#include <cstdint>
#include <map>
#include <memory>

#include <glm/mat3x3.hpp>

#include "foundation/object/QxScriptable.h"
#include "foundation/value/QxColor.h"

class CQXAssetShaderProgram;
class CQXAssetTextureBase;
class CQXMesh;
class IQXUniformBufferObject;

class CQXMaterial : public CQXScriptableObject {
 public:
  using TextureMap = std::map<int32_t, std::shared_ptr<CQXAssetTextureBase>>;

  // Blend mode 1, no culling, white ("QxColor" (1, 1, 1, 1)), as many slots as the device has
  // texture units; the uniform buffer comes from the render system's material factory.
  CQXMaterial();
  ~CQXMaterial() override;

  // The material and quad mesh that draw a texture at its own size with the built-in RGB program;
  // without a texture, a 0 × 0 quad and an empty slot 0.
  static void CreateWithTexture(const std::shared_ptr<CQXAssetTextureBase>& texture,
                                std::shared_ptr<CQXMaterial>& material, std::shared_ptr<CQXMesh>& mesh);

  // Without a matrix the slot samples with the identity. Slots at or above the slot count are
  // refused with a warning.
  void SetTexture(int32_t slot, const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::mat3* matrix = nullptr);
  std::shared_ptr<CQXAssetTextureBase> GetTexture(int32_t slot) const;
  void ClearTextureSlot(int32_t slot);
  // The identity for a slot without a matrix.
  const glm::mat3& GetTextureMatrix(int32_t slot) const;
  const TextureMap& GetTextures() const { return m_textures; }
  int32_t GetSlotCount() const { return m_slotCount; }

  void SetBlendMode(int32_t mode) { m_blendMode = mode; }
  int32_t GetBlendMode() const { return m_blendMode; }
  // 0 none, 1 front faces, 2 back faces.
  void SetCullMode(int32_t mode) { m_cullMode = mode; }
  int32_t GetCullMode() const { return m_cullMode; }
  // Stored as given; "QxColor" gets it premultiplied by its alpha.
  void SetColor(const CQXColor& color);
  const CQXColor& GetColor() const { return m_color; }

  void SetShaderProgram(const std::shared_ptr<CQXAssetShaderProgram>& program) { m_program = program; }
  const std::shared_ptr<CQXAssetShaderProgram>& GetShaderProgram() const { return m_program; }
  const std::shared_ptr<IQXUniformBufferObject>& GetUniformBuffer() const { return m_uniformBuffer; }

  // True once the program and every texture have usable GPU objects; remembered once true. A
  // program whose first build waits for its first draw is built here (the GL context must be
  // current).
  bool IsReady();

 private:
  TextureMap m_textures;
  std::map<int32_t, glm::mat3> m_textureMatrices;
  std::shared_ptr<IQXUniformBufferObject> m_uniformBuffer;
  std::shared_ptr<CQXAssetShaderProgram> m_program;
  int32_t m_slotCount = 0;
  int32_t m_blendMode = 1;
  int32_t m_cullMode = 0;
  CQXColor m_color;
  bool m_ready = false;
};

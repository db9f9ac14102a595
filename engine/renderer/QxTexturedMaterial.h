#pragma once
// A texture with a quad mesh of one frame's size and a material that samples it: a sprite sheet
// whose frames, counted row by row, are picked through the texture matrix.
//
// Threads: the main (draw) thread only.

#include <cstdint>
#include <memory>

class CQXAssetTextureBase;
class CQXMaterial;
class CQXMesh;

class CQXTexturedMaterial {
 public:
  CQXTexturedMaterial(const std::shared_ptr<CQXAssetTextureBase>& texture, float frameWidth, float frameHeight);
  ~CQXTexturedMaterial();

  // Frames are counted row by row from the top-left one.
  void SetFrame(int32_t index);
  // The whole frames the texture holds; 0 when a frame has no size or is larger than the texture.
  int32_t GetFrameCount() const;
  const std::shared_ptr<CQXMaterial>& GetMaterial() const { return m_material; }
  const std::shared_ptr<CQXMesh>& GetMesh() const { return m_mesh; }

 private:
  // False when no whole frame fits across or down.
  bool CountFrames(int32_t& columns, int32_t& rows) const;

  std::shared_ptr<CQXAssetTextureBase> m_texture;
  float m_frameWidth = 0.0f;
  float m_frameHeight = 0.0f;
  uint32_t m_textureWidth = 0;
  uint32_t m_textureHeight = 0;
  std::shared_ptr<CQXMesh> m_mesh;
  std::shared_ptr<CQXMaterial> m_material;
};

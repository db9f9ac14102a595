#pragma once
// Text rasterised whole into one CPU bitmap by the text engine's renderer, shown as a texture on a
// single quad drawn with the built-in RGB program: one texel per device pixel, with a 2-pixel
// margin round the glyphs. Every build rasterises again; the texture and material are made on the
// first build and kept.
//
// The texture is registered with the asset manager while the node lives.
//
// Threads: the main thread only, like every scene node.

#include <cstdint>
#include <memory>

#include "scene/nodes/QxTextSceneNode.h"

class CQXAssetTexture;

class CQXBitmapTextSceneNode : public CQXTextSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXBitmapTextSceneNode, QX_RTTI_INSTANTIABLE, CQXTextSceneNode)

 public:
  explicit CQXBitmapTextSceneNode(const CQXString& name = CQXString());
  // Takes the texture out of the asset manager.
  ~CQXBitmapTextSceneNode() override;

  // Stores the size and moves the mesh's bounding box; the picture is neither rescaled nor
  // rasterised again. Nothing when every component is within FLT_EPSILON.
  void SetSize(const glm::vec3& size, bool requestLayout = true) override;

  // Texture filter codes (1 nearest, else linear), applied to the texture at once when there is
  // one.
  void SetFilterMode(int32_t minification, int32_t magnification);
  // Null until the first build.
  const std::shared_ptr<CQXAssetTexture>& GetTexture() const { return m_texture; }

 protected:
  void BuildGeometry() override;

 private:
  std::shared_ptr<CQXAssetTexture> m_texture;
  int32_t m_minFilter = 1;
  int32_t m_magFilter = 1;
};

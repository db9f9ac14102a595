#pragma once
// Text drawn as one textured quad per glyph, cut from a glyph atlas of the text engine, in one
// mesh and one draw: CQXAtlasTextSceneNode reads the plain atlas (glyphs rasterised at the device
// font size), CQXSDFAtlasTextSceneNode the signed-distance-field atlas (glyphs stored once at the
// atlas's glyph size and scaled to every size). The quads are normalised to the text bounds, so
// moving the text changes only the mesh matrix. Underlined runs draw through a child
// CQXUnderlineSceneNode that shares the mesh matrix.
//
// The vertex buffer is registered with the asset manager while the node lives.
//
// Threads: the main thread only; the kinds share scratch vertex arrays on that assumption.

#include <memory>

#include "scene/nodes/QxTextSceneNode.h"

class CQXAssetBufferObjectData;
class CQXUnderlineSceneNode;

class CQXAtlasTextSceneNode : public CQXTextSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAtlasTextSceneNode, QX_RTTI_INSTANTIABLE, CQXTextSceneNode)

 public:
  // One corner of a glyph quad: position and the glyph's first corner, both normalised to the
  // text bounds, the atlas coordinate, the premultiplied run colour and the atlas page.
  struct Vertex {
    float x, y, glyphX, glyphY;
    float u, v;
    float red, green, blue, alpha;
    float page;
  };

  explicit CQXAtlasTextSceneNode(const CQXString& name = CQXString());
  // Takes the vertex buffer out of the asset manager.
  ~CQXAtlasTextSceneNode() override;

  // Marks the text dirty when the size changed, then sets it.
  void SetSize(const glm::vec3& size, bool requestLayout = true) override;

  const std::shared_ptr<CQXAssetBufferObjectData>& GetVertexBuffer() const { return m_vertexBuffer; }
  // Null until a run was underlined.
  CQXUnderlineSceneNode* GetUnderline() const { return m_underline; }

 protected:
  void BuildGeometry() override;

 private:
  std::shared_ptr<CQXAssetBufferObjectData> m_vertexBuffer;
  CQXUnderlineSceneNode* m_underline = nullptr;
};

class CQXSDFAtlasTextSceneNode : public CQXTextSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXSDFAtlasTextSceneNode, QX_RTTI_INSTANTIABLE, CQXTextSceneNode)

 public:
  // One corner of a glyph quad: position normalised to the text bounds with the depth and the
  // atlas page, the atlas coordinate, the premultiplied run colour and the edge smoothing (zero
  // unless the device lacks derivatives in fragment shaders).
  struct Vertex {
    float x, y, z, page;
    float u, v;
    float red, green, blue, alpha;
    float smoothingX, smoothingY;
  };

  explicit CQXSDFAtlasTextSceneNode(const CQXString& name = CQXString());
  // Takes the vertex buffer out of the asset manager.
  ~CQXSDFAtlasTextSceneNode() override;

  // Marks the text dirty when the size changed, then sets it.
  void SetSize(const glm::vec3& size, bool requestLayout = true) override;

  const std::shared_ptr<CQXAssetBufferObjectData>& GetVertexBuffer() const { return m_vertexBuffer; }
  CQXUnderlineSceneNode* GetUnderline() const { return m_underline; }

 protected:
  void BuildGeometry() override;
  // The atlas's glyph size over the smallest run size, so that every size is laid out as the
  // glyphs are stored.
  float GetLayoutScaleFactor(const CQXTextLayoutParams& request) const override;
  // Lays out anew only when smoothing is per vertex or the surface's aspect changed: otherwise
  // the distance field scales with the surface by itself.
  void OnWorldSurfaceScaleChangedInternal() override;

 private:
  std::shared_ptr<CQXAssetBufferObjectData> m_vertexBuffer;
  CQXUnderlineSceneNode* m_underline = nullptr;
  float m_surfaceAspect = 0.0f;
  bool m_vertexSmoothing = false;
  bool m_smoothingDecided = false;
};

// How atlas texts are drawn, for developer tools: "^555Use Procedural UV Shader? ^999" + "Yes" or
// "No" + "^555, Texture Filtering: ^999" + "Nearest" or "Linear" (pixel-font colour codes).
CQXString QxGetAtlasTextRenderingMode();

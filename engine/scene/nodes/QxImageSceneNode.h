#pragma once
// A scene node that shows one picture: the texture in slot 0 of material 0, drawn on the node's
// quad mesh. The size mode decides how the picture fits the node's box, the repeat mode whether
// it repeats across the box, the alignment where it sits when it does not fill the box exactly.
//
// The picture's natural size is the size Init found (the quad the builder made, normally the
// texture's pixel size). Every change of size or mode rewrites the quad's matrix and the texture
// matrix of slot 0; the vertex data never changes.
//
// The builder gives the node material 0 with a texture in slot 0 and a quad mesh before any size
// or mode is set: a node with a mesh but without that texture is a caller error.
//
// Threads: the main thread only, like every scene node.

#include <cstdint>
#include <glm/vec2.hpp>

#include "scene/node/QxSceneNode.h"

class CQXImageSceneNode : public CQXSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXImageSceneNode, QX_RTTI_INSTANTIABLE, CQXSceneNode)

 public:
  enum SizeMode : int32_t {
    Stretch = 0,       // the box, whatever the picture's aspect
    Fill = 1,          // covers the box, keeping the aspect; the overhang is drawn
    Fit = 2,           // inside the box, keeping the aspect
    OriginalSize = 3,  // the natural size
  };
  enum RepeatMode : int32_t {
    None = 0,
    Tile = 1,
    Mirror = 2,
    Clamp = 3,
  };

  explicit CQXImageSceneNode(const CQXString& name = CQXString());
  ~CQXImageSceneNode() override;

  // The base's Init, then the "size-mode", "repeat-mode" and "mipmapping" properties (any case);
  // an unknown word is logged and leaves the default. Nothing is rebuilt here.
  bool Init() override;
  // Stores the size and rebuilds the quad; nothing when every component is within FLT_EPSILON.
  void SetSize(const glm::vec3& size, bool requestLayout = true) override;
  // Without repeating, Fill, Fit and OriginalSize measure the picture's own shape.
  void Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) override;

  // Each rebuilds the quad and asks for a measure when the value changed.
  void SetSizeMode(SizeMode mode);
  SizeMode GetSizeMode() const { return m_sizeMode; }
  void SetRepeatMode(RepeatMode mode);
  RepeatMode GetRepeatMode() const { return m_repeatMode; }
  // Scales the picture inside the box; meant for the repeat modes, warned about without one.
  void SetImageScale(float x, float y);
  const glm::vec2& GetImageScale() const { return m_imageScale; }
  // (0, 0) puts the picture at the top left of the box, (1, 1) at the bottom right.
  void SetAlignment(float x, float y);
  const glm::vec2& GetAlignment() const { return m_alignment; }
  // Turns the texture's mipmapping on at once; nothing is rebuilt.
  void SetMipmapping(bool mipmapping);
  bool IsMipmapping() const { return m_mipmapping; }

 private:
  // The quad's matrix from the size, the modes, the scale and the alignment; the texture's
  // sampling and matrix from the repeat mode.
  void RebuildGeometry();

  SizeMode m_sizeMode = Stretch;
  RepeatMode m_repeatMode = None;
  glm::vec2 m_imageScale{1.0f, 1.0f};
  glm::vec2 m_alignment{0.5f, 0.5f};
  bool m_mipmapping = false;
};

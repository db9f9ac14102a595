/*
 * Fits one picture into a node's box by rewriting matrices, not vertices. The setters for size,
 * modes, scale and alignment compare, store, ask for a measure and run RebuildGeometry, which
 * works everything out afresh from the stored values. Without repeating, the mesh matrix alone
 * carries the fitted size and offset; with it, the quad covers the box and the fit moves into the
 * texture matrix. Measure applies the same aspect rules to the measured size, so the two must be
 * changed together.
 */
#include "scene/nodes/QxImageSceneNode.h"

#include <cfloat>
#include <cmath>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <memory>

#include "asset/gpu/QxAssetTextureBase.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"

QX_RTTI_REGISTER(CQXImageSceneNode);

namespace {

constexpr const char* kImageSceneNodeTag = "CQXImageSceneNode";

// Texture wrap codes: clamp to edge, mirrored repeat, repeat.
constexpr int32_t kWrapClamp = 0;
constexpr int32_t kWrapMirror = 1;
constexpr int32_t kWrapRepeat = 2;

std::shared_ptr<CQXAssetTextureBase> PictureTexture(const CQXSceneNode& node) {
  const std::shared_ptr<CQXMaterial> material = node.GetMaterial(0);
  return material != nullptr ? material->GetTexture(0) : nullptr;
}

// None and Clamp both end up clamped to the edge, but they do not look alike: RebuildGeometry
// shrinks the quad to the picture for None, while Clamp keeps the quad as large as the box and the
// edge texels fill the rest.
int32_t WrapCode(CQXImageSceneNode::RepeatMode mode) {
  switch (mode) {
    case CQXImageSceneNode::Tile:
      return kWrapRepeat;
    case CQXImageSceneNode::Mirror:
      return kWrapMirror;
    default:
      return kWrapClamp;
  }
}

}  // namespace

CQXImageSceneNode::CQXImageSceneNode(const CQXString& name) : CQXSceneNode(name) { SetKindFlags(KindImage); }

CQXImageSceneNode::~CQXImageSceneNode() = default;

bool CQXImageSceneNode::Init() {
  const bool initialised = CQXSceneNode::Init();
  if (!initialised) return false;
  CQXString value;
  if (GetProperty("size-mode", &value)) {
    const CQXString word = value.ToLower();
    if (word == "fill") {
      m_sizeMode = Fill;
    } else if (word == "fit") {
      m_sizeMode = Fit;
    } else if (word == "original-size") {
      m_sizeMode = OriginalSize;
    } else if (word == "stretch") {
      m_sizeMode = Stretch;
    } else {
      QX_LOG(kImageSceneNodeTag, CQXLogSeverity::Error,
             "Unrecognized value for 'size-mode' [%s], defaulting to 'stretch'", value.GetCString());
      m_sizeMode = Stretch;
    }
  }
  if (GetProperty("repeat-mode", &value)) {
    const CQXString word = value.ToLower();
    if (word == "none") {
      m_repeatMode = None;
    } else if (word == "tile") {
      m_repeatMode = Tile;
    } else if (word == "mirror") {
      m_repeatMode = Mirror;
    } else if (word == "clamp") {
      m_repeatMode = Clamp;
    } else {
      QX_LOG(kImageSceneNodeTag, CQXLogSeverity::Error,
             "Unrecognized value for 'repeat-mode' [%s], defaulting to 'none'", value.GetCString());
      m_repeatMode = None;
    }
  }
  // Only the word "true" switches mipmapping on; any other value leaves the flag as it was,
  // without a log entry.
  if (GetProperty("mipmapping", &value) && value.ToLower() == "true") {
    m_mipmapping = true;
    // The material may not be there yet. The stored flag is enough then, because RebuildGeometry
    // brings the texture in line with it.
    if (const std::shared_ptr<CQXAssetTextureBase> texture = PictureTexture(*this)) texture->SetMipmapping(true);
  }
  return initialised;
}

void CQXImageSceneNode::SetSizeMode(SizeMode mode) {
  if (mode == m_sizeMode) return;
  m_sizeMode = mode;
  InvalidateLayout(LayoutMeasure);
  RebuildGeometry();
}

void CQXImageSceneNode::SetRepeatMode(RepeatMode mode) {
  if (mode == m_repeatMode) return;
  m_repeatMode = mode;
  InvalidateLayout(LayoutMeasure);
  RebuildGeometry();
}

void CQXImageSceneNode::SetImageScale(float x, float y) {
  if (!QxDiffers(x, m_imageScale.x) && !QxDiffers(y, m_imageScale.y)) return;
  if (m_repeatMode == None && (QxDiffers(x, 1.0f) || QxDiffers(y, 1.0f)))
    QX_LOG(
        kImageSceneNodeTag, CQXLogSeverity::Warning,
        "Setting an image scale other than 1.0 when the scaling mode is not RepeatMode::None will result in " "undefined behaviour.");
  m_imageScale = glm::vec2(x, y);
  InvalidateLayout(LayoutMeasure);
  RebuildGeometry();
}

void CQXImageSceneNode::SetAlignment(float x, float y) {
  if (!QxDiffers(x, m_alignment.x) && !QxDiffers(y, m_alignment.y)) return;
  m_alignment = glm::vec2(x, y);
  InvalidateLayout(LayoutMeasure);
  RebuildGeometry();
}

void CQXImageSceneNode::SetMipmapping(bool mipmapping) {
  if (mipmapping == m_mipmapping) return;
  m_mipmapping = mipmapping;
  if (const std::shared_ptr<CQXAssetTextureBase> texture = PictureTexture(*this)) texture->SetMipmapping(mipmapping);
}

void CQXImageSceneNode::SetSize(const glm::vec3& size, bool requestLayout) {
  const glm::vec3& current = GetSize();
  if (!QxDiffers(size, current)) return;
  // Stored before the rebuild, which reads the size back through GetSize.
  StoreSize(size);
  RebuildGeometry();
  if (requestLayout) InvalidateLayout(LayoutMeasure);
  OnSizeChangedInternal();
}

void CQXImageSceneNode::Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) {
  if (GetLayoutPassLevel() == LayoutNone) return;
  if (GetLayoutConfig() == nullptr) CreateDefaultLayoutConfig();
  // The base measures through the config (or takes the size) and measures the children.
  CQXSceneNode::Measure(x, y, z);
  // A repeating picture covers whatever box it gets, so the base's result stands.
  if (m_repeatMode != None) return;
  const glm::vec3& natural = GetInitialSize();
  glm::vec3 measured = GetMeasuredSize();
  const float aspect = natural.x / natural.y;
  const float boxAspect = measured.x / measured.y;
  if (m_sizeMode == Fit || m_sizeMode == Fill) {
    // With a natural size of 200x100 and a measured box of 300x300 the aspects are 2 and 1. Fit
    // keeps the width and gives 300x150; Fill keeps the height and gives 600x300.
    const bool widthBound = m_sizeMode == Fit ? aspect > boxAspect : aspect < boxAspect;
    if (widthBound) {
      measured.y = measured.x / aspect;
    } else {
      measured.x = measured.y * aspect;
    }
  } else if (m_sizeMode == OriginalSize) {
    measured = natural;
  }
  SetMeasuredSize(measured);
}

void CQXImageSceneNode::RebuildGeometry() {
  const std::shared_ptr<CQXMesh>& mesh = GetMesh();
  // Setters may run before there is a mesh: the values are kept and the next rebuild uses them.
  if (mesh == nullptr) return;
  const glm::vec3& size = GetSize();
  const glm::vec3& natural = GetInitialSize();
  const glm::vec2& scale = m_imageScale;
  glm::vec3 quad(0.0f);
  glm::vec2 offset(0.0f);
  switch (m_sizeMode) {
    case Stretch:
      quad = glm::vec3(scale.x * size.x, scale.y * size.y, size.z);
      break;
    case OriginalSize:
      quad = glm::vec3(scale.x * natural.x, scale.y * natural.y, natural.z);
      // The alignment shares out the space left over. A 100 wide quad in a 300 wide box at 0.5
      // starts at 100; a quad wider than the box gets a negative offset and hangs over on both
      // sides.
      offset = glm::vec2((size.x - quad.x) * m_alignment.x, (size.y - quad.y) * m_alignment.y);
      break;
    case Fill:
    case Fit: {
      const float aspect = natural.x / natural.y;
      const float boxAspect = size.x / size.y;
      // The same choice as in Measure with the operands swapped. A 200x100 picture in a 300x300
      // box gives a 300x150 quad 75 down for Fit, and a 600x300 quad starting at -150 for Fill,
      // with scale 1 and centred alignment.
      const bool widthBound = m_sizeMode == Fit ? boxAspect < aspect : boxAspect > aspect;
      if (widthBound) {
        quad = glm::vec3(scale.x * size.x, (size.x / aspect) * scale.y, size.z);
        offset.y = (size.y - quad.y) * m_alignment.y;
      } else {
        quad = glm::vec3(size.y * aspect * scale.x, scale.y * size.y, size.z);
        offset.x = (size.x - quad.x) * m_alignment.x;
      }
      break;
    }
  }

  const std::shared_ptr<CQXMaterial> material = GetMaterial(0);
  const std::shared_ptr<CQXAssetTextureBase> texture = material != nullptr ? material->GetTexture(0) : nullptr;
  // A missing texture is only logged; the mesh matrix below is still written with the fitted quad.
  if (texture == nullptr) {
    QX_LOG(kImageSceneNodeTag, CQXLogSeverity::Error, "Image node [%s] has no texture in slot 0 of material 0",
           GetName().GetCString());
  } else {
    // Setting the flag again would upload the whole texture again on every resize.
    if (texture->GetMipmapping() != m_mipmapping) texture->SetMipmapping(m_mipmapping);
    texture->SetWrapMode(WrapCode(m_repeatMode), WrapCode(m_repeatMode));
    if (m_repeatMode == None) {
      material->SetTexture(0, texture);
    } else {
      // The quad covers the box and the texture matrix repeats the picture across it, from where
      // the size mode put it.
      const float kx = (natural.x / quad.x) / static_cast<float>(texture->GetWidth());
      const float ky = (natural.y / quad.y) / static_cast<float>(texture->GetHeight());
      glm::mat3 matrix(1.0f);
      matrix[0][0] = kx * size.x;
      matrix[1][1] = ky * size.y;
      matrix[2][0] = -offset.x * kx;
      matrix[2][1] = -offset.y * ky;
      material->SetTexture(0, texture, &matrix);
      // The fitted quad and offset may be replaced by the box only now, after the texture matrix
      // has been worked out from them.
      quad = size;
      offset = glm::vec2(0.0f);
    }
  }

  // Starts from the mesh's present matrix, so the entries not written here, such as the z
  // translation, survive.
  glm::mat4 matrix = mesh->GetMatrix();
  matrix[0][0] = quad.x;
  matrix[1][1] = quad.y;
  matrix[2][2] = quad.z;
  matrix[3][0] = offset.x;
  matrix[3][1] = offset.y;
  mesh->SetMatrix(matrix);
  SetDirtyFlag(DirtyGeometry);
}

/*
 * Draws a whole text into one bitmap and shows it on a single textured rectangle. A build measures
 * the ink of the drawn lines in device pixels, makes the texture and material if they are missing,
 * places a rectangle that covers the ink plus a margin, and then has the text engine render into a
 * bitmap of the same size. Rectangle and bitmap are both derived from the one measured extent, so
 * a change to the margin or the rounding must reach both.
 */
#include "scene/nodes/QxBitmapTextSceneNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <glm/mat4x4.hpp>
#include <memory>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "bitmap/QxBitmap.h"
#include "foundation/math/QxMath.h"
#include "profiler/QxProfiler.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "text/QxTextEngine.h"
#include "text/QxTextLayout.h"
#include "text/QxTextLayoutParams.h"

QX_RTTI_REGISTER(CQXBitmapTextSceneNode);

namespace {

// Transparent pixels round the glyphs, so that filtering never reaches past the picture's edge.
constexpr float kMargin = 2.0f;

CQXAssetManager* AssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

// The drawn lines measured in device pixels: their size, the rectangle of their ink (with the
// underlines) and how far the first line's top lies above the node's origin.
struct Extent {
  float width = 0.0f;
  float height = 0.0f;
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float origin = 0.0f;
};

// Width is the widest line and height the sum of line heights, while the ink rectangle comes from
// the glyph boxes and may reach outside them.
Extent MeasureExtent(const CQXTextLayout& layout, uint32_t lineCount, bool explicitBox) {
  Extent e;
  bool any = false;
  auto include = [&e, &any](float left, float top, float right, float bottom) {
    // The first glyph sets the rectangle outright; merging it with the initial zeros would stretch
    // the ink to the origin.
    if (!any) {
      e.left = left;
      e.top = top;
      e.right = right;
      e.bottom = bottom;
      any = true;
      return;
    }
    e.left = std::min(e.left, left);
    e.top = std::min(e.top, top);
    e.right = std::max(e.right, right);
    e.bottom = std::max(e.bottom, bottom);
  };
  for (uint32_t l = 0; l < lineCount; ++l) {
    const CQXTextLayoutLine* line = layout.GetLine(l);
    e.width = std::max(e.width, line->GetWidth());
    e.height += line->GetLineHeight();
    for (uint32_t r = 0; r < line->GetRunCount(); ++r) {
      const CQXTextLayoutLineRun* run = line->GetRun(r);
      for (uint32_t g = 0; g < run->GetGlyphCount(); ++g) {
        const CQXTextLayoutGlyph& glyph = run->GetGlyph(g);
        include(glyph.x, glyph.y, glyph.x + static_cast<float>(glyph.width),
                glyph.y + static_cast<float>(glyph.height));
      }
      if (run->IsUnderlined() && any) {
        // This is the underline's lower edge, and it can extend the rectangle only vertically.
        // Before any glyph there is no rectangle to extend.
        const float bar = run->GetUnderlinePosition() + run->GetUnderlineThickness();
        e.top = std::min(e.top, bar);
        e.bottom = std::max(e.bottom, bar);
      }
    }
  }
  e.origin = (explicitBox ? 0.0f : layout.GetFirstLineTopOffset()) + layout.GetFirstLineAscent();
  // Halves away from zero.
  for (float* value : {&e.width, &e.height, &e.left, &e.top, &e.right, &e.bottom}) *value = std::round(*value);
  return e;
}

}  // namespace

CQXBitmapTextSceneNode::CQXBitmapTextSceneNode(const CQXString& name) : CQXTextSceneNode(name) {}

CQXBitmapTextSceneNode::~CQXBitmapTextSceneNode() {
  // The member is set only after the manager accepted the texture, so there is an entry to take
  // back.
  if (m_texture != nullptr) {
    if (CQXAssetManager* manager = AssetManager()) manager->RemoveAsset(m_texture);
  }
}

void CQXBitmapTextSceneNode::SetFilterMode(int32_t minification, int32_t magnification) {
  // Remembered as well as applied, because the texture may not exist yet; BuildGeometry uses the
  // stored modes when it makes one.
  m_minFilter = minification;
  m_magFilter = magnification;
  if (m_texture != nullptr) m_texture->SetFilterMode(minification, magnification);
}

void CQXBitmapTextSceneNode::SetSize(const glm::vec3& size, bool requestLayout) {
  const glm::vec3& current = GetSize();
  // Unlike the atlas kinds, a new size does not mark the text dirty here: the mesh gets a new
  // bounding box and the rendered bitmap stays.
  if (!QxDiffers(size, current)) return;
  if (const std::shared_ptr<CQXMesh>& mesh = GetMesh()) {
    const glm::mat4& matrix = mesh->GetMatrix();
    const glm::vec3 origin(matrix[3][0], matrix[3][1], matrix[3][2]);
    mesh->SetBoundingBox(CQXAABB(origin, origin + size));
    SetDirtyFlag(DirtyGeometry);
  }
  StoreSize(size);
  if (requestLayout) InvalidateLayout(LayoutMeasure);
  OnSizeChangedInternal();
}

void CQXBitmapTextSceneNode::BuildGeometry() {
  QX_PROFILER_BLOCK("Text Rendering (Bitmap)");
  const LayoutResult result = GetLayout();
  const glm::vec3& s = result.surfaceScale;
  float bx = 0.0f;
  float by = 0.0f;
  float bw = 0.0f;
  float bh = 0.0f;
  ComputeTextBounds(result, bx, by, bw, bh);
  Extent e;
  if (result.layout != nullptr)
    e = MeasureExtent(*result.layout, GetDrawnLineCount(*result.layout), HasExplicitTextBox());

  const glm::ivec4& box = GetEffectiveBox();
  const auto boxX = static_cast<float>(box.x);
  const auto boxWidth = static_cast<float>(box.z);
  // A text narrower than half a pixel rounds to no width, and the quad would divide by it.
  const bool empty = std::fabs(bw) <= FLT_EPSILON || e.width == 0.0f || e.height == 0.0f;
  bool material = GetMaterial(0) != nullptr;
  if (empty) {
    SetInkBox(CQXAABB(glm::vec3(0.0f), glm::vec3(0.0f)));
    SetMesh(nullptr);
    SetSize(glm::vec3(0.0f), true);
  } else if (!material) {
    auto texture = std::make_shared<CQXAssetTexture>();
    texture->SetName(CQXString("BitmapText[") + GetUniqueName() + "]");
    CQXAssetManager* manager = AssetManager();
    // If the texture cannot be registered, no material is made and no rectangle is placed; a later
    // build tries again.
    if (manager != nullptr && manager->AddAsset(texture)) {
      m_texture = texture;
      auto made = std::make_shared<CQXMaterial>();
      made->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
      m_texture->SetFilterMode(m_minFilter, m_magFilter);
      SetMaterial(made, 0);
      material = true;
    }
  }

  CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  CQXMeshFactory* factory = system != nullptr ? system->GetMeshFactory() : nullptr;
  if (!empty && material && factory != nullptr) {
    const uint8_t alignment = GetHorizontalAlignment();
    const bool explicitBox = HasExplicitTextBox();
    float shift = 0.0f;
    float tx = 0.0f;
    if (alignment == AlignRight) {
      // The layout's glyph positions include the alignment offset, so shift takes it out of the
      // vertices and tx puts it back in the matrix. For a box 200 wide at scale 2 and a text of
      // 100 pixels, shift is 400 - 100 = 300 and tx is 200 - 50 = 150.
      shift = boxWidth * s.x - e.width;
      tx = explicitBox ? boxWidth - e.width / s.x : boxX + boxWidth - e.width / s.x;
    } else if (alignment == AlignCenter) {
      shift = (boxWidth * s.x - e.width) / 2.0f;
      tx = explicitBox ? (boxWidth - e.width / s.x) / 2.0f : boxX + (boxWidth - e.width / s.x) / 2.0f;
    }
    // Corners as fractions of the text size. With ink from 300 to 400, shift 300 and width 100,
    // a.x is -0.02 and b.x is 1.02; the matrix of the right-aligned example maps them to 149 and
    // 201.
    const glm::vec2 a((e.left - kMargin - shift) / e.width, (e.top - kMargin) / e.height);
    const glm::vec2 b(a.x + (e.right - e.left + 2.0f * kMargin) / e.width,
                      a.y + (e.bottom - e.top + 2.0f * kMargin) / e.height);
    std::shared_ptr<CQXMesh> mesh = factory->CreateRectangleMesh(a, b, 0.0f, 0.0f, true);
    if (mesh != nullptr) {
      glm::mat4 matrix = mesh->GetMatrix();
      matrix[0][0] = e.width / s.x;
      matrix[1][1] = e.height / s.y;
      matrix[2][2] = 1.0f;
      matrix[3][0] = tx;
      // Raises the rectangle by the first line's offset, converted from device pixels to node
      // units.
      matrix[3][1] = -e.origin / s.y;
      mesh->SetMatrix(matrix);
      SetMesh(mesh);
      SetSize(glm::vec3(bw, bh, 1.0f), true);
      const glm::vec3 origin(matrix[3][0], matrix[3][1], matrix[3][2]);
      const glm::vec3& size = GetSize();
      const float width = GetLayoutWidth() != 0.0f ? GetLayoutWidth() : size.x;
      // Must follow SetSize, which writes a bounding box from the plain size, or returns early and
      // writes none when the size is unchanged.
      mesh->SetBoundingBox(CQXAABB(origin, origin + glm::vec3(width, size.y, size.z)));
      // The quad holds the rendered bitmap, overhangs and margins included.
      const glm::vec3 inkA(a.x * matrix[0][0] + matrix[3][0], a.y * matrix[1][1] + matrix[3][1], 0.0f);
      const glm::vec3 inkB(b.x * matrix[0][0] + matrix[3][0], b.y * matrix[1][1] + matrix[3][1], 0.0f);
      SetInkBox(CQXAABB(glm::min(inkA, inkB), glm::max(inkA, inkB)));
      GetMaterial(0)->SetTexture(0, m_texture);
    }
  }

  auto bitmap = std::make_unique<CQXBitmap>();
  // Ink 100 pixels wide gives a bitmap of 104. The rectangle above spans 52 units at scale 2, also
  // 104 pixels, so a bitmap pixel matches a device pixel.
  const int width = result.layout != nullptr ? static_cast<int>(std::roundf(e.right - e.left + 2.0f * kMargin)) : 1;
  const int height = result.layout != nullptr ? static_cast<int>(std::roundf(e.bottom - e.top + 2.0f * kMargin)) : 1;
  // Lines without ink still give the texture a pixel.
  if (bitmap->Create(std::max(width, 1), std::max(height, 1))) {
    bitmap->Fill(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
    CQXTextEngine* engine = QxGetFrameworkTextEngine();
    if (result.layout != nullptr && engine != nullptr) {
      // The ink's left top corner belongs at the margin inside the bitmap, just as the rectangle
      // begins one margin before the ink.
      const float reference[2] = {e.left, e.top};
      engine->RenderText(result.layout.get(), bitmap.get(), *result.request, kMargin, kMargin, reference);
    }
    // The texture takes over the bitmap; without a texture it is discarded at the end of the
    // build.
    if (m_texture != nullptr) m_texture->SetBitmap(std::move(bitmap));
  }
  SetDirtyFlag(DirtyGeometry);
}

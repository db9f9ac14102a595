/*
 * Measures how many layers cover the screen on average. Compute resets the working state, walks
 * the tree through VisitNode, then divides the summed coverage by the screen's measure and
 * subtracts one. VisitNode leaves a node's projected corners in Priv::polygon, which is either
 * sampled per cell by RasterizeQuad or clipped and measured as an exact area. The total is thus in
 * cells with a heat map and in square pixels without one. VisitNode needs the clip record that
 * Compute pushes, so it cannot run first. The published figure is separate file-level state that
 * Compute does not touch.
 */
#include "overlay/samplers/QxOverdrawCalculator.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxRenderState.h"
#include "renderer/QxMesh.h"
#include "scene/node/QxSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "view/decorated/QxDecoratedView.h"

namespace {

constexpr const char* kOverdrawCalculatorTag = "CQXOverdrawCalculator";
// Nodes this faint are not drawn at all.
constexpr float kInvisibleOpacity = 0.03f;

float g_currentOverdraw = 0.0f;
bool g_currentOverdrawValid = false;

// The sign tells to which side of a the vector b turns; the area sums and the inside tests both
// rest on it.
float Cross(const glm::vec2& a, const glm::vec2& b) { return a.x * b.y - a.y * b.x; }

// Twice the signed area.
float DoubleSignedArea(const std::vector<glm::vec2>& polygon) {
  float sum = 0.0f;
  // The modulo closes the outline from the last point to the first. A 2 by 3 rectangle sums to 12
  // or -12 depending on its winding, and Area makes 6 of either; an empty polygon gives 0.
  for (size_t i = 0, n = polygon.size(); i < n; ++i) sum += Cross(polygon[i], polygon[(i + 1) % n]);
  return sum;
}

float Area(const std::vector<glm::vec2>& polygon) { return 0.5f * std::fabs(DoubleSignedArea(polygon)); }

// Sutherland-Hodgman against each edge of the convex clip polygon, whichever way it winds. The
// subject is a projected rectangle, so convex too, and the result is the exact intersection.
std::vector<glm::vec2> ClipPolygon(std::vector<glm::vec2> subject, const std::array<glm::vec2, 4>& clip) {
  float clipArea = 0.0f;
  for (size_t i = 0; i < clip.size(); ++i) clipArea += Cross(clip[i], clip[(i + 1) % clip.size()]);
  // Flips the sign for a clip polygon that winds the other way, so that inside is non-negative
  // below in both cases.
  const float side = clipArea < 0.0f ? -1.0f : 1.0f;
  std::vector<glm::vec2> output;
  for (size_t e = 0; e < clip.size() && !subject.empty(); ++e) {
    const glm::vec2 a = clip[e];
    const glm::vec2 edge = clip[(e + 1) % clip.size()] - a;
    // Scaled by the edge's length rather than a true distance, which is enough because only its
    // sign and the ratio of two such values are used.
    auto distance = [&](const glm::vec2& p) { return side * Cross(edge, p - a); };
    output.clear();
    for (size_t i = 0, n = subject.size(); i < n; ++i) {
      const glm::vec2& current = subject[i];
      const glm::vec2& next = subject[(i + 1) % n];
      const float dc = distance(current);
      const float dn = distance(next);
      if (dc >= 0.0f) output.push_back(current);
      // The two ends lie on different sides, so dc - dn cannot be 0. With dc = 3 and dn = -1 the
      // crossing is 3/4 of the way to next. A current point exactly on the edge may be added
      // twice, which adds no area.
      if ((dc >= 0.0f) != (dn >= 0.0f)) output.push_back(current + (next - current) * (dc / (dc - dn)));
    }
    // The result of one edge is the subject of the next; once it is empty the loop ends, and the
    // area is 0.
    subject.swap(output);
  }
  return subject;
}

// Box and polygon must describe the same rectangle: the box serves the quick inside test and the
// raster bounds, the polygon the exact clipping.
CQXOverdrawCalculator::ClipRecord ScreenClip(float width, float height) {
  CQXOverdrawCalculator::ClipRecord record;
  record.box = CQXAABB(glm::vec3(0.0f, 0.0f, 0.0f), glm::vec3(width, height, 1.0f));
  record.polygon = {glm::vec2(0.0f, 0.0f), glm::vec2(width, 0.0f), glm::vec2(width, height), glm::vec2(0.0f, height)};
  return record;
}

// The weight of what a decorated view draws around its children: its background (twice when the
// background also fills the stencil mask its children are clipped with) and its border's ring as a
// share of the view's area.
float DecorationWeight(const CQXDecoratedView& view, float opacity) {
  float weight = 0.0f;
  // A mask counts 2 even under a fully transparent background; without one the background counts
  // only if its alpha survives the node's opacity.
  if (view.ClipsWithMask()) {
    weight += 2.0f;
  } else if (view.GetBackgroundColor().GetAlpha() * opacity > 0.0f) {
    weight += 1.0f;
  }
  const float t = view.GetBorderThickness();
  const float w = view.GetSize().x;
  const float h = view.GetSize().y;
  if (t > 0.0f && view.GetBorderColor().GetAlpha() * opacity > 0.0f && w > 0.0f && h > 0.0f) {
    const float half = 0.5f * t;
    weight += ((w + half) * (h + half) - (w - half) * (h - half)) / (w * h);
  }
  return weight;
}

}  // namespace

struct CQXOverdrawCalculator::Priv {
  CQXSceneNode* root = nullptr;
  std::deque<ClipRecord> clipStack;
  std::vector<glm::vec2> polygon;
  CQXBitmap* heatMap = nullptr;
  uint32_t cellSize = 0;
  float sampleOffset = 0.0f;
  float total = 0.0f;
  // Siblings are projected through the same cameras: the record made for the last parent serves
  // them all.
  CQXSceneNodeUtility::RenderInfo renderInfo;
  bool renderInfoValid = false;

  uint16_t* Row(int y) {
    // The stride is in bytes and is applied before the cast, as rows may be padded. Widening y
    // first keeps the product out of int overflow.
    return reinterpret_cast<uint16_t*>(heatMap->GetData() + static_cast<ptrdiff_t>(y) * heatMap->GetStride());
  }
  template <class Function>
  void ForEachCell(Function function) {
    const int width = heatMap->GetWidth();
    const int height = heatMap->GetHeight();
    for (int y = 0; y < height; ++y) {
      uint16_t* row = Row(y);
      for (int x = 0; x < width; ++x) row[x] = function(row[x]);
    }
  }
};

CQXOverdrawCalculator::CQXOverdrawCalculator(CQXSceneNode* root, CQXBitmap* heatMap, uint32_t cellSize)
    : m_priv(std::make_unique<Priv>()) {
  m_priv->root = root;
  m_priv->heatMap = heatMap;
  m_priv->cellSize = cellSize;
  // The centre of a cell in pixel indices: a cell of 8 covers pixels 0 to 7 and is sampled at 3.5.
  m_priv->sampleOffset = (static_cast<float>(cellSize) - 1.0f) * 0.5f;
}

// Defined here because destroying the unique_ptr needs the complete Priv, which the header only
// declares.
CQXOverdrawCalculator::~CQXOverdrawCalculator() = default;

float CQXOverdrawCalculator::Compute() {
  Priv& p = *m_priv;
  const CQXViewport surface = CQXSceneNodeUtility::GetSurfaceViewport();
  const float width = static_cast<float>(surface.width);
  const float height = static_cast<float>(surface.height);
  p.clipStack.clear();
  p.clipStack.push_back(ScreenClip(width, height));
  p.total = 0.0f;
  p.renderInfoValid = false;

  // Dropping the pointer is what switches the rest of the run to exact areas, since later steps
  // test only heatMap.
  if (p.heatMap != nullptr) {
    if (p.heatMap->GetBytesPerPixel() != 2 || p.heatMap->GetData() == nullptr) {
      QX_LOG(kOverdrawCalculatorTag, CQXLogSeverity::Error,
             "The heat map must be a 16-bit bitmap; computing without it.");
      p.heatMap = nullptr;
    } else if (p.cellSize == 0) {
      QX_LOG(kOverdrawCalculatorTag, CQXLogSeverity::Error,
             "A heat map needs a cell size above 0; computing without it.");
      p.heatMap = nullptr;
    }
  }
  // RasterizeQuad adds to what the cells hold, so they have to start at 0.
  if (p.heatMap != nullptr) p.ForEachCell([](uint16_t) { return uint16_t{0}; });

  VisitNode(p.root);

  if (p.heatMap != nullptr) {
    // Only after the walk, because until now the bitmap holds counts; colouring overwrites them in
    // place.
    p.ForEachCell([](uint16_t count) { return HeatMapColor(count); });
    const float cells = static_cast<float>(p.heatMap->GetWidth()) * static_cast<float>(p.heatMap->GetHeight());
    // Two layers of weight 1 over every cell give 2 - 1 = 1; a screen on which nothing is drawn
    // gives -1.
    return p.total / cells - 1.0f;
  }
  return p.total / (width * height) - 1.0f;
}

void CQXOverdrawCalculator::VisitNode(CQXSceneNode* node) {
  if (node == nullptr) return;
  if (!node->IsVisible()) return;
  const float opacity = node->GetCompositeOpacity();
  // Leaving here, as for an invisible node, drops the whole subtree, not just this node.
  if (opacity <= kInvisibleOpacity) return;

  // The children go first because the polygon is shared scratch space: visited after it is filled,
  // they would overwrite this node's corners.
  for (size_t i = 0, count = node->GetChildCount(); i < count; ++i) VisitNode(node->GetChild(static_cast<int32_t>(i)));

  Priv& p = *m_priv;
  const std::shared_ptr<CQXMesh>& mesh = node->GetMesh();
  float weight = 0.0f;
  if (mesh != nullptr && node->GetMaterial(0) != nullptr) weight += 1.0f;
  if (const CQXDecoratedView* view = QxRuntimeCast<CQXDecoratedView>(node)) weight += DecorationWeight(*view, opacity);
  // Nodes that draw nothing themselves are spared the projection; their children have already been
  // counted.
  if (weight <= 0.0f) return;

  // The translation column of the mesh's matrix shifts the quad within the node.
  const glm::vec3 origin = mesh != nullptr ? glm::vec3(mesh->GetMatrix()[3]) : glm::vec3(0.0f);
  const glm::vec3& size = node->GetSize();
  // Listed around the outline, as the area sum and the edge tests need neighbouring corners next
  // to each other.
  const glm::vec3 corners[4] = {
      origin,
      origin + glm::vec3(size.x, 0.0f, 0.0f),
      origin + size,
      origin + glm::vec3(0.0f, size.y, 0.0f),
  };
  // Drawing children replace the record with one for this node, so it is fetched again here; the
  // reuse pays off among siblings. The flag covers the first fetch of a run, before the record
  // means anything.
  if (!p.renderInfoValid || p.renderInfo.ancestor != node->GetParent()) {
    p.renderInfo = CQXSceneNodeUtility::GetRenderInfo(node);
    p.renderInfoValid = true;
  }
  p.polygon.clear();
  for (const glm::vec3& corner : corners) {
    const glm::vec3 screen =
        CQXSceneNodeUtility::LocalToScreenSpace(node, corner, p.renderInfo.renderTarget, p.renderInfo.matrix, false);
    p.polygon.emplace_back(screen.x, screen.y);
  }

  const ClipRecord& clip = p.clipStack.back();
  if (p.heatMap != nullptr) {
    RasterizeQuad(clip, weight);
    return;
  }
  const glm::vec3& min = clip.box.GetMin();
  const glm::vec3& max = clip.box.GetMax();
  // The box is convex, so four corners inside it put the whole quad inside and clipping can be
  // skipped.
  const bool inside = std::all_of(p.polygon.begin(), p.polygon.end(), [&](const glm::vec2& point) {
    return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y;
  });
  // A 100 by 50 quad of weight 2 with half of it off the screen adds 2 * 2500 = 5000.
  p.total += weight * (inside ? Area(p.polygon) : Area(ClipPolygon(p.polygon, clip.polygon)));
}

void CQXOverdrawCalculator::RasterizeQuad(const ClipRecord& clip, float weight) {
  Priv& p = *m_priv;
  if (p.heatMap == nullptr || p.cellSize == 0 || p.polygon.size() != 4) return;
  const float rounded = std::round(weight);
  // Cells count whole layers, so a weight below 0.5 rounds to 0 and adds nothing, neither to the
  // cells nor to the total. The negated test also rejects NaN.
  if (!(rounded >= 1.0f)) return;
  const uint32_t count = rounded >= 255.0f ? 255u : static_cast<uint32_t>(rounded);
  // A quad without area (a node of size 0) covers no sample, although every edge test of a point
  // is then 0 and would pass.
  if (DoubleSignedArea(p.polygon) == 0.0f) return;

  glm::vec2 low = p.polygon[0];
  glm::vec2 high = p.polygon[0];
  for (const glm::vec2& point : p.polygon) {
    low = glm::min(low, point);
    high = glm::max(high, point);
  }
  const float cell = static_cast<float>(p.cellSize);
  // The extra pixel on each side only widens the range of cells tried; the edge tests below decide
  // what is covered.
  const float left = std::max(low.x - 1.0f, clip.box.GetMin().x);
  const float top = std::max(low.y - 1.0f, clip.box.GetMin().y);
  const float right = std::min(high.x + 1.0f, clip.box.GetMax().x);
  const float bottom = std::min(high.y + 1.0f, clip.box.GetMax().y);
  if (!(left <= right) || !(top <= bottom)) return;
  const int columns = p.heatMap->GetWidth();
  const int rows = p.heatMap->GetHeight();
  // Clamped before the conversion, so that far-away or huge projections stay in range.
  auto toCell = [cell](float pixel, int limit) {
    // The bounds reach one cell past either end, so a quad wholly off the map yields an empty
    // range instead of being pulled onto its border. With cells of 8, pixel 20 falls in cell 2.
    return static_cast<int>(std::clamp(std::floor(pixel / cell), -1.0f, static_cast<float>(limit)));
  };
  const int i0 = std::max(0, toCell(left, columns));
  const int i1 = std::min(columns - 1, toCell(right, columns));
  const int j0 = std::max(0, toCell(top, rows));
  const int j1 = std::min(rows - 1, toCell(bottom, rows));

  const std::vector<glm::vec2>& q = p.polygon;
  for (int j = j0; j <= j1; ++j) {
    uint16_t* row = p.Row(j);
    const float y = p.sampleOffset + cell * static_cast<float>(j);
    for (int i = i0; i <= i1; ++i) {
      const glm::vec2 sample(p.sampleOffset + cell * static_cast<float>(i), y);
      // Projection can turn the quad either way round, so a sample is inside when the four edge
      // values share a sign. Zero fits both, so samples on an edge count as covered.
      bool allNonNegative = true;
      bool allNonPositive = true;
      for (int e = 0; e < 4; ++e) {
        const float edge = Cross(q[(e + 1) % 4] - q[e], sample - q[e]);
        allNonNegative = allNonNegative && edge >= 0.0f;
        allNonPositive = allNonPositive && edge <= 0.0f;
      }
      if (!allNonNegative && !allNonPositive) continue;
      // Stops at 65535 instead of wrapping round to a low count.
      row[i] = static_cast<uint16_t>(std::min<uint32_t>(0xFFFFu, row[i] + count));
      // The total takes the unrounded weight: 1.4 adds 1 to the cell but 1.4 here.
      p.total += weight;
    }
  }
}

uint16_t CQXOverdrawCalculator::HeatMapColor(uint32_t count) {
  static constexpr uint16_t kColors[] = {0xEEEF, 0xFFFF, 0x00FF, 0x0F0F, 0xF88F, 0xF00F, 0xF04F, 0xF08F, 0xF0FF};
  constexpr uint32_t kLast = sizeof kColors / sizeof kColors[0] - 1;
  // Counts past the end of the table share its last colour.
  return kColors[std::min(count, kLast)];
}

void CQXOverdrawCalculator::SetCurrentOverdraw(float overdraw) {
  g_currentOverdraw = overdraw;
  g_currentOverdrawValid = true;
}

// Only the flag is cleared; GetCurrentOverdraw still returns the old figure, so readers must ask
// IsCurrentOverdrawValid first.
void CQXOverdrawCalculator::InvalidateCurrentOverdraw() { g_currentOverdrawValid = false; }

bool CQXOverdrawCalculator::IsCurrentOverdrawValid() { return g_currentOverdrawValid; }

float CQXOverdrawCalculator::GetCurrentOverdraw() { return g_currentOverdraw; }

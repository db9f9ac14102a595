/*
 * Turns a bitmap with a one-pixel frame into a grid mesh whose marked parts stretch while the
 * others keep their size on screen. CQXNPatchRegions reads the frame: the top row and left column
 * split the image into fixed and stretchable runs, the bottom row and right column mark the
 * content area. CQXNPatchMesh::Create takes these regions with the same bitmap, and Build lays the
 * grid out in screen pixels and scales it back through the mesh matrix. Compute does not check the
 * frame itself; IsValidBitmap does that, and Compute must come before Create, which refuses
 * regions without segments.
 */
#include "renderer/QxNPatch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <glm/mat4x4.hpp>

#include "asset/gpu/QxAssetBufferObjectData.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxAABB.h"
#include "renderer/QxMesh.h"

namespace {

constexpr const char* kNPatchTag = "CQXNPatchMesh";
constexpr uint32_t kClear = 0;
constexpr uint32_t kBlack = 0xFF000000u;
// Every vertex of the grid must be reachable with a 16-bit index.
constexpr size_t kMaxVertices = size_t{std::numeric_limits<uint16_t>::max()} + 1;

// Uploaded as it stands: the attributes set in Build read the position at byte 0 and the texture
// coordinates at byte 12 of each 20.
struct Vertex {
  float x, y, z, u, v;
};
static_assert(sizeof(Vertex) == 20, "vertices are five packed floats");

// One frame line seen as a sequence of pixels, so that the same scan serves rows and columns.
// Index 0 and length - 1 are the corners.
class FrameLine {
 public:
  FrameLine(const CQXBitmap& bitmap, bool horizontal, int32_t fixed)
      : m_bitmap(bitmap), m_horizontal(horizontal), m_fixed(fixed) {}

  int32_t Length() const { return m_horizontal ? m_bitmap.GetWidth() : m_bitmap.GetHeight(); }
  uint32_t operator[](int32_t i) const {
    return m_horizontal ? m_bitmap.GetPixelValue(i, m_fixed) : m_bitmap.GetPixelValue(m_fixed, i);
  }

 private:
  // A reference, so the bitmap must outlive the line.
  const CQXBitmap& m_bitmap;
  bool m_horizontal;
  // The row of a horizontal line, the column of a vertical one.
  int32_t m_fixed;
};

// The corners are left to the caller. A line shorter than three pixels has no interior and passes.
bool InteriorIsClearOrBlack(const FrameLine& line) {
  for (int32_t i = 1; i < line.Length() - 1; ++i) {
    const uint32_t pixel = line[i];
    if (pixel != kClear && pixel != kBlack) return false;
  }
  return true;
}

// The count starts at 1 because the first run has no change of pixel before it. The content limits
// start crossed over, so that the first black pixel sets both, and an untouched minimum tells that
// there was none.
struct ScanResult {
  uint32_t segmentCount = 1;
  uint32_t stretchPixels = 0;
  int32_t contentMin = std::numeric_limits<int32_t>::max();
  int32_t contentMax = std::numeric_limits<int32_t>::min();
};

// stretch is the top row (left column), content the bottom row (right column).
ScanResult Scan(const FrameLine& stretch, const FrameLine& content) {
  ScanResult result;
  const int32_t length = stretch.Length();
  for (int32_t i = 1; i < length - 1; ++i) {
    const uint32_t pixel = stretch[i];
    // Pixel 1 has just the corner before it, which is no run. The interior clear, clear, black,
    // black, clear gives three segments and two stretch pixels.
    if (i > 1 && pixel != stretch[i - 1]) ++result.segmentCount;
    if (pixel == kBlack) ++result.stretchPixels;
    if (content[i] == kBlack) {
      result.contentMin = std::min(result.contentMin, i);
      result.contentMax = std::max(result.contentMax, i);
    }
  }
  // Without marks the content is the whole line, frame included: 0 to 9 for ten pixels. Both
  // limits are inclusive, so marks on pixels 3 to 6 give 3 and 6.
  if (result.contentMin == std::numeric_limits<int32_t>::max() || length < 3) {
    result.contentMin = 0;
    result.contentMax = length - 1;
  }
  return result;
}

void SetSegment(std::vector<CQXNPatchSegment>& segments, uint32_t stretchPixels, size_t index, uint32_t value,
                int32_t first, int32_t last) {
  CQXNPatchSegment& segment = segments[index];
  segment.length = static_cast<float>(last - first + 1);
  // The run's part of all stretchable pixels: black runs of 2 and 6 pixels get 0.25 and 0.75, so
  // the shares add up to 1. A line without black pixels gets 0 instead of a division by zero.
  segment.share = value != kClear && stretchPixels != 0 ? segment.length / static_cast<float>(stretchPixels) : 0.0f;
  // Counted from the first interior pixel. It builds on the entry before, so segments must be
  // filled in ascending order.
  segment.end = segment.length + (index != 0 ? segments[index - 1].end : 0.0f);
}

// The runs of equal pixels along the interior of the line, one entry each.
void BuildRuns(const FrameLine& line, uint32_t stretchPixels, std::vector<CQXNPatchSegment>& segments) {
  // The last interior pixel. For the interior clear, clear, black, black, clear it is 5, and the
  // runs 1–2, 3–4 and 5–5 get the lengths 2, 2, 1 and the ends 2, 4, 5.
  const int32_t last = line.Length() - 2;
  size_t index = 0;
  for (int32_t first = 1; first <= last && index < segments.size(); ++index) {
    const uint32_t value = line[first];
    int32_t end = first;
    while (end < last && line[end + 1] == value) ++end;
    SetSegment(segments, stretchPixels, index, value, first, end);
    first = end + 1;
  }
}

// Positions of the grid lines along one axis in screen pixels: fixed runs at their length,
// stretchable runs sharing extra.
std::vector<float> GridPositions(const std::vector<CQXNPatchSegment>& segments, float extra) {
  // One more line than there are runs, the first at 0. Lengths 2, 2, 1 with shares 0, 1, 0 and 10
  // extra pixels give 0, 2, 14, 15.
  std::vector<float> positions(segments.size() + 1, 0.0f);
  for (size_t j = 1; j < positions.size(); ++j) {
    const CQXNPatchSegment& segment = segments[j - 1];
    positions[j] = positions[j - 1] + segment.length + segment.share * extra;
  }
  return positions;
}

// Texture coordinates of the grid lines: the outer ones half a texel inside the frame, the inner
// ones on the pixel edges between runs.
std::vector<float> GridTexCoords(const std::vector<CQXNPatchSegment>& segments, float size) {
  const size_t last = segments.size();
  std::vector<float> coords(last + 1);
  for (size_t j = 0; j <= last; ++j) {
    if (j == 0) {
      // The centre of the first interior texel, so that linear filtering does not blend the frame
      // into the image's edge.
      coords[j] = 1.5f / size;
    } else if (j == last) {
      coords[j] = 1.0f - 1.5f / size;
    } else {
      // The 1 skips the frame pixel, which end does not count. In a bitmap 7 wide, runs ending at
      // 2 and 4 put the inner lines at 3/7 and 5/7.
      coords[j] = (1.0f + segments[j - 1].end) / size;
    }
  }
  return coords;
}

std::shared_ptr<CQXAssetBufferObjectData> MakeBuffer(uint8_t bufferType, const void* data, uint32_t elementSize,
                                                     uint32_t elementCount) {
  auto buffer = std::make_shared<CQXAssetBufferObjectData>();
  buffer->SetBufferType(bufferType);
  // The renderer takes the index width from this format, so it must agree with the uint16_t
  // indices that Build makes.
  if (bufferType == IQXBufferData::kIndexData) buffer->SetIndexFormat(CQXAssetBufferObjectData::kIndexFormat16Bit);
  buffer->SetData(data, elementSize, elementCount);
  // These buffers are not registered with the asset manager, so their GPU object is made here.
  buffer->EnsureGPUObject();
  return buffer;
}

// The stretch of one axis: extra screen pixels for the stretchable runs, or, for an axis drawn
// smaller than the bitmap, none and a uniform factor.
struct AxisStretch {
  float scale;
  float extra;
  float factor;
};

// An axis of 100 pixels at scale 1.5 gets 50 extra pixels and factor 1. At scale 0.5 the extra
// would be -50, so it becomes 0 and the factor 0.5: fixed runs then shrink with the rest.
AxisStretch StretchAxis(float size, float scale) {
  // Written as a negation so that NaN is caught too. Build divides by the scale, which must not be
  // zero.
  if (!(scale >= FLT_EPSILON)) scale = FLT_EPSILON;
  const float extra = size * (scale - 1.0f);
  if (extra < 0.0f) return {scale, 0.0f, scale};
  return {scale, extra, 1.0f};
}

}  // namespace

bool CQXNPatchRegions::IsValidBitmap(const std::shared_ptr<CQXBitmap>& bitmap) {
  if (!bitmap) return false;
  const int32_t width = bitmap->GetWidth();
  const int32_t height = bitmap->GetHeight();
  // Without pixels there are no corners to be clear, and the mesh would divide by the size.
  if (width < 1 || height < 1) return false;
  const CQXBitmap& b = *bitmap;
  // The comparison is exact: a corner must be 0 in all channels, and a dark grey or
  // half-transparent frame pixel makes the bitmap invalid.
  if (b.GetPixelValue(0, 0) != kClear || b.GetPixelValue(width - 1, 0) != kClear ||
      b.GetPixelValue(0, height - 1) != kClear || b.GetPixelValue(width - 1, height - 1) != kClear) {
    return false;
  }
  return InteriorIsClearOrBlack(FrameLine(b, true, 0)) && InteriorIsClearOrBlack(FrameLine(b, true, height - 1)) &&
         InteriorIsClearOrBlack(FrameLine(b, false, 0)) && InteriorIsClearOrBlack(FrameLine(b, false, width - 1));
}

// Without a bitmap the regions keep their earlier values.
void CQXNPatchRegions::Compute(const std::shared_ptr<CQXBitmap>& bitmap) {
  if (!bitmap) return;
  const CQXBitmap& b = *bitmap;
  const int32_t width = b.GetWidth();
  const int32_t height = b.GetHeight();
  const FrameLine top(b, true, 0);
  const FrameLine left(b, false, 0);

  // The left column yields the rows of the grid and the right column the content's y range; the
  // top and bottom rows do the same for x.
  const ScanResult vertical = Scan(left, FrameLine(b, false, width - 1));
  verticalSegmentCount = vertical.segmentCount;
  verticalStretchPixels = vertical.stretchPixels;
  contentMinY = vertical.contentMin;
  contentMaxY = vertical.contentMax;

  const ScanResult horizontal = Scan(top, FrameLine(b, true, height - 1));
  horizontalSegmentCount = horizontal.segmentCount;
  horizontalStretchPixels = horizontal.stretchPixels;
  contentMinX = horizontal.contentMin;
  contentMaxX = horizontal.contentMax;

  // Sized from the scan, one entry per run, because BuildRuns fills existing entries and adds
  // none. Entries of an earlier bitmap are dropped.
  horizontalSegments.assign(horizontalSegmentCount, CQXNPatchSegment{});
  verticalSegments.assign(verticalSegmentCount, CQXNPatchSegment{});
  // Without interior rows, both axes keep their default segments. A bitmap too narrow for interior
  // columns needs no such test, as BuildRuns then finds no run in the top row.
  if (height <= 2) return;
  BuildRuns(top, horizontalStretchPixels, horizontalSegments);
  BuildRuns(left, verticalStretchPixels, verticalSegments);
}

glm::vec3 CQXNPatchMesh::GetBitmapScale(const std::shared_ptr<CQXBitmap>& bitmap, const glm::vec3& size) {
  if (!bitmap) return glm::vec3(1.0f);
  // The bitmap must have a width and a height; Create has checked that before it calls.
  return {size.x / static_cast<float>(bitmap->GetWidth()), size.y / static_cast<float>(bitmap->GetHeight()), 1.0f};
}

std::shared_ptr<CQXMesh> CQXNPatchMesh::Create(const CQXNPatchRegions& regions,
                                               const std::shared_ptr<CQXBitmap>& bitmap, const glm::vec2& worldScale,
                                               const glm::vec3& size) {
  if (!bitmap || bitmap->GetWidth() < 1 || bitmap->GetHeight() < 1) {
    QX_LOG(kNPatchTag, CQXLogSeverity::Error, "An n-patch mesh needs the bitmap its regions come from.");
    return nullptr;
  }
  // How far the bitmap is stretched to reach size. Multiplied by the world scale it gives screen
  // pixels per bitmap pixel, which Build needs to keep fixed runs at their length. Build gets
  // magnitudes, as a mirrored axis has a negative scale; the sign of size stays in the matrix
  // below.
  const glm::vec3 bitmapScale = GetBitmapScale(bitmap, size);
  std::shared_ptr<CQXMesh> mesh =
      Build(regions.horizontalSegments, regions.verticalSegments, static_cast<float>(bitmap->GetWidth()),
            static_cast<float>(bitmap->GetHeight()), std::fabs(worldScale.x * bitmapScale.x),
            std::fabs(worldScale.y * bitmapScale.y));
  if (!mesh) return nullptr;
  // Build's matrix leads back to bitmap pixels, and this takes them on to size. A bitmap 100 wide
  // at size 200 and world scale 1.5 is built at scale 3, so the entry is 1/3 × 2 = 2/3. A fixed
  // run of 10 then measures 10 × 2/3 × 1.5 = 10 screen pixels.
  glm::mat4 matrix = mesh->GetMatrix();
  matrix[0][0] *= bitmapScale.x;
  matrix[1][1] *= bitmapScale.y;
  mesh->SetMatrix(matrix);
  return mesh;
}

std::shared_ptr<CQXMesh> CQXNPatchMesh::Build(const std::vector<CQXNPatchSegment>& horizontal,
                                              const std::vector<CQXNPatchSegment>& vertical, float bitmapWidth,
                                              float bitmapHeight, float scaleX, float scaleY) {
  if (horizontal.empty() || vertical.empty()) {
    QX_LOG(kNPatchTag, CQXLogSeverity::Error, "An n-patch mesh needs at least one segment on each axis.");
    return nullptr;
  }
  const size_t columns = horizontal.size() + 1;
  const size_t rows = vertical.size() + 1;
  // Dividing avoids a product that could overflow. 256 × 256 vertices still pass, with 65535 as
  // the last index.
  if (columns > kMaxVertices / rows) {
    QX_LOG(kNPatchTag, CQXLogSeverity::Error,
           "An n-patch grid of %zu x %zu segments has more vertices than 16-bit indices reach.", horizontal.size(),
           vertical.size());
    return nullptr;
  }
  const AxisStretch x = StretchAxis(bitmapWidth, scaleX);
  const AxisStretch y = StretchAxis(bitmapHeight, scaleY);

  const std::vector<float> xs = GridPositions(horizontal, x.extra);
  const std::vector<float> ys = GridPositions(vertical, y.extra);
  const std::vector<float> us = GridTexCoords(horizontal, bitmapWidth);
  const std::vector<float> vs = GridTexCoords(vertical, bitmapHeight);
  std::vector<Vertex> vertices;
  vertices.reserve(columns * rows);
  // Row by row, so the vertex of row i and column j has the index i × columns + j, which the
  // triangles below count on.
  for (size_t i = 0; i < rows; ++i) {
    for (size_t j = 0; j < columns; ++j) vertices.push_back({xs[j], ys[i], 0.1f, us[j], vs[i]});
  }

  std::vector<uint16_t> indices;
  indices.reserve(horizontal.size() * vertical.size() * 6);
  for (size_t i = 0; i + 1 < rows; ++i) {
    for (size_t k = 0; k + 1 < columns; ++k) {
      // Each cell becomes two triangles of the same winding; b lies one row after c. With four
      // columns, the cell at row 1, column 1 gives 5, 9, 6 and 6, 9, 10.
      const auto c = static_cast<uint16_t>(i * columns + k);
      const auto b = static_cast<uint16_t>(c + columns);
      indices.insert(indices.end(), {c, b, static_cast<uint16_t>(c + 1), static_cast<uint16_t>(c + 1), b,
                                     static_cast<uint16_t>(b + 1)});
    }
  }

  auto mesh = std::make_shared<CQXMesh>();
  mesh->AddVertexBuffer(
      MakeBuffer(IQXBufferData::kVertexData, vertices.data(), sizeof(Vertex), static_cast<uint32_t>(vertices.size())),
      0);
  mesh->SetIndexBuffer(
      MakeBuffer(IQXBufferData::kIndexData, indices.data(), sizeof(uint16_t), static_cast<uint32_t>(indices.size())),
      false);
  mesh->SetVertexAttributes({{0, 0, 3, sizeof(Vertex), 0}, {0, 1, 2, sizeof(Vertex), 3 * sizeof(float)}});

  glm::mat4 matrix(0.0f);
  // Takes back the scale that the grid already contains, since the node's own scale is applied
  // after this matrix. For an enlarged axis that is 1 / scale; for a shrunk one factor equals
  // scale and the entry is 1.
  matrix[0][0] = x.factor / x.scale;
  matrix[1][1] = y.factor / y.scale;
  matrix[2][2] = 1.0f;
  matrix[3][3] = 1.0f;
  mesh->SetMatrix(matrix);
  mesh->SetBoundingBox(
      CQXAABB(glm::vec3(0.0f), glm::vec3(x.factor * xs.back() / x.scale, y.factor * ys.back() / y.scale, 0.1f)));
  mesh->SetPrimitiveType(CQXMesh::Triangles);
  // Counts indices, not vertices: 3 × 3 segments have 16 vertices and draw 54.
  mesh->SetDrawCount(static_cast<int32_t>(indices.size()));
  return mesh;
}

// N-patch bitmaps: the frame checks, the regions read from the frame and the grid meshes built
// from them. Bitmaps are drawn in the tests as rows of characters: '.' clear, '#' opaque black,
// 'w' opaque white, 'g' half-transparent black, 'r' opaque red (picture pixels).

#include "renderer/QxNPatch.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../asset/QxAssetTestSupport.h"
#include "QxLogCapture.h"
#include "asset/core/QxAssetManager.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "bitmap/QxBitmap.h"
#include "renderer/QxMesh.h"

namespace {

// The first row sets the width, so each later row must be at least as long, or it would be read
// past its end. An empty list makes a 0 x 0 bitmap. Create is checked with EXPECT because a fatal
// ASSERT cannot be used in a function that returns a value.
std::shared_ptr<CQXBitmap> Draw(const std::vector<std::string>& rows) {
  auto bitmap = std::make_shared<CQXBitmap>();
  const int height = static_cast<int>(rows.size());
  const int width = height > 0 ? static_cast<int>(rows[0].size()) : 0;
  EXPECT_TRUE(bitmap->Create(width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t value = 0;
      switch (rows[static_cast<size_t>(y)][static_cast<size_t>(x)]) {
        case '#':
          value = 0xFF000000u;
          break;
        case 'w':
          value = 0xFFFFFFFFu;
          break;
        case 'g':
          value = 0x80000000u;
          break;
        case 'r':
          // Alpha sits in the top byte and red in the lowest, so opaque red is 0xFF0000FF and
          // half-transparent black is 0x80000000.
          value = 0xFF0000FFu;
          break;
        default:
          value = 0;
          break;
      }
      bitmap->SetPixelValue(x, y, value);
    }
  }
  return bitmap;
}

// Starts from a fresh record, so nothing of an earlier bitmap can reach the result. The test about
// a record used twice calls the member function itself.
CQXNPatchRegions Compute(const std::shared_ptr<CQXBitmap>& bitmap) {
  CQXNPatchRegions regions;
  regions.Compute(bitmap);
  return regions;
}

// Five packed floats, 20 bytes, with the position at byte 0 and the texture coordinates at byte
// 12. The layout has to match the stride and offsets in the mesh's vertex attributes, because
// Vertices copies the raw buffer bytes straight into it.
struct Vertex {
  float x, y, z, u, v;
};

// The count comes from the byte size, so 160 bytes give 8 vertices.
std::vector<Vertex> Vertices(const CQXMesh& mesh) {
  const std::vector<uint8_t>& bytes = mesh.GetVertexBuffer(0)->GetData();
  std::vector<Vertex> vertices(bytes.size() / sizeof(Vertex));
  std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(Vertex));
  return vertices;
}

// Reads the buffer as 16-bit values, the format the mesh is expected to report. With wider indices
// each one would come out as two entries.
std::vector<uint16_t> Indices(const CQXMesh& mesh) {
  const std::vector<uint8_t>& bytes = mesh.GetIndexBuffer()->GetData();
  std::vector<uint16_t> indices(bytes.size() / sizeof(uint16_t));
  std::memcpy(indices.data(), bytes.data(), indices.size() * sizeof(uint16_t));
  return indices;
}

// The picture of the worked example: interior top row clear, black, black, clear; no black on the
// left column.
const std::vector<std::string> kExample = {
    "..##..", ".rrrr.", ".rrrr.", ".rrrr.", "......",
};

// A clear frame around one picture pixel: nothing stretches.
const std::vector<std::string> kPlain = {
    "...",
    ".r.",
    "...",
};

// Each refused case changes a single frame pixel of the plain frame, so a failure names the rule
// that broke. The lone pixel is all four corners at once, and a 2 x 2 bitmap is nothing but
// corners.
TEST(NPatchRegions, FrameMustBeClearOrBlackWithClearCorners) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    bool valid;
  };
  const Case cases[] = {
      {"plain frame", kPlain, true},
      {"stretch and content lines, any picture", {".#.#.", "#rwg#", ".rrr.", "#rrr#", "..#.."}, true},
      {"a single clear pixel", {"."}, true},
      {"edges too short to have an interior", {"..", ".."}, true},
      {"black top-left corner", {"#..", ".r.", "..."}, false},
      {"black top-right corner", {"..#", ".r.", "..."}, false},
      {"black bottom-left corner", {"...", ".r.", "#.."}, false},
      {"black bottom-right corner", {"...", ".r.", "..#"}, false},
      {"white on the top row", {".w.", ".r.", "..."}, false},
      {"white on the left column", {"...", "wr.", "..."}, false},
      {"white on the bottom row", {"...", ".r.", ".w."}, false},
      {"white on the right column", {"...", ".rw", "..."}, false},
      {"half-transparent black on the frame", {".g.", ".r.", "..."}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CQXNPatchRegions::IsValidBitmap(Draw(c.rows)), c.valid) << c.what;
  }
  EXPECT_FALSE(CQXNPatchRegions::IsValidBitmap(nullptr));
}

// Create accepts a side of 0, so such a bitmap is a real object and not a null pointer. The frame
// check and the mesh builder must both turn it away, since it has no pixel to read.
TEST(NPatchRegions, BitmapWithoutPixelsIsRefused) {
  qxtest::LogCapture log;
  for (auto [width, height] : {std::pair{0, 3}, std::pair{3, 0}}) {
    auto bitmap = std::make_shared<CQXBitmap>();
    ASSERT_TRUE(bitmap->Create(width, height));
    EXPECT_FALSE(CQXNPatchRegions::IsValidBitmap(bitmap)) << width << " x " << height;
    EXPECT_EQ(CQXNPatchMesh::Create(CQXNPatchRegions{}, bitmap, {1, 1}, {10, 10, 0}), nullptr);
  }
}

// The corners are left out, and the four interior pixels form runs of 1, 2 and 1. An end is the
// running sum of the lengths: 1, 1 + 2 = 3, 3 + 1 = 4. A share is a black run's length over the
// edge's black pixels, here 2 / 2, and 0 for a clear run.
TEST(NPatchRegions, TopRowRunsBecomeSegmentsWithSharesOfTheStretchablePixels) {
  const CQXNPatchRegions regions = Compute(Draw(kExample));
  ASSERT_EQ(regions.horizontalSegmentCount, 3u);
  ASSERT_EQ(regions.horizontalSegments.size(), 3u);
  EXPECT_EQ(regions.horizontalStretchPixels, 2u);
  const float lengths[] = {1, 2, 1};
  const float shares[] = {0, 1, 0};
  const float ends[] = {1, 3, 4};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(regions.horizontalSegments[i].length, lengths[i]) << i;
    EXPECT_EQ(regions.horizontalSegments[i].share, shares[i]) << i;
    EXPECT_EQ(regions.horizontalSegments[i].end, ends[i]) << i;
  }
  // A left column without black is still one segment, spanning the three interior rows. Its share
  // of 0 means that the height has nothing to stretch.
  ASSERT_EQ(regions.verticalSegmentCount, 1u);
  ASSERT_EQ(regions.verticalSegments.size(), 1u);
  EXPECT_EQ(regions.verticalStretchPixels, 0u);
  EXPECT_EQ(regions.verticalSegments[0].length, 3.0f);
  EXPECT_EQ(regions.verticalSegments[0].end, 3.0f);
  EXPECT_EQ(regions.verticalSegments[0].share, 0.0f);
}

// Seven of the nine rows are interior, in runs of 1, 1, 1, 3 and 1. Four pixels are black, so the
// black runs take 1 / 4 and 3 / 4, which add up to 1.
TEST(NPatchRegions, SharesSplitAnEdgesStretchablePixelsBetweenItsBlackRuns) {
  // Left column: clear, black, clear, black black black, clear.
  const CQXNPatchRegions regions = Compute(Draw({"...", "...", "#..", "...", "#..", "#..", "#..", "...", "..."}));
  ASSERT_EQ(regions.verticalSegmentCount, 5u);
  EXPECT_EQ(regions.verticalStretchPixels, 4u);
  const float shares[] = {0, 0.25f, 0, 0.75f, 0};
  const float ends[] = {1, 2, 3, 6, 7};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(regions.verticalSegments[i].share, shares[i]) << i;
    EXPECT_EQ(regions.verticalSegments[i].end, ends[i]) << i;
  }
}

// The range goes from the first to the last black pixel and passes over gaps, so black at 3 and 7
// also takes in 4 to 6. Positions count from the bitmap's corner, while segment ends count from
// the start of the interior.
TEST(NPatchRegions, ContentAreaComesFromTheBottomRowAndRightColumn) {
  // Bottom row black at x = 3 and 7; right column black at y = 2 only.
  const CQXNPatchRegions marked = Compute(Draw({
      "..........",
      "..........",
      ".........#",
      "..........",
      "...#...#..",
  }));
  EXPECT_EQ(marked.contentMinX, 3);
  EXPECT_EQ(marked.contentMaxX, 7);
  EXPECT_EQ(marked.contentMinY, 2);
  EXPECT_EQ(marked.contentMaxY, 2);

  // Without black pixels the content is the whole bitmap, frame included.
  const CQXNPatchRegions unmarked = Compute(Draw(kExample));
  EXPECT_EQ(unmarked.contentMinX, 0);
  // The limits are inclusive, so a bitmap 6 wide and 5 high ends at 5 and 4.
  EXPECT_EQ(unmarked.contentMaxX, 5);
  EXPECT_EQ(unmarked.contentMinY, 0);
  EXPECT_EQ(unmarked.contentMaxY, 4);
}

// The runs of the top row are still counted, but their lengths, ends and shares stay 0. The
// example picture has the same three runs, so values left over from it would show as lengths 1, 2
// and 1.
TEST(NPatchRegions, BitmapOfTwoRowsOrFewerLeavesEverySegmentZero) {
  CQXNPatchRegions regions;
  // A record used before: its old segments must not survive.
  regions.Compute(Draw(kExample));
  regions.Compute(Draw({"..##..", "......"}));
  EXPECT_EQ(regions.horizontalSegmentCount, 3u);
  ASSERT_EQ(regions.horizontalSegments.size(), 3u);
  for (const CQXNPatchSegment& segment : regions.horizontalSegments) {
    EXPECT_EQ(segment.length, 0.0f);
    EXPECT_EQ(segment.end, 0.0f);
    EXPECT_EQ(segment.share, 0.0f);
  }
  ASSERT_EQ(regions.verticalSegments.size(), 1u);
  EXPECT_EQ(regions.verticalSegments[0].length, 0.0f);
}

// Meshes are built with GPU objects (null renderer buffers) and a draw dispatcher of the test's own.
class NPatchMesh : public qxtest::AssetDrawTest {};

// The target is 12 screen pixels for a bitmap 6 wide, which leaves 6 extra. The black run has the
// whole share and grows from 2 to 8, so the edges are 0, 1, 1 + 8 = 9 and 10. The height has scale
// 1, so its 3 interior pixels stay 3.
TEST_F(NPatchMesh, StretchableColumnsTakeUpTheExtraScreenPixels) {
  const auto bitmap = Draw(kExample);
  const CQXNPatchRegions regions = Compute(bitmap);
  // Twice the bitmap's width, its own height: scale x 2 and y 1.
  const std::shared_ptr<CQXMesh> mesh = CQXNPatchMesh::Create(regions, bitmap, {1, 1}, {12, 5, 0});
  ASSERT_NE(mesh, nullptr);

  const std::vector<Vertex> vertices = Vertices(*mesh);
  ASSERT_EQ(vertices.size(), 8u);
  const float xs[] = {0, 1, 9, 10};
  // Bitmap pixels over the width of 6: the inner edges are at 2 and 4, the outer ones at 1.5 and
  // 4.5, half a pixel inside the interior. Linear filtering there does not blend in the frame's
  // marker pixels. The rows follow the same rule with 1.5 / 5 and 3.5 / 5.
  const float us[] = {0.25f, 1.0f / 3.0f, 2.0f / 3.0f, 0.75f};
  const float ys[] = {0, 3};
  const float vs[] = {0.3f, 0.7f};
  for (size_t i = 0; i < 2; ++i) {
    for (size_t j = 0; j < 4; ++j) {
      const Vertex& vertex = vertices[i * 4 + j];
      SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
      EXPECT_FLOAT_EQ(vertex.x, xs[j]);
      EXPECT_FLOAT_EQ(vertex.y, ys[i]);
      EXPECT_FLOAT_EQ(vertex.z, 0.1f);
      EXPECT_FLOAT_EQ(vertex.u, us[j]);
      EXPECT_FLOAT_EQ(vertex.v, vs[i]);
    }
  }
  // Screen pixels back to the node's units: the x scale of 2 is undone and the node's 12 / 6
  // brings it back, so the matrix is the identity.
  EXPECT_EQ(mesh->GetMatrix(), glm::mat4(1.0f));
  EXPECT_EQ(mesh->GetBoundingBox(), CQXAABB(glm::vec3(0.0f), glm::vec3(5.0f, 3.0f, 0.1f)))
      << "the box is the one in the built mesh's own units";

  // Three cells of six indices. A cell with top-left vertex t gives t, t + 4, t + 1 and t + 1, t +
  // 4, t + 5, where 4 is the number of vertices in a row.
  const std::vector<uint16_t> indices = Indices(*mesh);
  ASSERT_EQ(indices.size(), 18u);
  EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), (std::vector<uint16_t>{0, 4, 1, 1, 4, 5}));
  EXPECT_EQ(std::vector<uint16_t>(indices.end() - 6, indices.end()), (std::vector<uint16_t>{2, 6, 3, 3, 6, 7}));

  EXPECT_EQ(mesh->GetPrimitiveType(), CQXMesh::Triangles);
  EXPECT_EQ(mesh->GetDrawCount(), 18);
  EXPECT_EQ(mesh->GetVertexBufferCount(), 1);
  EXPECT_EQ(mesh->GetVertexAttributes(), (std::vector<CQXVertexAttribute>{{0, 0, 3, 20, 0}, {0, 1, 2, 20, 12}}));
  EXPECT_EQ(mesh->GetVertexBuffer(0)->GetBufferType(), IQXBufferData::kVertexData);
  EXPECT_EQ(mesh->GetIndexBuffer()->GetBufferType(), IQXBufferData::kIndexData);
  EXPECT_EQ(mesh->GetIndexBuffer()->GetIndexFormat(), CQXAssetBufferObjectData::kIndexFormat16Bit);
  EXPECT_NE(mesh->GetVertexBuffer(0)->GetGPUObject(), nullptr) << "drawable without the asset manager";
  EXPECT_NE(mesh->GetIndexBuffer()->GetGPUObject(), nullptr);
}

// The expected matrix entry is size over bitmap side, divided by the scale, with a scale below 1
// counted as 1: 10 / 10 = 1 when enlarged, 1 / 2 at world scale 2, 0.5 / 1 at half size. The box
// is 1 over the same divisor. A negative world scale gives the same numbers as a positive one.
TEST_F(NPatchMesh, AxisWithoutStretchKeepsItsPixelSizeOrShrinksUniformly) {
  const auto bitmap = Draw(kPlain);
  const CQXNPatchRegions regions = Compute(bitmap);
  struct Case {
    const char* what;
    glm::vec2 worldScale;
    glm::vec3 size;
    float matrixX;  // local units per screen pixel of the grid
    float boxX;
  };
  const Case cases[] = {
      // The one interior pixel stays one screen pixel: 1 local unit at world scale 1.
      {"ten times larger", {1, 1}, {30, 30, 0}, 1.0f, 0.1f},
      {"own size", {1, 1}, {3, 3, 0}, 1.0f, 1.0f},
      // Everything is scaled down by one half.
      {"half size", {1, 1}, {1.5f, 1.5f, 0}, 0.5f, 1.0f},
      // The world doubles it; the grid stays one screen pixel, half a local unit.
      {"world scale 2", {2, 2}, {3, 3, 0}, 0.5f, 0.5f},
      {"negative world scale", {-2, -2}, {3, 3, 0}, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::shared_ptr<CQXMesh> mesh = CQXNPatchMesh::Create(regions, bitmap, c.worldScale, c.size);
    ASSERT_NE(mesh, nullptr);
    const std::vector<Vertex> vertices = Vertices(*mesh);
    ASSERT_EQ(vertices.size(), 4u);
    // Vertex 3 is the bottom-right corner of the 2 x 2 grid and so its full extent. It stays 1 at
    // half size too, because shrinking goes into the matrix and not into the vertices.
    EXPECT_FLOAT_EQ(vertices[3].x, 1.0f) << "share 0: enlarging adds nothing";
    EXPECT_FLOAT_EQ(vertices[3].y, 1.0f);
    EXPECT_FLOAT_EQ(mesh->GetMatrix()[0][0], c.matrixX);
    EXPECT_FLOAT_EQ(mesh->GetMatrix()[1][1], c.matrixX);
    EXPECT_FLOAT_EQ(mesh->GetMatrix()[2][2], 1.0f);
    EXPECT_FLOAT_EQ(mesh->GetMatrix()[3][3], 1.0f);
    EXPECT_FLOAT_EQ(mesh->GetBoundingBox().GetMax().x, c.boxX);
    EXPECT_EQ(Indices(*mesh), (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
  }
}

// A world scale of 0 on x would put a zero under the divisions behind the matrix and the box.
// Infinity and NaN both fail isfinite, so either would be caught.
TEST_F(NPatchMesh, ZeroScaleIsRaisedBeforeAnyDivision) {
  const auto bitmap = Draw(kExample);
  const std::shared_ptr<CQXMesh> mesh = CQXNPatchMesh::Create(Compute(bitmap), bitmap, {0, 1}, {6, 5, 0});
  ASSERT_NE(mesh, nullptr);
  const glm::mat4& matrix = mesh->GetMatrix();
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(std::isfinite(matrix[column][row])) << column << row;
  }
  EXPECT_TRUE(std::isfinite(mesh->GetBoundingBox().GetMax().x));
}

// Three by two segments make 4 x 3 = 12 vertices and 6 cells, hence 36 indices. The bitmap sides
// passed to Build are the interior plus two frame pixels, 3 + 2 and 2 + 2.
TEST_F(NPatchMesh, GridHasAVertexPerSegmentCornerAndTwoTrianglesPerCell) {
  // A segment is written as length, end, share, and the ends 1, 2, 3 are the running sum of the
  // lengths.
  const std::vector<CQXNPatchSegment> three = {{1, 1, 0}, {1, 2, 1}, {1, 3, 0}};
  const std::vector<CQXNPatchSegment> two = {{1, 1, 0}, {1, 2, 0}};
  const std::shared_ptr<CQXMesh> mesh = CQXNPatchMesh::Build(three, two, 5, 4, 1, 1);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(Vertices(*mesh).size(), 12u);
  const std::vector<uint16_t> indices = Indices(*mesh);
  ASSERT_EQ(indices.size(), 36u);
  EXPECT_EQ(mesh->GetDrawCount(), 36);
  // Second cell row, last cell: top-left vertex 1 * 4 + 2.
  EXPECT_EQ(std::vector<uint16_t>(indices.end() - 6, indices.end()), (std::vector<uint16_t>{6, 10, 7, 7, 10, 11}));
}

TEST_F(NPatchMesh, GridBeyondSixteenBitIndicesIsRefused) {
  qxtest::LogCapture log;
  // 256 x 256 vertices: the last one is index 65535.
  const std::vector<CQXNPatchSegment> fits(255, CQXNPatchSegment{1, 0, 0});
  const std::shared_ptr<CQXMesh> largest = CQXNPatchMesh::Build(fits, fits, 257, 257, 1, 1);
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(Indices(*largest).back(), 65535);

  // One segment more on one axis is enough: 257 x 256 is 65792 vertices, past the 65536 that a
  // 16-bit index can address.
  const std::vector<CQXNPatchSegment> tooMany(256, CQXNPatchSegment{1, 0, 0});
  EXPECT_EQ(CQXNPatchMesh::Build(tooMany, fits, 258, 257, 1, 1), nullptr);
  EXPECT_TRUE(log.Contains("more vertices than 16-bit indices reach"));
}

// Each Create call leaves out one input and supplies the other, so the logged text shows which
// check refused it.
TEST_F(NPatchMesh, MissingBitmapOrSegmentsGiveNoMesh) {
  qxtest::LogCapture log;
  const auto bitmap = Draw(kExample);
  EXPECT_EQ(CQXNPatchMesh::Create(Compute(bitmap), nullptr, {1, 1}, {6, 5, 0}), nullptr);
  EXPECT_TRUE(log.Contains("needs the bitmap"));
  EXPECT_EQ(CQXNPatchMesh::Create(CQXNPatchRegions{}, bitmap, {1, 1}, {6, 5, 0}), nullptr);
  EXPECT_TRUE(log.Contains("at least one segment"));
  EXPECT_EQ(CQXNPatchMesh::GetBitmapScale(nullptr, {12, 5, 0}), glm::vec3(1.0f));
}

// Builds ten meshes, for widths 6 to 15, while a manager is installed that could take them in. The
// invalid id and the unchanged asset count show that it did not, so resizing a node does not fill
// up the manager.
TEST_F(NPatchMesh, RebuildingRegistersNothingWithTheAssetManager) {
  CQXAssetManager manager;
  CQXAssetManagerServices services(manager);
  IQXAssetServices::SetInstance(&services);
  const size_t before = manager.GetAssets().size();
  const auto bitmap = Draw(kExample);
  const CQXNPatchRegions regions = Compute(bitmap);
  for (int size = 6; size < 16; ++size) {
    std::shared_ptr<CQXMesh> mesh = CQXNPatchMesh::Create(regions, bitmap, {1, 1}, {float(size), 5, 0});
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexBuffer(0)->GetID(), CQXAsset::InvalidID);
  }
  EXPECT_EQ(manager.GetAssets().size(), before);
  IQXAssetServices::SetInstance(nullptr);
}

}  // namespace

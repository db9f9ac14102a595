// The mesh factory's quads: on the shared unit quads of the asset manager, or on a buffer of the
// mesh's own that nothing else keeps.

#include "renderer/QxMeshFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <glm/ext/matrix_transform.hpp>

#include "QxLogCapture.h"
#include "QxRendererTestSupport.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxSystemAssets.h"
#include "renderer/QxMesh.h"

namespace {

// Both attributes read buffer 0, where a vertex takes 20 bytes: three floats of position from byte
// 0, then two floats of texture coordinates from byte 12.
const std::vector<CQXVertexAttribute> kQuadAttributes = {{0, 0, 3, 20, 0}, {0, 1, 2, 20, 12}};

// Copied instead of cast, since the data is raw bytes and need not be aligned for floats. Bytes at
// the end that do not fill a float are dropped.
std::vector<float> Floats(const CQXAssetBufferObjectData& buffer) {
  std::vector<float> values(buffer.GetData().size() / sizeof(float));
  std::memcpy(values.data(), buffer.GetData().data(), values.size() * sizeof(float));
  return values;
}

// x, y, u, v of each vertex; z must be 0.1 throughout.
std::vector<float> Corners(const CQXAssetBufferObjectData& buffer) {
  const std::vector<float> values = Floats(buffer);
  std::vector<float> corners;
  // Each vertex is five floats in the order x, y, z, u, v; the condition stops before an
  // incomplete one.
  for (size_t v = 0; v + 5 <= values.size(); v += 5) {
    EXPECT_FLOAT_EQ(values[v + 2], 0.1f);
    corners.insert(corners.end(), {values[v], values[v + 1], values[v + 3], values[v + 4]});
  }
  return corners;
}

// The scale is passed apart from the size because they differ when the corners do not span a unit
// square: a quad 20 wide shown 40 wide has scale 2.
void ExpectQuadShape(const CQXMesh& mesh, const glm::vec3& scale, float width, float height) {
  EXPECT_EQ(mesh.GetMatrix(), glm::scale(glm::mat4(1.0f), scale));
  EXPECT_EQ(mesh.GetBoundingBox(), CQXAABB(glm::vec3(0.0f), glm::vec3(width, height, 0.1f)));
  EXPECT_EQ(mesh.GetPrimitiveType(), CQXMesh::TriangleStrip);
  EXPECT_EQ(mesh.GetDrawCount(), 4);
  EXPECT_EQ(mesh.GetVertexAttributes(), kQuadAttributes);
  EXPECT_EQ(mesh.GetVertexBufferCount(), 1);
}

class MeshFactory : public qxtest::RendererAssetTest {
 protected:
  CQXMeshFactory factory;
};

TEST_F(MeshFactory, QuadMeshesShareTheSystemUnitQuadOfTheirOrientation) {
  const struct {
    bool flipY;
    CQXSystemAsset<CQXAssetBufferObjectData>& quad;
  } cases[] = {{true, QxSystemAssets::NORMALIZED_QUAD_YFLIP_VBO}, {false, QxSystemAssets::NORMALIZED_QUAD_VBO}};
  for (const auto& c : cases) {
    const std::shared_ptr<CQXMesh> mesh = factory.CreateQuadMesh(c.flipY, glm::vec2(200, 100));
    ASSERT_NE(mesh, nullptr);
    ExpectQuadShape(*mesh, glm::vec3(200, 100, 1), 200, 100);
    ASSERT_NE(c.quad.GetSystemAsset(), nullptr);
    // Compares the pointers: the mesh must use the shared buffer itself and not a copy of it.
    EXPECT_EQ(mesh->GetVertexBuffer(0), c.quad.GetSystemAsset()) << c.flipY;
    // The unit quad is the rectangle from (0, 0) to (1, 1) of the same orientation.
    const auto rectangle = factory.CreateRectangleMesh(glm::vec2(0, 0), glm::vec2(1, 1), 1, 1, c.flipY);
    EXPECT_EQ(Floats(*mesh->GetVertexBuffer(0)), Floats(*rectangle->GetVertexBuffer(0))) << c.flipY;
  }
}

TEST_F(MeshFactory, WithoutTheSystemUnitQuadThereIsNoQuadMesh) {
  // Without asset services the system quad cannot be found, so the factory returns null and logs
  // which quad is missing.
  IQXAssetServices::SetInstance(nullptr);
  qxtest::LogCapture log;
  EXPECT_EQ(factory.CreateQuadMesh(true, glm::vec2(10, 10)), nullptr);
  EXPECT_TRUE(log.Contains("The unit quad [NORMALIZED_QUAD_YFLIP_VBO] does not exist"));
}

TEST_F(MeshFactory, RectangleMeshesRunTheirCornersInStripOrderAndScaleToTheirSize) {
  const auto plain = factory.CreateRectangleMesh(glm::vec2(0, 0), glm::vec2(1, 1), 64, 32, false);
  ASSERT_NE(plain, nullptr);
  ExpectQuadShape(*plain, glm::vec3(64, 32, 1), 64, 32);
  // As x,y the strip runs 1,1 then 0,1 then 1,0 then 0,0, and each u,v equals its corner because
  // the rectangle is the unit square.
  EXPECT_EQ(Corners(*plain->GetVertexBuffer(0)), (std::vector<float>{1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0}));

  const auto flipped = factory.CreateRectangleMesh(glm::vec2(10, 20), glm::vec2(30, 60), 40, 120, true);
  ASSERT_NE(flipped, nullptr);
  // The scale is the size asked for divided by the span of the corners: 40 / (30 - 10) = 2 and 120
  // / (60 - 20) = 3.
  ExpectQuadShape(*flipped, glm::vec3(2, 3, 1), 40, 120);
  // The flipped strip starts with the row of the smaller y, 20, where the plain one starts with
  // the larger. In both, v grows with y, so the flip shows in the order of the rows and, with it,
  // in the winding of the triangles.
  EXPECT_EQ(Corners(*flipped->GetVertexBuffer(0)),
            (std::vector<float>{30, 20, 1, 0, 10, 20, 0, 0, 30, 60, 1, 1, 10, 60, 0, 1}));
}

TEST_F(MeshFactory, ARectangleMeshOwnsItsBufferAndLeavesNothingBehind) {
  const size_t managed = manager->GetAssets().size();
  std::weak_ptr<CQXAssetBufferObjectData> buffer;
  {
    const auto mesh = factory.CreateRectangleMesh(glm::vec2(0, 0), glm::vec2(2, 2), 8, 8, false);
    ASSERT_NE(mesh, nullptr);
    buffer = mesh->GetVertexBuffer(0);
    // This second owner, like the mesh, ends with the block. The weak pointer can then tell
    // whether anything else, such as the manager, still holds the buffer.
    const auto held = buffer.lock();
    EXPECT_EQ(held->GetBufferType(), IQXBufferData::kVertexData);
    // The buffer has no ID and the manager's asset count is unchanged: it was never registered, so
    // no removal is needed.
    EXPECT_EQ(held->GetID(), CQXAsset::InvalidID);
    EXPECT_NE(held->GetGPUObject(), nullptr) << "drawable without the asset manager";
    EXPECT_EQ(manager->GetAssets().size(), managed);
  }
  EXPECT_TRUE(buffer.expired());
}

// The factory sets the buffer type and nothing more; the caller supplies the data.
TEST_F(MeshFactory, NewBuffersAreEmptyVertexOrIndexData) {
  const struct {
    std::shared_ptr<CQXAssetBufferObjectData> buffer;
    uint8_t type;
  } cases[] = {{factory.CreateVertexBuffer(), IQXBufferData::kVertexData},
               {factory.CreateIndexBuffer(), IQXBufferData::kIndexData}};
  for (const auto& c : cases) {
    ASSERT_NE(c.buffer, nullptr);
    EXPECT_EQ(c.buffer->GetBufferType(), c.type);
    EXPECT_EQ(c.buffer->GetDataSize(), 0u);
    EXPECT_EQ(c.buffer->GetID(), CQXAsset::InvalidID);
  }
}

}  // namespace

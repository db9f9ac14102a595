// Underline nodes: the vertices of a segment, the one mesh and buffer asset the first geometry
// update makes and later ones reuse, the empty update, and the asset leaving with the node.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QxSceneNodeTestSupport.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxSystemAssets.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "scene/nodes/QxUnderlineSceneNode.h"

namespace {

using Underline = CQXUnderlineSceneNode;

class UnderlineSceneNode : public qxtest::SceneNodeFixture {
 protected:
  static std::vector<float> Floats(const std::vector<Underline::Vertex>& vertices) {
    std::vector<float> floats(vertices.size() * 7);
    std::memcpy(floats.data(), vertices.data(), floats.size() * sizeof(float));
    return floats;
  }
  static std::vector<float> Floats(const CQXAssetBufferObjectData& buffer) {
    const std::vector<uint8_t>& bytes = buffer.GetData();
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
  }

  qxtest::ScopedAssetServices m_assets;
};

TEST_F(UnderlineSceneNode, ASegmentIsFourCornersTopLeftFirstInItsColour) {
  Underline underline;
  underline.AddSegment(0.0f, 0.0f, 1.0f, 0.1f, 1.0f, 0.0f, 0.0f, 1.0f);
  const std::vector<float> expected{
      0, 0,    0.001f, 1, 0, 0, 1,  //
      1, 0,    0.001f, 1, 0, 0, 1,  //
      1, 0.1f, 0.001f, 1, 0, 0, 1,  //
      0, 0.1f, 0.001f, 1, 0, 0, 1,
  };
  EXPECT_EQ(Floats(underline.GetPendingVertices()), expected);
}

TEST_F(UnderlineSceneNode, TheFirstUpdateMakesBufferMeshAndMaterialAndLaterOnesReuseThem) {
  auto underline = Make<Underline>("title");
  underline->AddSegment(0, 0, 1, 0.1f, 1, 0, 0, 1);
  underline->AddSegment(2, 0, 3, 0.1f, 0, 0, 1, 0.5f);
  const std::vector<float> pending = Floats(underline->GetPendingVertices());
  underline->UpdateGeometry();

  const std::shared_ptr<CQXAssetBufferObjectData> buffer = underline->GetVertexBuffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(Floats(*buffer).size(), 56u);
  EXPECT_EQ(Floats(*buffer), pending);
  EXPECT_EQ(buffer->GetBufferType(), 0);
  const CQXString name = "SDFUnderlineVertices[title-" + std::to_string(underline->GetSequenceNumber()) + "]";
  EXPECT_EQ(buffer->GetName(), name);
  EXPECT_EQ(m_assets.manager.GetAsset(name), buffer);
  EXPECT_TRUE(underline->GetPendingVertices().empty());

  const std::shared_ptr<CQXMesh> mesh = underline->GetMesh();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetDrawCount(), 12);
  EXPECT_EQ(mesh->GetPrimitiveType(), CQXMesh::Triangles);
  EXPECT_FALSE(mesh->IsDepthTestEnabled());
  EXPECT_EQ(mesh->GetVertexBuffer(0), buffer);
  EXPECT_EQ(mesh->GetIndexBuffer(), QxSystemAssets::TEXT_ATLAS_IBO.GetSystemAsset());
  const std::vector<CQXVertexAttribute> attributes{{0, 0, 3, 28, 0}, {0, 3, 4, 28, 12}};
  EXPECT_EQ(mesh->GetVertexAttributes(), attributes);
  const std::shared_ptr<CQXMaterial> material = underline->GetMaterial(0);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->GetShaderProgram(), QxSystemAssets::PROGRAM_VERTEX_COLOR.GetSystemAsset());

  // A later build with one segment replaces the vertices in the same buffer, mesh and material.
  const size_t assets = m_assets.manager.GetAssets().size();
  underline->AddSegment(0, 0, 5, 1, 0, 1, 0, 1);
  underline->UpdateGeometry();
  EXPECT_EQ(underline->GetVertexBuffer(), buffer);
  EXPECT_EQ(Floats(*buffer).size(), 28u);
  EXPECT_EQ(underline->GetMesh(), mesh);
  EXPECT_EQ(mesh->GetDrawCount(), 6);
  EXPECT_EQ(underline->GetMaterial(0), material);
  EXPECT_EQ(m_assets.manager.GetAssets().size(), assets);

  // A build without segments empties the underline.
  underline->UpdateGeometry();
  EXPECT_EQ(buffer->GetDataSize(), 0u);
  EXPECT_EQ(mesh->GetDrawCount(), 0);

  underline.reset();
  EXPECT_EQ(m_assets.manager.GetAsset(name), nullptr) << "the buffer leaves the asset manager with the node";
}

// A node that never held a vertex has no vertex storage to upload from: the update must still
// make its (empty) buffer rather than hand the buffer a null pointer.
TEST_F(UnderlineSceneNode, AnUpdateOfAFreshNodeWithoutSegmentsMakesAnEmptyUnderline) {
  auto underline = Make<Underline>("empty");
  underline->UpdateGeometry();
  ASSERT_NE(underline->GetVertexBuffer(), nullptr);
  EXPECT_EQ(underline->GetVertexBuffer()->GetDataSize(), 0u);
  EXPECT_NE(m_assets.manager.GetAsset(underline->GetVertexBuffer()->GetName()), nullptr);
  ASSERT_NE(underline->GetMesh(), nullptr);
  EXPECT_EQ(underline->GetMesh()->GetDrawCount(), 0);
  EXPECT_NE(underline->GetMaterial(0), nullptr);
}

}  // namespace

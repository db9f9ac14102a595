// Materials, meshes and the sprite-sheet material: their defaults, what reaches the uniform
// buffer, the slot bound and readiness by GPU-object state.

#include "renderer/QxMaterial.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <glm/ext/matrix_transform.hpp>

#include "QxLogCapture.h"
#include "QxRendererTestSupport.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "asset/gpu/QxSystemAssets.h"
#include "gpu/QxGPUObject.h"
#include "renderer/QxMesh.h"
#include "renderer/QxTexturedMaterial.h"

namespace {

using qxtest::WithRecordedGPUObject;
using RecordedTexture = WithRecordedGPUObject<CQXAssetTextureRaw>;
using RecordedProgram = WithRecordedGPUObject<CQXAssetShaderProgram>;
using RecordedBuffer = WithRecordedGPUObject<CQXAssetBufferObjectData>;

// The nine floats follow glm's memory order, column by column, so m[2][0] is the seventh value.
// The uniform buffer is expected to hold the same order.
std::vector<float> Floats(const glm::mat3& m) { return std::vector<float>(&m[0][0], &m[0][0] + 9); }

// A texture with nothing but a size, which is enough for tests of slots, matrices and quads.
std::shared_ptr<CQXAssetTextureRaw> Texture(int32_t width, int32_t height) {
  auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
  texture->SetWidth(width);
  texture->SetHeight(height);
  return texture;
}

// Moves an asset's GPU object to Generated, then to Loaded.
void Generate(CQXAssetHardware& asset) { asset.GetGPUObject()->GenerateHandle(); }
// The GPU object is used without a check, here and in Generate, so a test calls EnsureGPUObject on
// the asset first.
void Load(CQXAssetHardware& asset) { asset.GetGPUObject()->Load(nullptr); }

class Material : public qxtest::RendererAssetTest {};

TEST_F(Material, AFreshMaterialIsOpaqueWhiteAndUploadsItsColourPremultiplied) {
  CQXMaterial material;
  EXPECT_EQ(material.GetBlendMode(), 1);
  EXPECT_EQ(material.GetCullMode(), 0);
  EXPECT_EQ(material.GetShaderProgram(), nullptr);
  // The valid slots are therefore 0 to 7, which is why the tests below use 7 as the last good slot
  // and 8 as the first refused one.
  EXPECT_EQ(material.GetSlotCount(), 8) << "eight units without a binding cache";
  const CQXColor& white = material.GetColor();
  EXPECT_EQ(std::vector<float>({white.GetRed(), white.GetGreen(), white.GetBlue(), white.GetAlpha()}),
            (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(Uniforms(material.GetUniformBuffer()).at("QxColor"), (std::vector<float>{1, 1, 1, 1}));

  // White with full alpha cannot show whether the colour is multiplied, so this takes half alpha.
  // The material still returns the colour as it was set, 1,0,0,0.5, while the uniform holds red
  // times alpha: 1 * 0.5 = 0.5.
  material.SetColor(CQXColor(1.0f, 0.0f, 0.0f, 0.5f));
  const CQXColor& red = material.GetColor();
  EXPECT_EQ(std::vector<float>({red.GetRed(), red.GetGreen(), red.GetBlue(), red.GetAlpha()}),
            (std::vector<float>{1, 0, 0, 0.5f}));
  EXPECT_EQ(Uniforms(material.GetUniformBuffer()).at("QxColor"), (std::vector<float>{0.5f, 0, 0, 0.5f}));
}

TEST_F(Material, TextureMatricesReachTheUniformBufferAndDefaultToTheIdentity) {
  CQXMaterial material;
  // Slot 3 was never set; reading its matrix gives the identity.
  EXPECT_EQ(material.GetTextureMatrix(3), glm::mat3(1.0f));
  const auto texture = Texture(4, 4);
  // Twos on the diagonal and one value off it: if the matrix were transposed on its way to the
  // uniform buffer, the 0.5 would end up in another place and the comparison would fail.
  glm::mat3 matrix(2.0f);
  matrix[2][0] = 0.5f;

  material.SetTexture(7, texture, &matrix);
  EXPECT_EQ(material.GetTexture(7), texture);
  EXPECT_EQ(material.GetTextureMatrix(7), matrix);
  EXPECT_EQ(Uniforms(material.GetUniformBuffer()).at("QxTextureMatrix7"), Floats(matrix));

  // Setting the same texture without a matrix must not keep the old one, or the texture would go
  // on being drawn scaled by 2.
  material.SetTexture(7, texture);
  EXPECT_EQ(material.GetTextureMatrix(7), glm::mat3(1.0f)) << "no matrix given: the identity again";
  EXPECT_EQ(Uniforms(material.GetUniformBuffer()).at("QxTextureMatrix7"), Floats(glm::mat3(1.0f)));

  // Clearing removes the uniform altogether instead of leaving an identity matrix behind.
  material.ClearTextureSlot(7);
  EXPECT_EQ(material.GetTexture(7), nullptr);
  EXPECT_EQ(Uniforms(material.GetUniformBuffer()).count("QxTextureMatrix7"), 0u);
}

TEST_F(Material, SlotsFromTheUnitCountOnAreRefusedWithAWarning) {
  CQXMaterial material;
  const auto texture = Texture(4, 4);
  // Taken before the refused calls, to prove at the end that none of them wrote a matrix for slot
  // 8 or changed another uniform.
  const auto uniformsBefore = Uniforms(material.GetUniformBuffer());
  qxtest::LogCapture log;
  // Each tag is the name of the method called, so the warning tells which access was out of range.
  const struct {
    const char* tag;
    std::function<void()> call;
  } calls[] = {
      {"CQXMaterial::SetTexture", [&] { material.SetTexture(8, texture); }},
      {"CQXMaterial::GetTexture", [&] { EXPECT_EQ(material.GetTexture(8), nullptr); }},
      {"CQXMaterial::ClearTextureSlot", [&] { material.ClearTextureSlot(8); }},
  };
  for (const auto& c : calls) {
    // Emptied before each call, so that exactly one line must come from that call and none is left
    // from the one before.
    log.Clear();
    c.call();
    const std::vector<qxtest::CapturedLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << c.tag;
    EXPECT_EQ(lines[0].tag, c.tag);
    EXPECT_EQ(lines[0].severity, CQXLogSeverity::Warning);
    EXPECT_EQ(lines[0].message, "Selected slot is out of range.");
  }
  EXPECT_TRUE(material.GetTextures().empty());
  EXPECT_EQ(Uniforms(material.GetUniformBuffer()), uniformsBefore);
}

TEST_F(Material, AMaterialIsReadyOnceItsProgramAndTexturesAreLoadedAndThenStaysReady) {
  EXPECT_TRUE(CQXMaterial().IsReady()) << "nothing to wait for";

  CQXMaterial material;
  auto program = std::make_shared<RecordedProgram>();
  auto texture = std::make_shared<RecordedTexture>(CQXAssetTextureBase::kUsageStatic, 0);
  // Program and texture are given to the material before they have GPU objects. The material must
  // accept them and answer not ready until both are loaded.
  material.SetShaderProgram(program);
  material.SetTexture(0, texture);
  EXPECT_FALSE(material.IsReady()) << "no GPU objects yet";

  ASSERT_TRUE(program->EnsureGPUObject());
  ASSERT_TRUE(texture->EnsureGPUObject());
  Generate(*program);
  Generate(*texture);
  EXPECT_FALSE(material.IsReady()) << "handles without data";
  // Loading one at a time shows that the material waits for both: the program alone is not enough.
  Load(*program);
  EXPECT_FALSE(material.IsReady()) << "the texture is not loaded yet";
  Load(*texture);
  EXPECT_TRUE(material.IsReady());

  // Once the answer has been true it stays true, even though the texture's handle is gone. IsReady
  // therefore cannot be used to notice a GPU object lost later.
  texture->GetGPUObject()->InvalidateHandle();
  EXPECT_TRUE(material.IsReady()) << "readiness is remembered";
}

// The order matters: the build is deferred before the GPU object is requested, and RunDraw then
// produces the generate step alone. The load step is still missing when the material takes the
// program, and it is the call to IsReady that brings it about, so this query has a side effect on
// a deferred program.
TEST_F(Material, AMaterialBuildsAProgramLeftToItsFirstUse) {
  CQXMaterial material;
  auto program = std::make_shared<RecordedProgram>();
  program->DeferBuildToFirstUse();
  ASSERT_TRUE(program->EnsureGPUObject());
  RunDraw();
  material.SetShaderProgram(program);
  EXPECT_EQ(program->journal, (std::vector<std::string>{"gpu:generate"})) << "taking the program builds nothing";
  EXPECT_TRUE(material.IsReady());
  EXPECT_EQ(program->journal, (std::vector<std::string>{"gpu:generate", "gpu:load"}));
}

// The count of zero is what keeps a new mesh from drawing; the primitive type already has a valid
// value, Points.
TEST(Mesh, AFreshMeshDrawsNothingUntilACountIsSet) {
  CQXMesh mesh;
  EXPECT_EQ(mesh.GetPrimitiveType(), CQXMesh::Points);
  EXPECT_EQ(mesh.GetDrawCount(), 0);
  EXPECT_EQ(mesh.GetDrawStart(), 0);
  EXPECT_EQ(mesh.GetMatrix(), glm::mat4(1.0f));
  EXPECT_EQ(mesh.GetBoundingBox(), CQXAABB());
  EXPECT_FALSE(mesh.IsDepthTestEnabled());
  EXPECT_EQ(mesh.GetVertexBufferCount(), 0);
  EXPECT_EQ(mesh.GetIndexBuffer(), nullptr);
}

TEST(Mesh, VertexBuffersAreNumberedInOrderAndCloseUpWhenOneIsRemoved) {
  CQXMesh mesh;
  const auto a = std::make_shared<CQXAssetBufferObjectData>();
  const auto b = std::make_shared<CQXAssetBufferObjectData>();
  const auto c = std::make_shared<CQXAssetBufferObjectData>();
  EXPECT_EQ(mesh.AddVertexBuffer(a, 0), 0);
  EXPECT_EQ(mesh.AddVertexBuffer(b, 0), 1);
  EXPECT_EQ(mesh.AddVertexBuffer(c, 0), 2);
  // Taking out b moves c from 2 to 1, so a number returned by AddVertexBuffer holds only until a
  // buffer before it is removed. The calls with 5 and -1 are out of range and change nothing.
  mesh.RemoveVertexBuffer(1);
  mesh.RemoveVertexBuffer(5);
  mesh.RemoveVertexBuffer(-1);
  ASSERT_EQ(mesh.GetVertexBufferCount(), 2);
  EXPECT_EQ(mesh.GetVertexBuffer(0), a);
  EXPECT_EQ(mesh.GetVertexBuffer(1), c);
  EXPECT_EQ(mesh.GetVertexBuffer(2), nullptr);
}

// Belongs to the Material fixture because it uses GPU objects; gtest does not let the plain Mesh
// tests share their suite name with fixture tests.
TEST_F(Material, AMeshIsReadyOnceItsIndexBufferAndTheBuffersItsAttributesReadAreLoaded) {
  EXPECT_TRUE(CQXMesh().IsReady()) << "no attributes and no index buffer";

  CQXMesh mesh;
  auto read = std::make_shared<RecordedBuffer>();
  auto unread = std::make_shared<RecordedBuffer>();
  auto indices = std::make_shared<RecordedBuffer>();
  mesh.AddVertexBuffer(unread, 0);
  mesh.AddVertexBuffer(read, 0);
  // The first number selects the vertex buffer. Buffer 1 is the one added second, read, so nothing
  // refers to buffer 0, and unread can stay unloaded to the end.
  mesh.SetVertexAttributes({{1, 0, 3, 12, 0}});
  mesh.SetIndexBuffer(indices, false);
  for (auto* buffer : {read.get(), unread.get(), indices.get()}) ASSERT_TRUE(buffer->EnsureGPUObject());

  Load(*read);
  EXPECT_FALSE(mesh.IsReady()) << "the index buffer is not loaded";
  Load(*indices);
  EXPECT_TRUE(mesh.IsReady()) << "a buffer no attribute reads does not hold the mesh back";
  indices->GetGPUObject()->InvalidateHandle();
  EXPECT_TRUE(mesh.IsReady()) << "readiness is remembered";
}

class TexturedMaterial : public qxtest::RendererAssetTest {};

TEST_F(TexturedMaterial, AFrameIsPickedRowByRowThroughTheTextureMatrix) {
  const auto texture = Texture(256, 128);
  CQXTexturedMaterial sprite(texture, 64, 64);
  const std::shared_ptr<CQXMaterial>& material = sprite.GetMaterial();
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->GetTexture(0), texture);
  ASSERT_NE(material->GetShaderProgram(), nullptr);
  EXPECT_EQ(material->GetShaderProgram(), QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  ASSERT_NE(sprite.GetMesh(), nullptr);
  EXPECT_EQ(sprite.GetMesh()->GetVertexBuffer(0), QxSystemAssets::NORMALIZED_QUAD_YFLIP_VBO.GetSystemAsset());
  EXPECT_EQ(sprite.GetMesh()->GetMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(64, 64, 1)));

  // Four columns and two rows: frame 5 is column 1 of row 1.
  EXPECT_EQ(sprite.GetFrameCount(), 8);
  sprite.SetFrame(5);
  glm::mat3 expected(0.0f);
  // The diagonal is the share of the texture one frame takes: 64 / 256 = 0.25 and 64 / 128 = 0.5.
  // The last column moves to the frame: column 1 * 0.25 and row 1 * 0.5.
  expected[0][0] = 0.25f;
  expected[1][1] = 0.5f;
  expected[2][0] = 0.25f;
  expected[2][1] = 0.5f;
  EXPECT_EQ(material->GetTextureMatrix(0), expected);
  EXPECT_EQ(Uniforms(material->GetUniformBuffer()).at("QxTextureMatrix0"), Floats(expected));
  EXPECT_EQ(material->GetTexture(0), texture);
}

// The sizes that do not fit are a zero width or height, a width of 300 on a texture of 256 and a
// height of 129 on one of 128. Without a texture there is nothing to divide into frames either.
TEST_F(TexturedMaterial, FramesThatDoNotFitTheTextureSelectNothing) {
  const struct {
    std::shared_ptr<CQXAssetTextureRaw> texture;
    float frameWidth;
    float frameHeight;
  } cases[] = {
      {Texture(256, 128), 0, 64},   {Texture(256, 128), 64, 0}, {Texture(256, 128), 300, 64},
      {Texture(256, 128), 64, 129}, {nullptr, 64, 64},
  };
  for (const auto& c : cases) {
    CQXTexturedMaterial sprite(c.texture, c.frameWidth, c.frameHeight);
    EXPECT_EQ(sprite.GetFrameCount(), 0) << c.frameWidth << "x" << c.frameHeight;
    // Capturing starts after the sprite is made, so the one message counted comes from SetFrame.
    qxtest::LogCapture log;
    sprite.SetFrame(1);
    EXPECT_EQ(sprite.GetMaterial()->GetTextureMatrix(0), glm::mat3(1.0f)) << c.frameWidth << "x" << c.frameHeight;
    EXPECT_EQ(log.Count("do not fit a texture"), 1u) << c.frameWidth << "x" << c.frameHeight;
  }
}

TEST_F(Material, CreateWithTextureGivesTheRGBProgramAndAQuadOfTheTextureSize) {
  std::shared_ptr<CQXMaterial> material;
  std::shared_ptr<CQXMesh> mesh;
  const auto texture = Texture(256, 128);
  CQXMaterial::CreateWithTexture(texture, material, mesh);
  ASSERT_NE(material, nullptr);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(material->GetTexture(0), texture);
  ASSERT_NE(material->GetShaderProgram(), nullptr);
  EXPECT_EQ(material->GetShaderProgram(), QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  EXPECT_EQ(mesh->GetVertexBuffer(0), QxSystemAssets::NORMALIZED_QUAD_YFLIP_VBO.GetSystemAsset());
  EXPECT_EQ(mesh->GetMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(256, 128, 1)));

  // The same two pointers are filled again, and the material no longer holds the texture of the
  // first call. Without a texture, width and height are 0, which leaves a quad without area, but
  // program and mesh still exist, so callers need no null check for this case.
  CQXMaterial::CreateWithTexture(nullptr, material, mesh);
  ASSERT_NE(material, nullptr);
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(material->GetTextures().empty());
  EXPECT_NE(material->GetShaderProgram(), nullptr);
  EXPECT_EQ(mesh->GetMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(0, 0, 1)));
}

}  // namespace

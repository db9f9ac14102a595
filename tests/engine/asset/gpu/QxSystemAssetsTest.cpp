// The system asset accessors over a real asset manager, and the growth of the shared quad index
// buffer.

#include "asset/gpu/QxSystemAssets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "../QxAssetTestSupport.h"
#include "QxLogCapture.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "gpu/QxBuiltinShaders.h"

namespace {

namespace sys = QxSystemAssets;

// Widens each index to 32 bits whatever the buffer's format. Two-byte indices are copied into the
// first half of a zeroed value, which gives the right number on little-endian machines. Bytes at
// the end that do not fill an index are left out.
std::vector<uint32_t> Indices(const CQXAssetBufferObjectData& buffer) {
  const size_t width = buffer.GetIndexFormat() == CQXAssetBufferObjectData::kIndexFormat32Bit ? 4 : 2;
  const std::vector<uint8_t>& bytes = buffer.GetData();
  std::vector<uint32_t> values;
  for (size_t at = 0; at + width <= bytes.size(); at += width) {
    uint32_t value = 0;
    std::memcpy(&value, &bytes[at], width);
    values.push_back(value);
  }
  return values;
}

// Quad q's six indices.
std::vector<uint32_t> Quad(uint32_t q) { return {4 * q, 4 * q + 3, 4 * q + 2, 4 * q + 2, 4 * q + 1, 4 * q}; }

// The caller makes sure that the quad exists: the range is not checked, so a buffer that is too
// short would be read past its end. That is why tests assert the number of values first.
std::vector<uint32_t> QuadAt(const std::vector<uint32_t>& values, size_t quad) {
  return std::vector<uint32_t>(values.begin() + 6 * quad, values.begin() + 6 * quad + 6);
}

std::shared_ptr<CQXAssetBufferObjectData> IndexBuffer(uint8_t format) {
  auto buffer = std::make_shared<CQXAssetBufferObjectData>();
  // The format is set before any growth, because the growing call is given just the buffer and a
  // quad count and has to learn the index width from the buffer.
  buffer->SetBufferType(IQXBufferData::kIndexData);
  buffer->SetIndexFormat(format);
  return buffer;
}

TEST(AssetQuadIndices, CapacityGrowsInWholeBlocksUpToTheBoundOfSixteenBitIndices) {
  struct Case {
    uint8_t format;
    uint32_t quads;
    uint64_t indices;
  };
  // A block is 1024 quads, or 6144 indices, so 1025 quads need two blocks: 12288. Formats 0 and 2
  // stop at 16384 quads, because four vertices a quad use up the 65536 values of a 16-bit index.
  // Format 1 goes on: 20000 quads round up to 20 blocks, 122880 indices. The last row rounds up to
  // 2^32 quads, so the count needs 64 bits.
  const Case cases[] = {
      {0, 0, 0},
      {0, 1, 6144},
      {2, 1024, 6144},
      {0, 1025, 12288},
      {0, 16384, 98304},
      {2, 20000, 98304},
      {1, 20000, 122880},
      // Above 2^24 quads a single-precision count would round down to a block short.
      {1, 16777216, 16777216ull * 6},
      {1, 16777217, 16778240ull * 6},
      {1, std::numeric_limits<uint32_t>::max(), 4294967296ull * 6},
  };
  for (const Case& c : cases) {
    // The format is cast because a uint8_t would be printed as a character.
    EXPECT_EQ(sys::QuadIndexCapacity(c.format, c.quads), c.indices) << int(c.format) << " " << c.quads;
  }
}

TEST(AssetQuadIndices, GrownBuffersHoldTheQuadPatternToTheirLastQuad) {
  struct Case {
    uint8_t format;
    uint32_t quads;
    size_t indices;
  };
  // With 16-bit indices a request for 20000 quads is cut to 16384 and still reports success, so a
  // caller cannot take the result as proof that all its quads are covered.
  const Case cases[] = {{0, 1, 6144}, {0, 20000, 98304}, {2, 20000, 98304}, {1, 20000, 122880}};
  for (const Case& c : cases) {
    auto buffer = IndexBuffer(c.format);
    ASSERT_TRUE(sys::EnsureQuadIndexCapacity(buffer, c.quads));
    const std::vector<uint32_t> values = Indices(*buffer);
    ASSERT_EQ(values.size(), c.indices) << c.quads;
    EXPECT_EQ(QuadAt(values, 0), Quad(0));
    EXPECT_EQ(QuadAt(values, c.indices / 6 - 1), Quad(static_cast<uint32_t>(c.indices / 6 - 1))) << c.quads;
  }
  // The last quad 16-bit indices reach.
  auto buffer = IndexBuffer(0);
  sys::EnsureQuadIndexCapacity(buffer, 20000);
  // Quad 16383 starts at vertex 4 × 16383 = 65532 and ends at 65535, the largest 16-bit value.
  EXPECT_EQ(QuadAt(Indices(*buffer), 16383), (std::vector<uint32_t>{65532, 65535, 65534, 65534, 65533, 65532}));
}

TEST(AssetQuadIndices, GrowingKeepsWhatIsThereAndACoveredRequestWritesNothing) {
  auto buffer = IndexBuffer(0);
  EXPECT_TRUE(sys::EnsureQuadIndexCapacity(buffer, 0));
  EXPECT_EQ(buffer->GetDataSize(), 0u) << "0 quads never change the buffer";

  ASSERT_TRUE(sys::EnsureQuadIndexCapacity(buffer, 1));
  // A marker shows whether the first block is kept or rewritten.
  std::vector<uint8_t> bytes = buffer->GetData();
  // Changes the first index from 0 to 127, a value the quad pattern would not put there.
  bytes[0] = 0x7f;
  buffer->Assign(bytes);
  EXPECT_TRUE(sys::EnsureQuadIndexCapacity(buffer, 1024));
  EXPECT_EQ(buffer->GetData(), bytes);

  ASSERT_TRUE(sys::EnsureQuadIndexCapacity(buffer, 1025));
  const std::vector<uint32_t> values = Indices(*buffer);
  ASSERT_EQ(values.size(), 12288u);
  // The expected first block comes from an untouched buffer with the same marker put in, so all
  // 6144 old indices are compared, not just the marked one.
  auto fresh = IndexBuffer(0);
  sys::EnsureQuadIndexCapacity(fresh, 1);
  std::vector<uint32_t> kept = Indices(*fresh);
  kept[0] = 0x7f;
  EXPECT_EQ(std::vector<uint32_t>(values.begin(), values.begin() + 6144), kept);
  // The first quad of the second block carries on the vertex numbers: 4 × 1024 = 4096.
  EXPECT_EQ(QuadAt(values, 1024), (std::vector<uint32_t>{4096, 4099, 4098, 4098, 4097, 4096}));
}

TEST(AssetQuadIndices, QuadsAreWrittenAnewWhereTheCPUCopyIsGoneOrEndsInsideAQuad) {
  // A static buffer that may drop its CPU copy once uploaded keeps only its byte count.
  auto uploaded = IndexBuffer(0);
  uploaded->SetHardwareOption(1);
  ASSERT_TRUE(sys::EnsureQuadIndexCapacity(uploaded, 1));
  // Called by hand in place of a real upload. The bytes go but the size stays at 12288, so a
  // growth that trusted the size alone would append to data that is no longer there.
  uploaded->OnGPULoaded();
  ASSERT_TRUE(uploaded->GetData().empty());
  ASSERT_EQ(uploaded->GetDataSize(), 6144u * 2);
  ASSERT_TRUE(sys::EnsureQuadIndexCapacity(uploaded, 1025));
  std::vector<uint32_t> values = Indices(*uploaded);
  ASSERT_EQ(values.size(), 12288u);
  for (uint32_t q = 0; q < 2048; ++q) ASSERT_EQ(QuadAt(values, q), Quad(q)) << "quad " << q;

  // Seven indices: one quad and the start of another, which is completed rather than shifted.
  auto partial = IndexBuffer(0);
  const uint16_t seven[7] = {0, 3, 2, 2, 1, 0, 4};
  partial->SetData(seven, sizeof(uint16_t), 7);
  ASSERT_TRUE(sys::EnsureQuadIndexCapacity(partial, 1));
  values = Indices(*partial);
  ASSERT_EQ(values.size(), 6144u);
  // Appending behind the seventh index would make quad 1 read 4, 4, 7, 6, 6, 5 instead of 4, 7, 6,
  // 6, 5, 4, and every later quad would be off by one index too.
  for (uint32_t q = 0; q < 1024; ++q) ASSERT_EQ(QuadAt(values, q), Quad(q)) << "quad " << q;
}

TEST(AssetQuadIndices, WithoutABufferOrBeyondWhatABufferAddressesNothingIsWritten) {
  qxtest::LogCapture log;
  EXPECT_FALSE(sys::EnsureQuadIndexCapacity(nullptr, 1));
  EXPECT_TRUE(log.Contains("No quad index buffer to grow"));

  auto buffer = IndexBuffer(1);
  ASSERT_TRUE(sys::EnsureQuadIndexCapacity(buffer, 1));
  // Rounded up this is 2^32 quads of six 4-byte indices, about 103 billion bytes. The request is
  // refused before anything changes, so the first block is still there below.
  EXPECT_FALSE(sys::EnsureQuadIndexCapacity(buffer, std::numeric_limits<uint32_t>::max()));
  EXPECT_TRUE(log.Contains("Indices for 4294967295 quads do not fit one index buffer"));
  EXPECT_EQ(buffer->GetDataSize(), 6144u * 4);
}

// A real asset manager with its system assets, reached through the asset services as the
// framework installs them.
class AssetSystemAccessors : public qxtest::AssetDrawTest {
 protected:
  void SetUp() override {
    AssetDrawTest::SetUp();
    MakeManager();
  }
  void TearDown() override {
    // The manager and its services go before the base fixture is torn down, the reverse of the
    // set-up order.
    DropManager();
    AssetDrawTest::TearDown();
  }

  void MakeManager() {
    // The services are built on a reference to the manager, so the manager has to exist first. Its
    // system assets can be looked up as soon as it is built.
    manager = std::make_unique<CQXAssetManager>();
    services = std::make_unique<CQXAssetManagerServices>(*manager);
    IQXAssetServices::SetInstance(services.get());
  }
  void DropManager() {
    // Uninstalled first, then the services, then the manager they refer to; another order would
    // leave a dangling pointer or reference for a moment. A second call does no harm, which
    // TearDown relies on when a test has already dropped the manager.
    IQXAssetServices::SetInstance(nullptr);
    services.reset();
    manager.reset();
  }

  template <class AssetClass>
  void ExpectFound(CQXSystemAsset<AssetClass>& accessor) {
    // Compares the accessor's answer with the manager's own lookup by name, then asks again to see
    // that a repeated call gives the same object. A failed ASSERT leaves just this helper, so the
    // caller goes on to the next accessor.
    const std::shared_ptr<AssetClass> asset = accessor.GetSystemAsset();
    ASSERT_NE(asset, nullptr) << accessor.GetName().GetCString();
    EXPECT_EQ(asset, manager->GetAsset(accessor.GetName())) << accessor.GetName().GetCString();
    EXPECT_EQ(accessor.GetSystemAsset(), asset);
  }

  std::unique_ptr<CQXAssetManager> manager;
  std::unique_ptr<CQXAssetManagerServices> services;
};

TEST_F(AssetSystemAccessors, EveryAccessorFindsTheAssetOfItsNameAndKind) {
  // One loop for each kind of asset, because a braced list must hold pointers of a single type.
  for (auto* accessor : {&sys::NORMALIZED_QUAD_VBO, &sys::NORMALIZED_QUAD_YFLIP_VBO, &sys::TEXT_ATLAS_IBO}) {
    ExpectFound(*accessor);
  }
  for (auto* accessor : {&sys::CHECKERBOARD_TEXTURE, &sys::CROSSHAIR_TEXTURE, &sys::SMALL_CROSSHAIR_TEXTURE}) {
    ExpectFound(*accessor);
  }
  for (auto* accessor : {&sys::VSHADER_3D,
                         &sys::FSHADER_3D_BGR,
                         &sys::FSHADER_3D_RGB,
                         &sys::VSHADER_3D_YUV,
                         &sys::FSHADER_3D_YUV,
                         &sys::VSHADER_3D_YUV_SEPARATE,
                         &sys::FSHADER_3D_YUV_SEPARATE,
                         &sys::FSHADER_3D_SOLID,
                         &sys::VSHADER_3D_TEXT,
                         &sys::FSHADER_3D_TEXT,
                         &sys::VSHADER_3D_TEXT_PROCEDURAL_UV,
                         &sys::FSHADER_3D_TEXT_PROCEDURAL_UV,
                         &sys::VSHADER_SDF_TEXT,
                         &sys::FSHADER_SDF_TEXT,
                         &sys::VSHADER_SDF_APPROX_TEXT,
                         &sys::FSHADER_SDF_APPROX_TEXT,
                         &sys::VSHADER_3D_EFFECT_BLUR_H,
                         &sys::FSHADER_3D_EFFECT_BLUR_H,
                         &sys::VSHADER_3D_EFFECT_BLUR_V,
                         &sys::FSHADER_3D_EFFECT_BLUR_V,
                         &sys::VSHADER_3D_EFFECT_FLIP_COPY,
                         &sys::FSHADER_3D_EFFECT_FLIP_COPY,
                         &sys::VSHADER_3D_EFFECT_TINT,
                         &sys::FSHADER_3D_EFFECT_TINT,
                         &sys::VSHADER_3D_EFFECT_TINT_FLIP_COPY,
                         &sys::FSHADER_3D_EFFECT_TINT_FLIP_COPY,
                         &sys::VSHADER_VERTEX_COLOR,
                         &sys::FSHADER_VERTEX_COLOR}) {
    ExpectFound(*accessor);
  }
  for (auto* accessor :
       {&sys::PROGRAM_3D_BGR, &sys::PROGRAM_3D_RGB, &sys::QX_PROGRAM_3D_EFFECT_COLOR_REPLACE, &sys::PROGRAM_3D_YUV,
        &sys::PROGRAM_3D_YUV_SEPARATE, &sys::PROGRAM_3D_SOLID, &sys::PROGRAM_3D_TEXT,
        &sys::PROGRAM_3D_TEXT_PROCEDURAL_UV, &sys::PROGRAM_SDF_TEXT, &sys::PROGRAM_SDF_APPROX_TEXT,
        &sys::PROGRAM_3D_EFFECT_BLUR_H, &sys::PROGRAM_3D_EFFECT_BLUR_V, &sys::PROGRAM_3D_EFFECT_FLIP_COPY,
        &sys::PROGRAM_3D_EFFECT_TINT, &sys::PROGRAM_3D_EFFECT_TINT_FLIP_COPY, &sys::PROGRAM_VERTEX_COLOR}) {
    ExpectFound(*accessor);
  }
}

TEST_F(AssetSystemAccessors, AnAssetOfAnotherKindUnderTheNameIsNotHandedOut) {
  // Once the names are free, another kind of asset can take one.
  manager->RemoveAllAssets();
  auto impostor = std::make_shared<CQXAssetShaderObject>();
  // A shader object under a program's name: the accessor finds the name taken but has to answer
  // null rather than pass on an object of the wrong type.
  impostor->SetName(QxSystemAssetName::PROGRAM_3D_RGB);
  ASSERT_TRUE(manager->AddAsset(impostor));
  EXPECT_EQ(sys::PROGRAM_3D_RGB.GetSystemAsset(), nullptr);
}

TEST_F(AssetSystemAccessors, AnAssetDestroyedAndMadeAgainIsFoundAgain) {
  // Held weakly, so that the test does not itself keep the program alive past the manager.
  std::weak_ptr<CQXAssetShaderProgram> first = sys::PROGRAM_3D_RGB.GetSystemAsset();
  ASSERT_FALSE(first.expired());
  DropManager();
  EXPECT_TRUE(first.expired()) << "the accessor keeps nothing alive";
  EXPECT_EQ(sys::PROGRAM_3D_RGB.GetSystemAsset(), nullptr) << "no services, no manager";

  // Services that have no asset manager behind them. The accessor must tell them from the
  // manager's own services instead of assuming that any installed instance leads to a manager.
  class NoManager final : public IQXAssetServices {
   public:
    bool RenameAsset(CQXAsset&, const CQXString&, const CQXString&) override { return false; }
    void LoadIntoAsset(const std::shared_ptr<CQXAsset>&) override {}
    CQXString ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo&) override { return name; }
  } noManager;
  IQXAssetServices::SetInstance(&noManager);
  EXPECT_EQ(sys::PROGRAM_3D_RGB.GetSystemAsset(), nullptr) << "services without a manager";
  IQXAssetServices::SetInstance(nullptr);

  MakeManager();
  // The new manager has made a new program. The accessor must hand out that one, not anything
  // remembered from the first manager.
  const std::shared_ptr<CQXAssetShaderProgram> second = sys::PROGRAM_3D_RGB.GetSystemAsset();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, manager->GetAsset(QxSystemAssetName::PROGRAM_3D_RGB));
}

TEST_F(AssetSystemAccessors, TheQuadIndexBufferIsHandedOutGrownAndIsMissingWithoutAManager) {
  {
    // 3000 quads round up to three blocks, 3072 quads, which take 3072 × 6 × 2 = 36864 bytes. The
    // inner scope lets go of the buffer before the manager is dropped.
    const std::shared_ptr<CQXAssetBufferObjectData> buffer = sys::GetQuadIndexBuffer(3000);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer, manager->GetAsset(QxSystemAssetName::TEXT_ATLAS_IBO));
    EXPECT_EQ(buffer->GetDataSize(), 3072u * 6 * 2) << "16-bit indices without a binding cache";
    EXPECT_EQ(QuadAt(Indices(*buffer), 3071), Quad(3071));
  }
  DropManager();
  qxtest::LogCapture log;
  // A missing buffer gives null and a log entry that names it, so the caller has to check the
  // result before binding it.
  EXPECT_EQ(sys::GetQuadIndexBuffer(1), nullptr);
  EXPECT_TRUE(log.Contains("The quad index buffer [TEXT_ATLAS_IBO] does not exist"));
}

}  // namespace

/*
 * Checks how a texture object picks its GL format, sends pixels, builds mipmaps and looks after
 * its GL name. The format tests need no context; the others run on a real one, where a test makes
 * a texture, loads an asset into it and then compares the recorded GL calls, the texels read back,
 * the object's state and the log. Loading works through the installed binding cache, which is
 * shared state: tests that swap it for their own or remove it put the fixture's back before they
 * end. Recorders are created just before the calls under test, so setup calls are not counted.
 */
#include "gpu/QxTextureObject.h"

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "QxGLCallRecorder.h"
#include "QxLogCapture.h"
#include "QxTextureTestSupport.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxMaterialFactory.h"

namespace {

using qxtest::GLCall;
using qxtest::GLCallRecorder;
using qxtest::Named;
using qxtest::TextureAsset;

using Pixel = std::array<uint8_t, 4>;

// A null that has a pointer type, for the pixel argument of expected uploads. It stands for
// storage allocated without data, or just fills the place that WithoutPointer cuts off.
const void* const kNoPixels = nullptr;

std::vector<uint8_t> Flatten(const std::vector<Pixel>& pixels) {
  std::vector<uint8_t> bytes;
  for (const Pixel& pixel : pixels) bytes.insert(bytes.end(), pixel.begin(), pixel.end());
  return bytes;
}

// The asset is returned as a shared pointer that tests keep, so they can alter its pixels, dirty
// list or parameters between two loads of the same texture.
std::shared_ptr<TextureAsset> Bitmap(int32_t width, int32_t height, std::vector<uint8_t> pixels,
                                     int32_t colorSpace = 0) {
  auto asset = std::make_shared<TextureAsset>(IQXTextureData::kBitmapTexture, colorSpace, width, height);
  asset->pixels = std::move(pixels);
  return asset;
}

// RGBA pixels numbered so that every byte of every pixel differs.
std::vector<uint8_t> Numbered(int32_t width, int32_t height) {
  // The bytes run 1, 4, 7 and so on modulo 256. As 3 and 256 share no factor, the first 256 bytes
  // (64 pixels) are distinct, after which the pattern repeats. The cast comes first so that the
  // product is computed in size_t.
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3 + 1);
  return bytes;
}

// A recorded upload without its pointer argument, which depends on the test's buffers.
std::vector<double> WithoutPointer(const GLCall& call) { return {call.args.begin(), call.args.end() - 1}; }

// Asks about whatever is bound to GL_TEXTURE_2D on the active unit, not about a given texture.
// Callers use it straight after Load and rely on Load leaving its texture bound.
GLint TextureParameter(GLenum name) {
  GLint value = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  return value;
}

// Fields other than these two keep the record's defaults, so tests that care about mipmap support
// use the fixture's Device instead.
CQXCapabilityRecord DeviceRecord(bool depthTextures, bool packedDepthStencil) {
  CQXCapabilityRecord record;
  record.depthTextures = depthTextures;
  record.packedDepthStencil = packedDepthStencil;
  return record;
}

// ---- Formats ----

TEST(GLTextureFormat, ColourSpacesChooseTheFormatAndOnlyRealChangesCount) {
  struct Case {
    int32_t colorSpace;
    bool packedDepthStencil;
    uint32_t internalFormat;
    uint32_t format;
    uint32_t type;
  };
  const Case cases[] = {
      {0, false, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
      {1, false, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
      {2, false, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
      {3, true, GL_DEPTH24_STENCIL8_OES, GL_DEPTH_STENCIL_OES, GL_UNSIGNED_INT_24_8_OES},
      {3, false, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT},
      {4, false, GL_BGRA_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE},
      {5, false, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE},
      {6, false, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
  };
  for (const Case& c : cases) {
    const std::string label = "colour space " + std::to_string(c.colorSpace);
    // Depth textures are allowed for every row, so the two rows for colour space 3 differ just in
    // packedDepthStencil: with it the format is packed depth and stencil, without it plain depth.
    CQXGLTextureObject texture(DeviceRecord(true, c.packedDepthStencil));
    bool changed = false;
    ASSERT_TRUE(texture.SetFormat(4, 2, c.colorSpace, changed)) << label;
    EXPECT_TRUE(changed) << label;
    EXPECT_EQ(texture.GetTarget(), static_cast<uint32_t>(GL_TEXTURE_2D)) << label;
    EXPECT_EQ(texture.GetInternalFormat(), c.internalFormat) << label;
    EXPECT_EQ(texture.GetFormat(), c.format) << label;
    EXPECT_EQ(texture.GetType(), c.type) << label;

    // changed still holds true from the first call, so the false expected here proves that
    // SetFormat writes the flag both ways. A new height alone, 2 to 3, then counts as a change.
    ASSERT_TRUE(texture.SetFormat(4, 2, c.colorSpace, changed));
    EXPECT_FALSE(changed) << label;
    ASSERT_TRUE(texture.SetFormat(4, 3, c.colorSpace, changed));
    EXPECT_TRUE(changed) << label;
    EXPECT_EQ(texture.GetHeight(), 3) << label;
  }
}

TEST(GLTextureFormat, RefusedColourSpacesMakeNoTexture) {
  qxtest::LogCapture log;
  CQXGLMaterialFactory factory;
  EXPECT_EQ(factory.CreateTexture(4, 4, 0, 7), nullptr);
  EXPECT_EQ(factory.CreateTexture(4, 4, 0, -1), nullptr);
  // Without a render system the device is taken to have no depth textures.
  EXPECT_EQ(factory.CreateTexture(4, 4, 0, 3), nullptr);
  const std::vector<qxtest::CapturedLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].message, "Colorspace value 7 not supported on this platform");
  EXPECT_EQ(lines[1].message, "Colorspace value -1 not supported on this platform");
  EXPECT_EQ(lines[2].message, "Platform does not support depth textures, will use a render buffer instead!");
  EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error);
  EXPECT_EQ(lines[2].severity, CQXLogSeverity::Info);
  for (const qxtest::CapturedLine& line : lines) EXPECT_EQ(line.tag, "CQXGLMaterialFactory::CreateTexture");

  // The factory reads the device of the installed render system.
  const CQXCapabilityRecord device = DeviceRecord(true, true);
  // The cache is given the record's address, so the record is declared first and outlives it.
  CQXGLBindingCache cache(&device);
  CQXGLBindingCache::Install(&cache);
  std::shared_ptr<CQXBufferObject> depth = factory.CreateTexture(16, 8, 0, 3);
  // Uninstalled before the checks, because a failing ASSERT returns from the test at once and
  // would otherwise leave a pointer to a destroyed cache installed.
  CQXGLBindingCache::Install(nullptr);
  auto* texture = dynamic_cast<CQXGLTextureObject*>(depth.get());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetInternalFormat(), static_cast<uint32_t>(GL_DEPTH24_STENCIL8_OES));
  EXPECT_EQ(texture->GetWidth(), 16);
  // Creating a texture settles its size and format without asking GL for a name, which is why this
  // works with no context. The name comes later, from GenerateHandle.
  EXPECT_EQ(texture->GetState(), IQXGPUObject::Invalid);
  EXPECT_EQ(texture->GetHandle(), 0u);
}

// ---- Uploads on a real context ----

class GLTexture : public qxtest::TextureGLTest {
 protected:
  // Returns a texture that has a format and a GL name but no image yet, so its state is Generated.
  // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  std::shared_ptr<CQXGLTextureObject> Make(const CQXCapabilityRecord& device, int32_t width, int32_t height,
                                           int32_t colorSpace = 0) {
    auto texture = std::make_shared<CQXGLTextureObject>(device);
    bool changed = false;
    EXPECT_TRUE(texture->SetFormat(width, height, colorSpace, changed));
    texture->GenerateHandle();
    return texture;
  }
  std::shared_ptr<CQXGLTextureObject> Make(int32_t width, int32_t height, int32_t colorSpace = 0) {
    return Make(*m_capabilities->GetDeviceCapabilities(), width, height, colorSpace);
  }
};

TEST_F(GLTexture, BitmapUploadLandsInTheTexture) {
  const std::vector<uint8_t> pixels = Numbered(3, 2);
  // Made as 1 x 1 on purpose: Load has to take the 3 x 2 size from the bitmap and send a whole
  // image of that size.
  std::shared_ptr<CQXGLTextureObject> texture = Make(1, 1);
  texture->Load(Bitmap(3, 2, pixels));
  EXPECT_EQ(texture->GetState(), IQXGPUObject::Loaded);
  EXPECT_FALSE(texture->IsChanged());
  EXPECT_EQ(texture->GetWidth(), 3) << "the bitmap's size is the texture's";
  EXPECT_EQ(qxtest::ReadTextureLevel(texture->GetHandle(), 0, 3, 2), pixels);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Rows of 1- and 2-byte pixels are packed; the second row must start right after the first.
TEST_F(GLTexture, NarrowPixelRowsOfOddWidthLandWhereTheyBelong) {
  struct Case {
    int32_t colorSpace;
    std::vector<uint8_t> bytes;
    std::vector<Pixel> drawn;  // row 0 first
  };
  const Case cases[] = {
      {5,
       {10, 20, 30, 40, 50, 60},
       {{10, 10, 10, 255},
        {20, 20, 20, 255},
        {30, 30, 30, 255},
        {40, 40, 40, 255},
        {50, 50, 50, 255},
        {60, 60, 60, 255}}},
      {6,
       {10, 1, 20, 2, 30, 3, 40, 4, 50, 5, 60, 6},
       {{10, 10, 10, 1}, {20, 20, 20, 2}, {30, 30, 30, 3}, {40, 40, 40, 4}, {50, 50, 50, 5}, {60, 60, 60, 6}}},
  };
  qxtest::QuadPainter painter;
  ASSERT_TRUE(painter.IsReady());
  // Blending would mix the small alpha values of the second case, 1 to 6, with what is already in
  // the framebuffer; switched off, the texels arrive as they are.
  glDisable(GL_BLEND);
  for (const Case& c : cases) {
    // Three luminance pixels make a 3-byte row. Under GL's default alignment of 4 the second row
    // would be read from byte 4 instead of 3, so 50 would show up where 40 belongs. With two bytes
    // a pixel the row is 6 bytes and would be read from 8 in the same way.
    std::shared_ptr<CQXGLTextureObject> texture = Make(3, 2, c.colorSpace);
    auto asset = Bitmap(3, 2, c.bytes, c.colorSpace);
    // Code 1 selects nearest filtering, so each texel is drawn as a solid block with no blending
    // into its neighbours, and one pixel from inside the block gives its exact value.
    asset->parameters.minFilter = 1;
    asset->parameters.magFilter = 1;
    texture->Load(asset);
    painter.DrawTexture(texture->GetHandle());
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 3; ++x) {
        Pixel drawn{};
        // Reads near the middle of each block, taking the picture as 64 x 64: a block is about 21
        // wide and 32 high, so the columns are 10, 31 and 52 and the rows 16 and 48.
        glReadPixels(x * 64 / 3 + 10, y * 32 + 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, drawn.data());
        EXPECT_EQ(drawn, c.drawn[static_cast<size_t>(y * 3 + x)])
            << "colour space " << c.colorSpace << " at " << x << ", " << y;
      }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // Unpack alignment is context state, not texture state, so a value left at 1 would affect later
  // uploads by other code.
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4) << "GL's default is put back";
}

TEST_F(GLTexture, SamplingFollowsTheParametersAndTheDevice) {
  enum Mipmaps { kNone, kGenerated, kSoftware };
  // A row gives the size, sampling codes and device, then the filters and mipmap source expected.
  // Power-of-two sizes use glGenerateMipmap whatever the device's NPOT support. An NPOT size needs
  // npotMipmaps; if the quality is poor, colour mode 0 gets a chain made in software and colour
  // mode 1 gets none. Where there are no mipmaps the minifying filter must not name them, since GL
  // would treat the texture as incomplete. Code 5 shows the reverse: mipmaps are made even though
  // plain GL_LINEAR ignores them.
  struct Case {
    const char* name;
    int32_t width, height;
    bool mipmapping;
    int32_t colorMode;
    int32_t minCode, magCode;
    bool npotMipmaps, goodQuality;
    GLint minFilter, magFilter;
    Mipmaps mipmaps;
  };
  const Case cases[] = {
      {"nearest without mipmaps", 4, 4, false, 0, 1, 1, true, true, GL_NEAREST, GL_NEAREST, kNone},
      {"linear without mipmaps", 4, 4, false, 0, 0, 0, true, true, GL_LINEAR, GL_LINEAR, kNone},
      {"power of two, poor device", 4, 4, true, 0, 0, 0, true, false, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, kGenerated},
      {"power of two, code 1", 4, 8, true, 0, 1, 1, false, false, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, kGenerated},
      {"power of two, code 5", 4, 4, true, 0, 5, 5, true, true, GL_LINEAR, GL_LINEAR, kGenerated},
      {"NPOT, good device", 6, 3, true, 1, 0, 0, true, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, kGenerated},
      {"NPOT, no NPOT mipmaps", 6, 3, true, 0, 0, 0, false, false, GL_LINEAR, GL_LINEAR, kNone},
      {"NPOT, poor device, 32-bit", 6, 3, true, 0, 1, 0, true, false, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, kSoftware},
      {"NPOT, poor device, 32-bit, code 3", 6, 3, true, 0, 3, 0, true, false, GL_LINEAR, GL_LINEAR, kSoftware},
      {"NPOT, poor device, 16-bit, code 1", 6, 3, true, 1, 1, 1, true, false, GL_NEAREST, GL_NEAREST, kNone},
      {"NPOT, poor device, 16-bit, code 0", 6, 3, true, 1, 0, 0, true, false, GL_LINEAR, GL_LINEAR, kNone},
  };
  for (const Case& c : cases) {
    const CQXCapabilityRecord device = Device(true, true, c.npotMipmaps, c.goodQuality);
    // The same record goes to the texture and to the installed device, so both sources give Load
    // the same answer about NPOT mipmaps.
    qxtest::ScopedDevice installed(device);
    std::shared_ptr<CQXGLTextureObject> texture = Make(device, c.width, c.height);
    auto asset = Bitmap(c.width, c.height, Numbered(c.width, c.height));
    asset->colorMode = c.colorMode;
    // The order is wrap S, wrap T, minifying code, magnifying code, mipmapping. Two different wrap
    // codes are used so that swapping S and T would be noticed.
    asset->parameters = {7, 1, c.minCode, c.magCode, c.mipmapping};
    GLCallRecorder recorder;
    texture->Load(asset);
    EXPECT_EQ(TextureParameter(GL_TEXTURE_MIN_FILTER), c.minFilter) << c.name;
    EXPECT_EQ(TextureParameter(GL_TEXTURE_MAG_FILTER), c.magFilter) << c.name;
    EXPECT_EQ(TextureParameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE) << c.name << ": wrap code 7 clamps";
    EXPECT_EQ(TextureParameter(GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT) << c.name;
    // Argument 1 of glTexImage2D is the level. A software chain shows up as uploads to levels
    // above 0, while glGenerateMipmap fills those levels without any upload.
    size_t levelsAboveZero = 0;
    for (const GLCall& call : Named(recorder.Calls(), "glTexImage2D"))
      if (call.args[1] != 0) ++levelsAboveZero;
    EXPECT_EQ(Named(recorder.Calls(), "glGenerateMipmap").size(), c.mipmaps == kGenerated ? 1u : 0u) << c.name;
    EXPECT_EQ(levelsAboveZero > 0, c.mipmaps == kSoftware) << c.name;
  }

  // Only wrapS is set here, to code 2, so the check on T also pins down the default wrap, which is
  // clamping.
  auto repeat = Bitmap(2, 2, Numbered(2, 2));
  repeat->parameters.wrapS = 2;
  std::shared_ptr<CQXGLTextureObject> texture = Make(2, 2);
  texture->Load(repeat);
  EXPECT_EQ(TextureParameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(TextureParameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
}

// The device's NPOT mipmap test (a draw read back) waits for the first upload that needs its
// answer, and runs once.
TEST_F(GLTexture, OnlyTheFirstMipmappedNPOTUploadWaitsForTheDeviceTest) {
  // A fresh capabilities object is needed because the answer of the device test is kept once
  // known; with one that had already run it, the third row would count no draw.
  CQXCapabilities capabilities;
  CQXGLBindingCache cache(capabilities);
  CQXGLBindingCache::Install(&cache);
  struct Case {
    const char* name;
    int32_t width, height;
    bool mipmapping;
    size_t testDraws;
  };
  const Case cases[] = {
      {"power of two with mipmaps", 4, 4, true, 0},
      {"NPOT without mipmaps", 6, 3, false, 0},
      {"first NPOT with mipmaps", 6, 3, true, 1},
      {"second NPOT with mipmaps", 5, 3, true, 0},
  };
  for (const Case& c : cases) {
    // Peeking must not set off the device test. This line runs before the recorder exists, so a
    // test drawn here would go uncounted and the third row would see 0 draws instead of 1.
    std::shared_ptr<CQXGLTextureObject> texture = Make(*capabilities.PeekDeviceCapabilities(), c.width, c.height);
    auto asset = Bitmap(c.width, c.height, Numbered(c.width, c.height));
    asset->parameters.mipmapping = c.mipmapping;
    GLCallRecorder recorder;
    texture->Load(asset);
    EXPECT_EQ(Named(recorder.Calls(), "glDrawArrays").size(), c.testDraws) << c.name;
    // The device test generates a mipmap of its own, so the first NPOT upload counts two calls,
    // one from the test and one for the texture. The other mipmapped rows count one.
    if (c.mipmapping) {
      EXPECT_EQ(Named(recorder.Calls(), "glGenerateMipmap").size(), 1u + c.testDraws)
          << c.name << ": Mesa's mipmaps are good, so the driver makes them";
    }
    EXPECT_EQ(texture->GetState(), IQXGPUObject::Loaded) << c.name;
  }
  // The fixture's cache goes back before the local one is destroyed at the end of the test.
  CQXGLBindingCache::Install(m_cache.get());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The software chain on a device whose NPOT mipmaps are poor: pairs of columns and rows are
// averaged channel by channel, truncating, down to 1 x 1.
TEST_F(GLTexture, SoftwareMipmapChainsOfFiveByThreeAndOneBySix) {
  struct Level {
    int32_t width, height;
    std::vector<Pixel> pixels;
  };
  struct Case {
    int32_t width, height;
    std::vector<Pixel> pixels;
    std::vector<Level> levels;
  };
  // Red is 10x + 50y and green x + 2y, so each average tells which pixels went into it. For
  // columns 0-1 and rows 0-1 red is (0 + 10 + 50 + 60) / 4 = 30 and green (0 + 1 + 2 + 3) / 4 =
  // 1.5, cut to 1.
  std::vector<Pixel> fiveByThree;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      fiveByThree.push_back({uint8_t(10 * x + 50 * y), uint8_t(x + 2 * y), 200, uint8_t(255 - 10 * y)});
  // One column wide, so just rows are paired: alpha 255 and 254 give 254.5, cut to 254. The 3-row
  // level then shrinks to 1 by averaging its first two rows, red (5 + 25) / 2 = 15, and its third
  // row is not used.
  std::vector<Pixel> oneBySix;
  for (int y = 0; y < 6; ++y) oneBySix.push_back({uint8_t(10 * y), uint8_t(y), 7, uint8_t(255 - y)});
  // Each level is made from the one before, not from the original image. In the 5 x 3 case level
  // 2's green is (1 + 4) / 2 = 2.5, cut to 2; averaging the untruncated 1.5 and 4.5 would give 3.
  const Case cases[] = {
      // Level 1 takes columns 0-1 and 3-4 (the second pair starts at round(2.5) = 3) of rows 0-1.
      {5, 3, fiveByThree, {{2, 1, {{30, 1, 200, 250}, {60, 4, 200, 250}}}, {1, 1, {{45, 2, 200, 250}}}}},
      {1, 6, oneBySix, {{1, 3, {{5, 0, 7, 254}, {25, 2, 7, 252}, {45, 4, 7, 250}}}, {1, 1, {{15, 1, 7, 253}}}}},
  };
  const CQXCapabilityRecord poorDevice = Device(true, true, true, false);
  qxtest::ScopedDevice installed(poorDevice);
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height);
    std::shared_ptr<CQXGLTextureObject> texture = Make(poorDevice, c.width, c.height);
    auto asset = Bitmap(c.width, c.height, Flatten(c.pixels));
    asset->parameters.mipmapping = true;
    GLCallRecorder recorder;
    texture->Load(asset);
    const std::vector<GLCall> uploads = Named(recorder.Calls(), "glTexImage2D");
    // Upload 0 is the image itself, so level i + 1 of the texture matches entry i of the expected
    // list.
    ASSERT_EQ(uploads.size(), c.levels.size() + 1) << label;
    for (size_t i = 0; i < c.levels.size(); ++i) {
      const Level& level = c.levels[i];
      // The chain's pixels lie in a buffer the test cannot name, so the pointer is left out here
      // and the content is checked by reading the level back.
      EXPECT_EQ(WithoutPointer(uploads[i + 1]),
                WithoutPointer(GLCall::Of("glTexImage2D", GL_TEXTURE_2D, i + 1, GL_RGBA, level.width, level.height, 0,
                                          GL_RGBA, GL_UNSIGNED_BYTE, kNoPixels)))
          << label << " level " << i + 1;
      EXPECT_EQ(qxtest::ReadTextureLevel(texture->GetHandle(), static_cast<GLint>(i + 1), level.width, level.height),
                Flatten(level.pixels))
          << label << " level " << i + 1;
    }
    EXPECT_TRUE(Named(recorder.Calls(), "glGenerateMipmap").empty());
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLTexture, DirtyRectanglesSendOnlyWhatChanged) {
  std::vector<uint8_t> pixels = Numbered(4, 2);
  auto asset = Bitmap(4, 2, pixels);
  std::shared_ptr<CQXGLTextureObject> texture = Make(4, 2);
  texture->Load(asset);
  ASSERT_FALSE(texture->IsChanged());
  // The pointer stays valid through the test because the pixels are changed in place and the
  // vector is never resized. The expected calls below are written as offsets from it.
  const uint8_t* data = asset->pixels.data();

  // One rectangle over contiguous rows: its full rows in one call; the other row stays as it was.
  for (uint8_t& byte : asset->pixels) byte = static_cast<uint8_t>(byte ^ 0xFF);
  // The rectangle is x, y, width, height: pixel (1, 0) alone. All the bytes were inverted, yet the
  // full row 0 is sent and row 1 is not, so the texture ends up with 16 new bytes followed by 16
  // old ones.
  asset->dirty = {{1, 0, 1, 1}};
  {
    GLCallRecorder recorder;
    texture->Load(asset);
    const std::vector<GLCall> sent = Named(recorder.Calls(), "glTexSubImage2D");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], GLCall::Of("glTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, data));
    EXPECT_TRUE(Named(recorder.Calls(), "glTexImage2D").empty());
  }
  std::vector<uint8_t> expected(asset->pixels.begin(), asset->pixels.begin() + 16);
  expected.insert(expected.end(), pixels.begin() + 16, pixels.end());
  EXPECT_EQ(qxtest::ReadTextureLevel(texture->GetHandle(), 0, 4, 2), expected);
  EXPECT_TRUE(asset->dirty.empty());

  // Several rectangles go row by row; one outside the texture is left out with an error line.
  qxtest::LogCapture log;
  // A row is 16 bytes. The first rectangle starts at row 1, byte 16; the second covers column 3 of
  // both rows, bytes 12 and 28. The third would end at column 3 + 2 = 5, past the width of 4, and
  // must not stop the others from being sent.
  asset->dirty = {{0, 1, 2, 1}, {3, 0, 1, 2}, {3, 0, 2, 1}};
  {
    GLCallRecorder recorder;
    texture->Load(asset);
    const std::vector<GLCall> expectedCalls = {
        GLCall::Of("glTexSubImage2D", GL_TEXTURE_2D, 0, 0, 1, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, data + 16),
        GLCall::Of("glTexSubImage2D", GL_TEXTURE_2D, 0, 3, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, data + 12),
        GLCall::Of("glTexSubImage2D", GL_TEXTURE_2D, 0, 3, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, data + 28),
    };
    EXPECT_EQ(Named(recorder.Calls(), "glTexSubImage2D"), expectedCalls);
  }
  EXPECT_TRUE(log.Contains("Dirty rectangle (3, 0, 2 x 1) lies outside the texture of 4 x 2 pixels."));
  // Only pixel (2, 1) was in no rectangle.
  expected = asset->pixels;
  // Pixel (2, 1) starts at byte (1 * 4 + 2) * 4 = 24 and still has its value from before the
  // inversion. Row 0 was sent in full by the earlier load.
  std::copy(pixels.begin() + 24, pixels.begin() + 28, expected.begin() + 24);
  EXPECT_EQ(qxtest::ReadTextureLevel(texture->GetHandle(), 0, 4, 2), expected);

  // A single rectangle over the whole texture becomes a whole-image upload.
  asset->dirty = {{0, 0, 4, 2}};
  GLCallRecorder recorder;
  texture->Load(asset);
  EXPECT_EQ(Named(recorder.Calls(), "glTexImage2D"),
            std::vector<GLCall>{
                GLCall::Of("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data)});
  EXPECT_TRUE(Named(recorder.Calls(), "glTexSubImage2D").empty());
  EXPECT_FALSE(texture->IsChanged());
}

TEST_F(GLTexture, RawTextureWithLongerRowsGoesRowByRow) {
  auto asset = std::make_shared<TextureAsset>(IQXTextureData::kRawTexture, 0, 3, 2);
  // Rows are 5 pixels long but 3 are shown, so row 1 starts at byte 5 * 4 = 20 and the last 8
  // bytes of each row must not reach the texture. Storage is allocated first with no data, then
  // filled one row at a time.
  asset->rowLength = 5;
  asset->pixels = Numbered(5, 2);
  const uint8_t* data = asset->pixels.data();
  std::shared_ptr<CQXGLTextureObject> texture = Make(1, 1);
  {
    GLCallRecorder recorder;
    texture->Load(asset);
    const std::vector<GLCall> expected = {
        GLCall::Of("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 3, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kNoPixels),
        GLCall::Of("glTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, data),
        GLCall::Of("glTexSubImage2D", GL_TEXTURE_2D, 0, 0, 1, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, data + 20),
    };
    // Both kinds of upload are gathered into one list to check their relative order:
    // glTexSubImage2D needs the storage that glTexImage2D allocates.
    std::vector<GLCall> uploads;
    for (const GLCall& call : recorder.Calls())
      if (call.name == "glTexImage2D" || call.name == "glTexSubImage2D") uploads.push_back(call);
    EXPECT_EQ(uploads, expected);
  }
  std::vector<uint8_t> visible(asset->pixels.begin(), asset->pixels.begin() + 12);
  visible.insert(visible.end(), asset->pixels.begin() + 20, asset->pixels.begin() + 32);
  EXPECT_EQ(qxtest::ReadTextureLevel(texture->GetHandle(), 0, 3, 2), visible);

  // A raw asset that changes size is sent whole again, in the format it had.
  asset->width = 2;
  GLCallRecorder recorder;
  texture->Load(asset);
  EXPECT_EQ(WithoutPointer(Named(recorder.Calls(), "glTexImage2D").at(0)),
            WithoutPointer(
                GLCall::Of("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kNoPixels)));
}

TEST_F(GLTexture, FramebufferTextureGetsStorageOnceAndABitmapWithoutPixelsSendsNothing) {
  auto target = std::make_shared<TextureAsset>(IQXTextureData::kFramebufferTexture, 0, 8, 4);
  std::shared_ptr<CQXGLTextureObject> texture = Make(8, 4);
  {
    GLCallRecorder recorder;
    // The second load must not allocate again, because a new glTexImage2D would throw away
    // whatever had been rendered into the texture.
    texture->Load(target);
    texture->Load(target);
    EXPECT_EQ(Named(recorder.Calls(), "glTexImage2D"),
              std::vector<GLCall>{GLCall::Of("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 8, 4, 0, GL_RGBA,
                                             GL_UNSIGNED_BYTE, kNoPixels)});
  }
  EXPECT_EQ(texture->GetState(), IQXGPUObject::Loaded);

  std::shared_ptr<CQXGLTextureObject> unloaded = Make(8, 4);
  GLCallRecorder recorder;
  // An empty bitmap is treated as not ready yet. The changed flag stays set so that a later load,
  // once there are pixels, sends the whole image.
  unloaded->Load(Bitmap(8, 4, {}));
  EXPECT_TRUE(Named(recorder.Calls(), "glTexImage2D").empty());
  EXPECT_TRUE(unloaded->IsChanged()) << "the image is still to be sent";
}

TEST_F(GLTexture, HandlesAndTheBindingCacheStayTrue) {
  std::shared_ptr<CQXGLTextureObject> texture = Make(2, 2);
  const GLuint name = texture->GetHandle();
  ASSERT_NE(name, 0u);
  EXPECT_EQ(texture->GetState(), IQXGPUObject::Generated);
  texture->GenerateHandle();
  EXPECT_EQ(texture->GetHandle(), name) << "a name is made once";
  texture->Load(Bitmap(2, 2, Numbered(2, 2)));

  // Bound on two units, then freed: neither unit may keep the name, should GL give it out again.
  m_cache->SetActiveTextureUnit(1);
  texture->Bind();
  m_cache->SetActiveTextureUnit(0);
  texture->Bind();
  texture->FreeHandle();
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(texture->GetHandle(), 0u);
  EXPECT_EQ(texture->GetState(), IQXGPUObject::Invalid);
  {
    // If the cache still remembered the freed name on either unit, it would skip the bind there
    // and a texture reusing that name would not be bound. Both units must therefore send a real
    // glBindTexture. The repeated bind on unit 1 sends nothing, which shows that the cache does
    // skip what it knows.
    GLCallRecorder recorder;
    m_cache->BindTexture(GL_TEXTURE_2D, name);
    m_cache->SetActiveTextureUnit(1);
    m_cache->BindTexture(GL_TEXTURE_2D, name);
    m_cache->BindTexture(GL_TEXTURE_2D, name);
    const std::vector<GLCall> expected = {
        GLCall::Of("glActiveTexture", GL_TEXTURE0), GLCall::Of("glBindTexture", GL_TEXTURE_2D, name),
        GLCall::Of("glActiveTexture", GL_TEXTURE1), GLCall::Of("glBindTexture", GL_TEXTURE_2D, name)};
    EXPECT_EQ(recorder.Calls(), expected);
  }
  // In OpenGL ES, binding an unused name creates a texture under it, so the binds above brought
  // the name back and it has to be deleted again.
  m_cache->DeleteTexture(name);
  m_cache->SetActiveTextureUnit(0);

  // Unload deletes the name and asks for the whole image at the next load.
  texture->GenerateHandle();
  texture->Load(Bitmap(2, 2, Numbered(2, 2)));
  const GLuint second = texture->GetHandle();
  texture->Unload();
  EXPECT_FALSE(glIsTexture(second));
  EXPECT_EQ(texture->GetState(), IQXGPUObject::Invalid);
  EXPECT_TRUE(texture->IsChanged());

  // Invalidating forgets the name without deleting it.
  texture->GenerateHandle();
  // A generated name becomes a texture object for GL when it is first bound; without this bind
  // glIsTexture would say false below, whatever InvalidateHandle did.
  texture->Bind();
  const GLuint third = texture->GetHandle();
  texture->InvalidateHandle();
  EXPECT_TRUE(glIsTexture(third));
  EXPECT_EQ(texture->GetHandle(), 0u);
  // The object no longer knows this name, so the test deletes it itself.
  m_cache->DeleteTexture(third);

  qxtest::LogCapture log;
  // Units count from 0, so the unit count is one past the last valid unit. The request is refused
  // with one log line and unit 0 stays active.
  m_cache->SetActiveTextureUnit(m_cache->GetTextureUnitCount());
  EXPECT_EQ(m_cache->GetActiveTextureUnit(), 0);
  EXPECT_EQ(log.Lines().size(), 1u);
}

// Sizes are worked out in 64 bits; an image whose bytes or row offsets do not fit an int is
// refused before anything is sent, as is a row shorter than the image.
TEST_F(GLTexture, TexturesTooLargeForTheirSizesAreRefused) {
  // The limit is 2147483647. 40000 x 20000 at 4 bytes is 3.2 billion, and 50000 x 50000 at 1 byte
  // is 2.5 billion. A row of 2^30 pixels takes 2^32 bytes, which would wrap to 0 in 32 bits and
  // look harmless. In the last row 5 pixels are wanted from rows of 3.
  struct Case {
    const char* name;
    IQXTextureData::Kind kind;
    int32_t colorSpace;
    int32_t width, height, rowLength;
    const char* message;
  };
  const Case cases[] = {
      {"40000 x 20000 RGBA", IQXTextureData::kRawTexture, 0, 40000, 20000, 40000, "too large"},
      {"luminance 50000 x 50000", IQXTextureData::kRawTexture, 5, 50000, 50000, 50000, "too large"},
      {"rows of 2^30 pixels", IQXTextureData::kRawTexture, 0, 4, 4, 1 << 30, "too large"},
      {"bitmap of 70000 x 70000", IQXTextureData::kBitmapTexture, 0, 70000, 70000, 70000, "too large"},
      {"rows shorter than the image", IQXTextureData::kRawTexture, 0, 5, 2, 3, "cannot be uploaded"},
  };
  for (const Case& c : cases) {
    auto asset = std::make_shared<TextureAsset>(c.kind, c.colorSpace, c.width, c.height);
    asset->rowLength = c.rowLength;
    asset->pixels.assign(64, 1);  // never read: the sizes are refused first
    // Made small but in the case's colour space, so the large size first arrives with Load and it
    // is Load that must refuse it.
    std::shared_ptr<CQXGLTextureObject> texture = Make(1, 1, c.colorSpace);
    qxtest::LogCapture log;
    GLCallRecorder recorder;
    texture->Load(asset);
    EXPECT_TRUE(Named(recorder.Calls(), "glTexImage2D").empty()) << c.name;
    EXPECT_TRUE(Named(recorder.Calls(), "glTexSubImage2D").empty()) << c.name;
    EXPECT_EQ(texture->GetState(), IQXGPUObject::Generated) << c.name;
    ASSERT_EQ(log.Lines().size(), 1u) << c.name;
    EXPECT_NE(log.Lines()[0].message.find(c.message), std::string::npos) << c.name << ": " << log.Lines()[0].message;
    EXPECT_EQ(log.Lines()[0].tag, "CQXGLTextureObject");
  }
}

// The driver refuses a side longer than its largest texture size. Such an upload is not made but
// named in an error with its size and the limit, and the texture never counts as loaded for it.
TEST_F(GLTexture, TexturesBeyondTheDevicesLargestSizeAreRefused) {
  const int32_t limit = m_capabilities->GetDeviceCapabilities()->maxTextureSize;
  ASSERT_GT(limit, 0);
  // Each case goes one pixel over the limit on one side and keeps the other at 1 or 2, so the
  // pixel buffers stay small: for a limit of 16384, (16384 + 1) * 4 = 65540 bytes.
  struct Case {
    IQXTextureData::Kind kind;
    int32_t width, height;
  };
  const Case cases[] = {
      {IQXTextureData::kBitmapTexture, limit + 1, 1},
      {IQXTextureData::kBitmapTexture, 1, limit + 1},
      {IQXTextureData::kRawTexture, limit + 1, 2},
      {IQXTextureData::kFramebufferTexture, 2, limit + 1},
  };
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    auto asset = std::make_shared<TextureAsset>(c.kind, 0, c.width, c.height);
    asset->name = "big.png";
    if (c.kind != IQXTextureData::kFramebufferTexture) asset->pixels = Numbered(c.width, c.height);
    // SetFormat accepts the oversized dimensions; the refusal belongs to Load, which leaves the
    // texture in state Generated.
    std::shared_ptr<CQXGLTextureObject> texture = Make(c.width, c.height);
    qxtest::LogCapture log;
    texture->Load(asset);
    EXPECT_EQ(texture->GetState(), IQXGPUObject::Generated) << size;
    // glTexImage2D with such a side would raise GL_INVALID_VALUE, so a clean error state shows
    // that the size was checked before any call to the driver.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << size;
    ASSERT_EQ(log.Lines().size(), 1u) << size;
    const std::string message = log.Lines()[0].message;
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
    for (const std::string& part : {std::string("big.png"), size, std::to_string(limit)})
      EXPECT_NE(message.find(part), std::string::npos) << message;
  }

  // Once loaded, a texture whose next picture is refused is stale, not loaded, and keeps the last
  // picture it took.
  std::shared_ptr<CQXGLTextureObject> texture = Make(2, 2);
  texture->Load(Bitmap(2, 2, Numbered(2, 2)));
  ASSERT_EQ(texture->GetState(), IQXGPUObject::Loaded);
  qxtest::LogCapture log;
  // The refused upload must leave the earlier storage alone: the 2 x 2 picture is read back
  // unchanged, and Stale tells it apart from a texture that never had an image.
  texture->Load(Bitmap(limit + 1, 1, Numbered(limit + 1, 1)));
  EXPECT_EQ(texture->GetState(), IQXGPUObject::Stale);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(qxtest::ReadTextureLevel(texture->GetHandle(), 0, 2, 2), Numbered(2, 2));
}

TEST_F(GLTexture, WithoutARenderSystemNothingIsSent) {
  // The texture is made while the cache is still installed, so that its GL name exists before the
  // render system is taken away.
  std::shared_ptr<CQXGLTextureObject> texture = Make(2, 2);
  CQXGLBindingCache::Install(nullptr);
  qxtest::LogCapture log;
  GLCallRecorder recorder;
  texture->Load(Bitmap(2, 2, Numbered(2, 2)));
  // FreeHandle also goes through the cache. Without one it logs, keeps the name and leaves the
  // state as Generated; the count of 2 is one line from Load and one from here.
  texture->FreeHandle();
  EXPECT_TRUE(recorder.Calls().empty());
  EXPECT_EQ(log.Count("Render System not found."), 2u);
  EXPECT_EQ(texture->GetState(), IQXGPUObject::Generated);
  // Put back before the test body ends, so the texture's destruction and the fixture's teardown
  // run with a render system installed.
  CQXGLBindingCache::Install(m_cache.get());
}

}  // namespace
